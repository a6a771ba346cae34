// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "MediaServerContract.h"

#include "platform/runtime/Runtime.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kivora::facility {

MediaServerContract::MediaServerContract(runtime::Runtime& runtime, QObject* parent)
    : QObject(parent), _runtime(runtime), _sendData(DEFAULT_SEND_DATA_LENGTH, QLatin1Char('1'))
{}

MediaServerContract::~MediaServerContract() = default;

bool MediaServerContract::setAnswerDelayMs(int ms)
{
    if (ms < 0 || ms > MAX_ANSWER_DELAY_MS)
        return false;
    _answerDelayMs = ms;
    return true;
}

bool MediaServerContract::setSendDataLength(int characters)
{
    if (characters < 0 || characters > MAX_SEND_DATA_LENGTH)
        return false;
    _sendData = QString(characters, QLatin1Char('1'));
    return true;
}

int MediaServerContract::calls(const QString& name) const
{
    const auto it = _calls.find(name);
    return it == _calls.end() ? 0 : it->second;
}

void MediaServerContract::afterDelay(std::function<void()> action)
{
    // With no delay the action runs inside this call, before callLater() returns.
    if (_answerDelayMs == 0) {
        action();
        return;
    }
    auto timer = _runtime.createTimer(_answerDelayMs, 1);
    runtime::Timer* raw = timer.get();
    connect(raw, &runtime::Timer::completed, this, [this, raw, action = std::move(action)] {
        // Out of the list first: the action may start further waits.
        const auto it = std::find_if(_pending.begin(), _pending.end(), [raw](const auto& t) { return t.get() == raw; });
        std::unique_ptr<runtime::Timer> done = std::move(*it);
        _pending.erase(it);
        action();
        done.release()->deleteLater(); // its signal is still being delivered
    });
    // The list owns the timer and must hold it before it starts, because the completion handler
    // looks it up there.
    _pending.push_back(std::move(timer));
    raw->start();
}

void MediaServerContract::callLater(rtmp::ServerConnection& connection, const QString& name,
                                    const rtmp::AmfValues& arguments, rtmp::LaterReply reply)
{
    // Once 256 names are known, new ones are not added, but known ones go on counting.
    if (_calls.size() < MAX_COUNTED_CALL_NAMES || _calls.count(name))
        ++_calls[name];
    Q_EMIT callReceived(name);
    if (name == REC_DATA) {
        if (_answering) {
            // Copied now, so a delay changed during the wait does not alter the number sent.
            const double waited = _answerDelayMs;
            afterDelay([reply, waited] { reply.send({false, rtmp::AmfValue::number(waited)}); });
        }
        return;
    }
    if (name == SEND_DATA) {
        if (_answering) {
            const QString data = _sendData;
            afterDelay([reply, data] { reply.send({false, rtmp::AmfValue::string(data)}); });
        }
        return;
    }
    if (name == LOG_MESSAGE) {
        if (arguments.empty() || !arguments.front().isString()) {
            ++_refusedLogMessages;
            reply.send({true, rtmp::Status{rtmp::codes::CALL_FAILED, QStringLiteral("logMessage takes a text"),
                                           QStringLiteral("error")}
                                  .toInfo()});
            return;
        }
        const QString line = arguments.front().toString();
        _logMessages.append(line);
        if (_logMessages.size() > MAX_KEPT_LOG_MESSAGES)
            _logMessages.removeFirst();
        Q_EMIT logMessageReceived(line);
        reply.send({});
        return;
    }
    if (name == CHECK_BANDWIDTH) {
        // The call itself is answered at once; only the check that follows waits.
        // setAnswering(false) does not stop either.
        reply.send({});
        // The client may disconnect during the wait, which leaves this pointer null.
        const QPointer<rtmp::ServerConnection> client(&connection);
        afterDelay([this, client] {
            if (client)
                checkBandwidth(*client);
        });
        return;
    }
    ServerHandler::callLater(connection, name, arguments, reply);
}

void MediaServerContract::checkBandwidth(rtmp::ServerConnection& connection)
{
    const qint32 sentAt = _runtime.clock().millisSinceStart();
    // Each character is an ASCII "1", so the length is also the size in bytes. It is taken now
    // because sendDataLength may change before the client answers.
    const double bytes = _sendData.size();
    const QPointer<MediaServerContract> self(this);
    const QPointer<rtmp::ServerConnection> client(&connection);
    rtmp::Responder answered;
    answered.result = [self, client, sentAt, bytes](const rtmp::AmfValue&) {
        if (!self || !client)
            return;
        const qint32 now = self->_runtime.clock().millisSinceStart();
        // Subtracting as unsigned keeps the difference right when the clock wraps: from 2147483647
        // to -2147483647 is 2 ms. The minimum of 1 prevents a division by zero below.
        const double elapsed =
            std::max<double>(1, static_cast<qint32>(static_cast<quint32>(now) - static_cast<quint32>(sentAt)));
        // Rounded to the nearest Kbps of 1024 bits: 25000 bytes in 200 ms are 195.3125 Kbit over
        // 0.2 s, 976.5625, so 977.
        const double kbps = std::floor(bytes * 8 / 1024 / (elapsed / 1000) + 0.5);
        // The round trip serves as both the duration and the latency, hence elapsed twice.
        client->call(ON_BW_DONE, std::nullopt,
                     {rtmp::AmfValue::number(kbps), rtmp::AmfValue::number(bytes), rtmp::AmfValue::number(elapsed),
                      rtmp::AmfValue::number(elapsed)});
        Q_EMIT self->bandwidthCheckDone(kbps, bytes, elapsed, elapsed);
    };
    connection.call(ON_BW_CHECK, answered, {rtmp::AmfValue::string(_sendData)});
}

} // namespace kivora::facility
