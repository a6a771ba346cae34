// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/ClientObject.h"
#include "videovisit/events/ConnectionLostEvent.h"

#include <QObject>

#include <array>
#include <memory>
#include <optional>

namespace kivora::rtmp {
class Connection;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

class RemoteCalls;

// Measures the link to the media server with chained calls, one in flight at
// a time, for the test time of each phase: "recData" with a payload of
// PAYLOAD_LENGTH characters upstream, then, when enabled, "sendData"
// downstream. The results are the mean of the last HISTORY_SIZE samples of
// each direction in Kbps of 1024 bits, and the mean latency of the upstream
// replies' values; each is a notifying property. A phase without a reply
// fails and raises connectionLostEvent once, at its time-out.
//
// Replies are outside input: a "recData" reply that is not a number or a
// "sendData" reply without a length counts as an error answer. A reply in
// the same millisecond as its call counts as taking 1 ms. A start while a
// test is under way is ignored; a start after a test failed on an error
// answer begins a new test, and the earlier one's replies and time-out no
// longer count.
class BandwidthTester : public QObject {
    Q_OBJECT
    Q_PROPERTY(int averageLatency READ averageLatency WRITE setAverageLatency NOTIFY averageLatencyChanged)
    Q_PROPERTY(int averageUpstreamBandwidth READ averageUpstreamBandwidth WRITE setAverageUpstreamBandwidth NOTIFY
                   averageUpstreamBandwidthChanged)
    Q_PROPERTY(int averageDownstreamBandwidth READ averageDownstreamBandwidth WRITE setAverageDownstreamBandwidth NOTIFY
                   averageDownstreamBandwidthChanged)
public:
    static constexpr int HISTORY_SIZE = 10;
    static constexpr int DEFAULT_TEST_TIME = 2000;
    static inline const QString OUT_CMD = QStringLiteral("recData");
    static inline const QString IN_CMD = QStringLiteral("sendData");
    static constexpr int PAYLOAD_LENGTH = 25000;

    // Which directions to test; a key left out keeps its default.
    struct Options {
        std::optional<bool> upstream; // default true
        std::optional<bool> downstream; // default false
    };

    BandwidthTester(runtime::Runtime& runtime, log::LogFacade& log, rtmp::Connection* connection, Options options = {},
                    QObject* parent = nullptr);
    BandwidthTester(runtime::Runtime& runtime, log::LogFacade& log, std::unique_ptr<RemoteCalls> calls,
                    Options options = {}, QObject* parent = nullptr);
    ~BandwidthTester() override;

    void start() { startWithLength(DEFAULT_TEST_TIME); }
    // Test time of each phase in ms; ignored while a test is under way.
    void startWithLength(int testTimeMs);
    bool running() const { return _running; }

    int averageLatency() const { return _avgLatency; }
    void setAverageLatency(int ms);
    int averageUpstreamBandwidth() const { return _avgBwOut; }
    void setAverageUpstreamBandwidth(int kbps);
    int averageDownstreamBandwidth() const { return _avgBwIn; }
    void setAverageDownstreamBandwidth(int kbps);

Q_SIGNALS:
    void averageLatencyChanged(int oldValue, int newValue);
    void averageUpstreamBandwidthChanged(int oldValue, int newValue);
    void averageDownstreamBandwidthChanged(int oldValue, int newValue);
    void connectionLostEvent(const kivora::videovisit::ConnectionLostEvent& event);

private:
    enum class Phase { None, Upstream, Downstream };
    using Ring = std::array<double, HISTORY_SIZE>;

    void clientToServer();
    void serverToClient();
    void sendUp();
    void sendDown();
    void upstreamReply(const rtmp::AmfValue& value);
    void downstreamReply(const rtmp::AmfValue& value);
    void errorHandler(const QString& errorText);
    void phaseTimeout();
    void done();
    void abort(const QString& reason);
    qint32 elapsedSinceCall() const;
    rtmp::Responder responder(void (BandwidthTester::*onResult)(const rtmp::AmfValue&));
    static double mean(const Ring& samples, int counted);

    runtime::Runtime& _runtime;
    std::unique_ptr<RemoteCalls> _netConnection;
    log::Logger _log;
    const QString _outgoingData;
    bool _testBWOut = true;
    bool _testBWIn = false;
    bool _running = false;
    qint32 _testTime = DEFAULT_TEST_TIME;
    qint32 _startTime = 0;
    bool _bwOutStop = false;
    bool _bwInStop = false;
    qint32 _bwOutCtr = 0;
    qint32 _bwInCtr = 0;
    Ring _bwOutHistory{};
    Ring _bwInHistory{};
    Ring _pingHistory{};
    qint32 _avgLatency = 0;
    qint32 _avgBwOut = 0;
    qint32 _avgBwIn = 0;
    Phase _phase = Phase::None;
    quint64 _test = 0; // tells the replies of one test from those of an earlier one
    std::unique_ptr<runtime::Timer> _phaseTimer;
};

} // namespace kivora::videovisit
