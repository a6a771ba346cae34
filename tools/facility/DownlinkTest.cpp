// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "DownlinkTest.h"

#include "platform/rtmp/Server.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivora::facility {

// Measures by a chain of calls: start() notes the time and the connection's sent-byte count,
// sendCheck() sends one payload, and answered() records time and count again before sending the
// next. When the timer ticks, finish() turns the difference between the two records into a rate,
// or reports failure if nothing was answered. The connection is held weakly, so a visitor that
// leaves stops the chain but not the timer.
DownlinkTest::DownlinkTest(runtime::Runtime& runtime, std::function<rtmp::ServerConnection*()> visitor, QObject* parent)
    : LinkTest(parent),
      _runtime(runtime),
      _visitor(std::move(visitor)),
      _payload(PAYLOAD_LENGTH, QLatin1Char('1')),
      _timer(runtime.createTimer(TEST_TIME_MS, 1))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &DownlinkTest::finish);
}

DownlinkTest::~DownlinkTest() = default;

qint32 DownlinkTest::now() const { return _runtime.clock().millisSinceStart(); }

void DownlinkTest::start()
{
    if (_running)
        return;
    rtmp::ServerConnection* connection = _visitor ? _visitor() : nullptr;
    if (!connection) {
        Q_EMIT failed(QStringLiteral("no visitor plays the other party's stream"));
        return;
    }
    _running = true;
    ++_test;
    _connection = connection;
    _startMs = now();
    _startBytes = connection->bytesSent();
    _answers = 0;
    _timer->reset();
    _timer->start();
    sendCheck();
}

void DownlinkTest::sendCheck()
{
    if (!_connection)
        return;
    const QPointer<DownlinkTest> self(this);
    // Copied into the responder, which may outlive this run: an answer that arrives after a
    // restart carries the old number and is ignored.
    const quint64 test = _test;
    rtmp::Responder responder;
    responder.result = [self, test](const rtmp::AmfValue&) {
        if (self && self->_running && self->_test == test)
            self->answered();
    };
    // An error answer ends the chain; the time-out ends the test with what was answered.
    responder.error = [](const rtmp::AmfValue&) {};
    _connection->call(ON_BW_CHECK, responder, {rtmp::AmfValue::string(_payload)});
}

void DownlinkTest::answered()
{
    if (!_connection)
        return;
    ++_answers;
    _lastAnswerMs = now();
    // Read before the next call is sent, so the time and the byte count belong to the same answer.
    _bytesAtLastAnswer = _connection->bytesSent();
    sendCheck();
}

void DownlinkTest::finish()
{
    if (!_running)
        return;
    // Cleared before the signals go out, so a slot may start the next test at once.
    _running = false;
    if (_answers == 0) {
        Q_EMIT failed(QStringLiteral("no answer from the visitor within %1 ms").arg(TEST_TIME_MS));
        return;
    }
    // Across the clock's 32-bit wrap; an answer in the start's own millisecond took 1 ms.
    const qint32 elapsed =
        std::max<qint32>(1, static_cast<qint32>(static_cast<quint32>(_lastAnswerMs) - static_cast<quint32>(_startMs)));
    const double bytes = static_cast<double>(std::max<qint64>(0, _bytesAtLastAnswer - _startBytes));
    // For example 250000 bytes in 2000 ms: 2000000 bits / 1024 / 2 s = 976.6, reported as 977.
    const double kbps = bytes * 8 / 1024 / (elapsed / 1000.0);
    Q_EMIT measured(static_cast<int>(std::min<double>(std::floor(kbps + 0.5), std::numeric_limits<int>::max())));
}

} // namespace kivora::facility
