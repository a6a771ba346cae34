// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/BandwidthTester.h"

#include "platform/runtime/Runtime.h"
#include "util/NumberText.h"
#include "videovisit/RemoteCalls.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kivora::videovisit {

namespace {

// Bytes per second to Kbps of 1024 bits, halves rounded up.
qint32 toKbps(double bytesPerSecond) { return util::toInt32(std::floor(bytesPerSecond / 1024 * 8 + 0.5)); }

} // namespace

// Wraps the connection in ConnectionCalls and hands over to the other constructor, which works
// with any RemoteCalls.
BandwidthTester::BandwidthTester(runtime::Runtime& runtime, log::LogFacade& log, rtmp::Connection* connection,
                                 Options options, QObject* parent)
    : BandwidthTester(runtime, log, std::make_unique<ConnectionCalls>(connection), options, parent)
{}

// One timer serves both phases: each phase sets its own delay before starting it, and phaseTimeout
// tells by _phase which one has ended.
BandwidthTester::BandwidthTester(runtime::Runtime& runtime, log::LogFacade& log, std::unique_ptr<RemoteCalls> calls,
                                 Options options, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _netConnection(std::move(calls)),
      _log(log, QStringLiteral("BandwidthTester")),
      _outgoingData(PAYLOAD_LENGTH, QLatin1Char('1')),
      _testBWOut(options.upstream.value_or(true)),
      _testBWIn(options.downstream.value_or(false)),
      _phaseTimer(runtime.createTimer(DEFAULT_TEST_TIME, 1))
{
    connect(_phaseTimer.get(), &runtime::Timer::tick, this, &BandwidthTester::phaseTimeout);
}

// Defined here because the header only declares RemoteCalls and Timer, and their unique_ptr
// members need the complete types to delete them.
BandwidthTester::~BandwidthTester() = default;

void BandwidthTester::setAverageLatency(int ms)
{
    if (ms == _avgLatency)
        return;
    // The new value is stored before the signal goes out, so a slot that reads the property
    // already sees it.
    const int old = std::exchange(_avgLatency, ms);
    Q_EMIT averageLatencyChanged(old, ms);
}

void BandwidthTester::setAverageUpstreamBandwidth(int kbps)
{
    if (kbps == _avgBwOut)
        return;
    // After an upstream phase the old value is 0, as clientToServer cleared it; a result of 0
    // therefore raises no signal.
    const int old = std::exchange(_avgBwOut, kbps);
    Q_EMIT averageUpstreamBandwidthChanged(old, kbps);
}

void BandwidthTester::setAverageDownstreamBandwidth(int kbps)
{
    if (kbps == _avgBwIn)
        return;
    const int old = std::exchange(_avgBwIn, kbps);
    Q_EMIT averageDownstreamBandwidthChanged(old, kbps);
}

void BandwidthTester::startWithLength(int testTimeMs)
{
    if (_running)
        return;
    _testTime = testTimeMs;
    _running = true;
    // Responders made for an earlier test hold the old number, so their late replies are dropped.
    ++_test;
    // With both directions enabled, upstream goes first and phaseTimeout starts downstream.
    if (_testBWOut) {
        _log.debug(QStringLiteral("testing bandwidth to server ({0}ms)"), {_testTime});
        clientToServer();
    } else if (_testBWIn) {
        serverToClient();
    } else {
        abort(QStringLiteral("Nothing to do."));
    }
}

// Builds the reply handlers for one call. They remember the test and phase current at this moment
// and do nothing once either has changed or the tester is gone. The caller must therefore have set
// _phase before it sends.
rtmp::Responder BandwidthTester::responder(void (BandwidthTester::*onResult)(const rtmp::AmfValue&))
{
    const QPointer<BandwidthTester> self(this);
    const quint64 test = _test;
    const Phase phase = _phase;
    const auto current = [self, test, phase] { return self && self->_test == test && self->_phase == phase; };
    return {[current, self, onResult](const rtmp::AmfValue& value) {
                if (current())
                    (self.data()->*onResult)(value);
            },
            [current, self](const rtmp::AmfValue& error) {
                if (current())
                    self->errorHandler(error.debugText());
            }};
}

void BandwidthTester::clientToServer()
{
    _phase = Phase::Upstream;
    _bwOutStop = false;
    _bwOutHistory.fill(0);
    _pingHistory.fill(0);
    _bwOutCtr = 0;
    _avgBwOut = 0; // no notification: the figure reads 0 while measured
    // abort leaves the timer running, so after a failed test it may still be counting when a new
    // one starts here.
    _phaseTimer->reset();
    _phaseTimer->setDelay(_testTime);
    _phaseTimer->start();
    sendUp();
}

void BandwidthTester::sendUp()
{
    // Read before the call, so the measured time covers the whole round trip.
    _startTime = _runtime.clock().millisSinceStart();
    // A refused call is just logged. No reply follows to continue the chain, so the phase waits
    // for its time-out.
    if (!_netConnection->call(OUT_CMD, responder(&BandwidthTester::upstreamReply),
                              {rtmp::AmfValue::string(_outgoingData)}))
        logRefusedCall(_log, OUT_CMD, QStringLiteral("BandwidthTester.clientToServer"));
}

qint32 BandwidthTester::elapsedSinceCall() const
{
    // Across the clock's 32-bit wrap; a reply in the call's own millisecond took 1 ms.
    const auto now = static_cast<quint32>(_runtime.clock().millisSinceStart());
    // Unsigned subtraction gives the right distance over the wrap: from 2147483647 to -2147483648
    // is 1.
    const auto elapsed = static_cast<qint32>(now - static_cast<quint32>(_startTime));
    return std::max(elapsed, 1);
}

void BandwidthTester::upstreamReply(const rtmp::AmfValue& value)
{
    if (_bwOutStop)
        return;
    // Returning here without sendUp ends the chain, and the bad reply is not counted as a sample.
    if (!value.isNumber())
        return errorHandler(QStringLiteral("the reply to %1 is not a number: %2").arg(OUT_CMD, value.debugText()));
    // The eleventh reply, with the counter at 10, overwrites slot 0, so the ring holds the latest
    // samples.
    const int slot = _bwOutCtr % HISTORY_SIZE;
    // Bytes per second: 25000 characters in 50 ms give 500000, which toKbps later turns into 3906.
    // The time must be taken before sendUp overwrites _startTime.
    _bwOutHistory[slot] = std::floor(PAYLOAD_LENGTH / static_cast<double>(elapsedSinceCall()) * 1000);
    _pingHistory[slot] = value.toNumber();
    ++_bwOutCtr;
    sendUp();
}

void BandwidthTester::serverToClient()
{
    _phase = Phase::Downstream;
    _bwInStop = false;
    _bwInHistory.fill(0);
    _bwInCtr = 0;
    _avgBwIn = 0;
    _phaseTimer->reset();
    _phaseTimer->setDelay(_testTime);
    _phaseTimer->start();
    sendDown();
}

void BandwidthTester::sendDown()
{
    _startTime = _runtime.clock().millisSinceStart();
    if (!_netConnection->call(IN_CMD, responder(&BandwidthTester::downstreamReply), {}))
        logRefusedCall(_log, IN_CMD, QStringLiteral("BandwidthTester.serverToClient"));
}

void BandwidthTester::downstreamReply(const rtmp::AmfValue& value)
{
    if (_bwInStop)
        return;
    double length = 0;
    // A string counts by its characters, an array by its elements; an empty one is a valid sample
    // of 0.
    if (value.isString())
        length = static_cast<double>(value.toString().size());
    else if (value.type() == rtmp::AmfValue::Type::StrictArray)
        length = static_cast<double>(value.elements().size());
    else
        return errorHandler(QStringLiteral("the reply to %1 has no length: %2").arg(IN_CMD, value.debugText()));
    _bwInHistory[_bwInCtr % HISTORY_SIZE] = std::floor(length / elapsedSinceCall() * 1000);
    ++_bwInCtr;
    sendDown();
}

void BandwidthTester::errorHandler(const QString& errorText)
{
    // The phase makes no further call; its time-out still ends it.
    abort(QStringLiteral("Call resulted in an error: ") + errorText);
}

void BandwidthTester::phaseTimeout()
{
    if (_phase == Phase::Upstream) {
        _bwOutStop = true;
        // The counter decides the outcome: one counted reply is enough for a result, even if a
        // later call failed.
        if (_bwOutCtr == 0) {
            _phase = Phase::None;
            abort(QStringLiteral("unable to send data to server"));
            // Raised last, with _phase and _running already cleared, so a slot that calls start
            // begins a new test instead of being ignored.
            Q_EMIT connectionLostEvent(ConnectionLostEvent(ConnectionLostEvent::CONNECTION_LOST));
        } else if (_testBWIn) {
            _log.debug(QStringLiteral("testing bandwidth from server ({0}ms)"), {_testTime});
            // _running stays set between the phases, so no other start can slip in.
            serverToClient();
        } else {
            done();
        }
    } else if (_phase == Phase::Downstream) {
        _bwInStop = true;
        if (_bwInCtr == 0) {
            _phase = Phase::None;
            abort(QStringLiteral("unable to receive data from server."));
            Q_EMIT connectionLostEvent(ConnectionLostEvent(ConnectionLostEvent::CONNECTION_LOST));
        } else {
            done();
        }
    }
}

double BandwidthTester::mean(const Ring& samples, int counted)
{
    // Until the ring is full only its first slots hold samples: after 3 replies the sum covers
    // slots 0 to 2, after 25 all ten.
    const int n = std::min(HISTORY_SIZE, counted);
    // A direction that was not tested has no samples and gives 0 instead of a division by zero.
    if (n <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += samples[static_cast<std::size_t>(i)];
    return sum / n;
}

void BandwidthTester::done()
{
    // The state is cleared and all three results are worked out before the first signal, since a
    // slot may start a new test, which resets the counters and rings.
    _running = false;
    _phase = Phase::None;
    const qint32 latency = util::toInt32(mean(_pingHistory, _bwOutCtr));
    const qint32 up = toKbps(std::floor(mean(_bwOutHistory, _bwOutCtr)));
    const qint32 down = toKbps(std::floor(mean(_bwInHistory, _bwInCtr)));
    _log.debug(QStringLiteral("results: up={0}Kbps down={1}Kbps ping={2}ms"), {up, down, latency});
    const QPointer<BandwidthTester> self(this);
    setAverageLatency(latency);
    // A slot of the previous signal may have deleted the tester, so this is checked before each
    // further setter.
    if (self)
        setAverageUpstreamBandwidth(up);
    if (self)
        setAverageDownstreamBandwidth(down);
}

// Ends the test but leaves _phase and the timer alone; phaseTimeout clears _phase itself before
// calling this. The reason may contain text from a server reply, hence log::outside.
void BandwidthTester::abort(const QString& reason)
{
    _running = false;
    _log.error(QStringLiteral("failed: {0}"), {log::outside(reason)});
}

} // namespace kivora::videovisit
