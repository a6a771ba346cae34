// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The visit media classes on real RTMP streams through our server role with
// the media server's side of the contract, on loopback and simulated time.

#include "Fakes.h"
#include "Loopback.h"

#include "videovisit/BandwidthTester.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/RemoteStreamClient.h"
#include "videovisit/RemoteStreamComponent.h"
#include "videovisit/ServerPing.h"
#include "videovisit/settings/SwfSettings.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// One frame time serves both as the step of the simulated clock and as the spacing of the RTMP
// timestamps, so the two can't drift apart. With a key frame every 25 frames, one comes each 25 *
// 40 = 1000 ms.
constexpr int FRAME_MS = 40;
constexpr int VIDEO_FRAME_BYTES = 1600; // 25 frames a second: 40000 B/s
constexpr int KEY_FRAME_INTERVAL = 25;

// Index 0, 25, 50 and so on give key frames, so a stream's first frame is a key frame. Key and
// inter frames have the same size, which keeps the byte rate level across a key frame. After the
// five header bytes the body is filler.
QByteArray videoFrame(int index)
{
    QByteArray body(VIDEO_FRAME_BYTES, 'v');
    body[0] = index % KEY_FRAME_INTERVAL == 0 ? '\x17' : '\x27'; // AVC key or inter frame
    body[1] = '\x01'; // NAL units
    body[2] = body[3] = body[4] = '\0';
    return body;
}

QByteArray audioFrame()
{
    QByteArray body(42, 's');
    body[0] = '\xb2'; // Speex
    return body;
}

// The order of the members matters: the log capture and the facility are built on the runtime, so
// it comes first and is destroyed last. A fatal failure in SetUp keeps the test body from running.
class RealStreams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(facility.listening); }

    runtime::SimulatedRuntime rt;
    LogCapture logs{rt.clock()};
    Facility facility{rt};
};

// Two parties that publish and play each other, and send synthetic media
// step by step: each step's media is delivered before time moves on.
class TwoParties : public RealStreams {
protected:
    void SetUp() override
    {
        RealStreams::SetUp();
        ASSERT_TRUE(a.connected && b.connected);
        // Both names are published before either party plays, so each play asks for a stream that
        // is already there.
        ASSERT_TRUE(a.publish(QStringLiteral("a")) && b.publish(QStringLiteral("b")));
        ASSERT_TRUE(a.play(QStringLiteral("b")) && b.play(QStringLiteral("a")));
    }
    // One frame time: A always sends video; B sends video while bVideo holds;
    // both always send audio.
    void step()
    {
        // Frame 0 has timestamp 0 and frame 25 has 1000, in line with the simulated time that has
        // passed since the first step.
        const auto ts = static_cast<std::uint32_t>(frames * FRAME_MS);
        a.published->sendVideo(ts, videoFrame(frames));
        a.published->sendAudio(ts, audioFrame());
        if (bVideo) {
            b.published->sendVideo(ts, videoFrame(frames));
            // Counted apart from the frames because B's video can stop: from then on this count
            // stands still while the frame count goes on, and A is expected to have received just
            // this many.
            ++bVideoSent;
        }
        b.published->sendAudio(ts, audioFrame());
        ++frames;
        // The frame count has already gone up, so it now equals the number of frames sent. Waiting
        // for exact counts on both sides keeps network delivery out of the measured rates: the
        // clock stands still until the last byte has been handled.
        ASSERT_TRUE(wait([&] {
            return b.videoReceived == frames && b.audioReceived == frames && a.videoReceived == bVideoSent &&
                   a.audioReceived == frames;
        })) << "frame "
            << frames;
        rt.advance(FRAME_MS);
    }
    // Time is rounded up to whole frames: 15000 ms makes 375 steps, but 50 ms would make two and
    // move the clock by 80 ms. An ASSERT in step() leaves step() alone, so the failure is checked
    // here and again by the callers.
    void runFor(int ms)
    {
        for (int t = 0; t < ms; t += FRAME_MS) {
            step();
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    Party a{rt, facility.url()};
    Party b{rt, facility.url()};
    int frames = 0;
    int bVideoSent = 0;
    bool bVideo = true;
};

// The media component as a remote stream client sees it.
class RecordingComponent final : public RemoteStreamComponent {
public:
    SwfSettings& settings() override { return _settings; }
    std::optional<QString> publishStreamName() const override { return publishName; }
    bool publishCameraAttached() const override { return true; }
    void remoteVideoMuteChanged(bool) override {}
    void remoteStreamChanged(rtmp::Stream*) override {}
    void fireOnVideoMuted(bool) override {}
    // Keeps every loss rate in order of arrival, so a test can check both the value and that it
    // came just once.
    void remoteUpdateAdaptiveQuality(double lossRate) override { reported.push_back(lossRate); }
    void remoteMessageIgnored(const QString& message, const QString&) override { ignored << message; }

    std::optional<QString> publishName;
    std::vector<double> reported;
    QStringList ignored;

private:
    SwfSettings _settings;
};

} // namespace

// Both cases are held to the same deadline of 1000 ms after the start. An answered ping must raise
// no loss when the deadline passes, an unanswered one must raise exactly one, and in both cases
// the ping object must be gone by then.
TEST_F(RealStreams, PingAgainstAServerThatAnswersAndOneThatDoesNot)
{
    struct Case {
        const char* label;
        bool answering;
        int losses;
    };
    for (const Case c : {Case{"answering after 300 ms", true, 0}, Case{"not answering", false, 1}}) {
        SCOPED_TRACE(c.label);
        logs.clear();
        facility.contract.setAnswering(c.answering);
        facility.contract.setAnswerDelayMs(300);
        Party party(rt, facility.url());
        ASSERT_TRUE(party.connected);
        int losses = 0;
        // The facility serves both cases, so the calls are counted from here and not from zero.
        const int callsBefore = facility.contract.calls(QStringLiteral("recData"));
        // Nothing here deletes the ping; it has to go by itself. QPointer turns null when that
        // happens, which the last check of the loop relies on.
        QPointer<ServerPing> ping = new ServerPing(rt, logs.facade, party.connection.get());
        QObject::connect(ping, &ServerPing::connectionLostEvent, [&](const ConnectionLostEvent&) { ++losses; });
        ping->start();
        // The call must have reached the server before the clock moves, or the 300 ms could pass
        // before there is anything to answer.
        ASSERT_TRUE(wait([&] { return facility.contract.calls(QStringLiteral("recData")) == callsBefore + 1; }));
        rt.advance(300);
        if (c.answering) {
            ASSERT_TRUE(wait([&] { return logs.has(QStringLiteral("Ping response received")); }));
        }
        // 300 + 699 = 999 ms: one millisecond short of the timeout, no loss may be reported yet.
        // The next single millisecond reaches 1000.
        rt.advance(699);
        EXPECT_EQ(losses, 0);
        rt.advance(1);
        EXPECT_EQ(losses, c.losses);
        EXPECT_TRUE(ping.isNull());
    }
}

TEST_F(RealStreams, PingOnAClosedConnectionCannotBeMadeAndTimesOut)
{
    Party party(rt, facility.url());
    ASSERT_TRUE(party.connected);
    party.connection->close();
    int losses = 0;
    auto* ping = new ServerPing(rt, logs.facade, party.connection.get());
    QObject::connect(ping, &ServerPing::connectionLostEvent, [&](const ConnectionLostEvent&) { ++losses; });
    // The refusal is logged during start() itself, so no wait is needed before the check. The loss
    // still comes through the ordinary timeout, after 1000 ms.
    ping->start();
    EXPECT_TRUE(logs.has(QStringLiteral("[CallRefused] the connection cannot make the call \"recData\": it is not "
                                        "connected [Stacktrace] ServerPing.sendPing")));
    rt.advance(1000);
    EXPECT_EQ(losses, 1);
}

TEST_F(RealStreams, BandwidthTesterMeasuresAnswersDelayedBy50ms)
{
    facility.contract.setAnswerDelayMs(50);
    facility.contract.setSendDataLength(25000);
    Party party(rt, facility.url());
    ASSERT_TRUE(party.connected);
    BandwidthTester tester(rt, logs.facade, party.connection.get(), {true, true});
    tester.start();
    while (tester.running()) {
        // Each round waits for a call to reach the server and then lets 50 ms pass, so that its
        // answer falls due. The second half of the condition ends the wait when the tester has
        // finished and makes no further call.
        ASSERT_TRUE(wait([&] { return facility.contract.pendingAnswers() > 0 || !tester.running(); }));
        rt.advance(50);
    }
    // 25000 bytes each 50 ms: 500000 B/s, 3906 Kbps, both ways.
    EXPECT_NEAR(tester.averageUpstreamBandwidth(), 3906, 3906 * 0.02);
    // A Kbps is 1024 bits a second here: 500000 * 8 / 1024 = 3906.25. The tolerance of 2% is about
    // 78 Kbps.
    EXPECT_NEAR(tester.averageDownstreamBandwidth(), 3906, 3906 * 0.02);
    EXPECT_EQ(tester.averageLatency(), 50); // the server answers with its delay
    EXPECT_GE(facility.contract.calls(QStringLiteral("recData")), 39);
    EXPECT_GE(facility.contract.calls(QStringLiteral("sendData")), 39);
    // The expected text is built from the tester's own results, so the log must agree with the
    // getters exactly, whatever the tolerance above lets through.
    EXPECT_TRUE(logs.has(QStringLiteral("results: up=%1Kbps down=%2Kbps ping=50ms")
                             .arg(tester.averageUpstreamBandwidth())
                             .arg(tester.averageDownstreamBandwidth())))
        << logs.target.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TwoParties, MonitorJudgesRealStreamsAndNoticesVideoStopWhileAudioGoesOn)
{
    // The monitor sits on A's side: it watches what A publishes and what A plays of B.
    QualityMonitor monitor(rt, logs.facade);
    monitor.setPublishStream(a.published.get());
    monitor.setRemoteStream(a.played.get(), QStringLiteral("b"));
    std::vector<std::pair<QString, qint32>> qualities;
    std::vector<double> losses;
    QObject::connect(&monitor, &QualityMonitor::remoteStreamQuality, [&](const RemoteStreamQualityEvent& e) {
        qualities.emplace_back(e.changeType(), e.qualityLevel());
    });
    QObject::connect(&monitor, &QualityMonitor::publishStreamVideoLoss,
                     [&](const PublishStreamVideoLossEvent& e) { losses.push_back(e.videoLossRate()); });
    monitor.start();

    runFor(15'000);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(monitor.qualityLevel(), 4);
    ASSERT_EQ(qualities.size(), 1u);
    EXPECT_EQ(qualities[0], std::make_pair(QStringLiteral("IMPROVEMENT"), 4));

    // B's video stops; its audio goes on, so the played position still moves.
    bVideo = false;
    // The level expected after each further 5 seconds without video. It stays at 2 through the
    // second span, and since an event is raised for a change only, the three spans add two events,
    // not three.
    const qint32 levels[] = {2, 2, 1};
    for (const qint32 level : levels) {
        runFor(5'000);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(monitor.qualityLevel(), level);
    }
    EXPECT_EQ(qualities, (std::vector<std::pair<QString, qint32>>{{QStringLiteral("IMPROVEMENT"), 4},
                                                                  {QStringLiteral("DEGRADATION"), 2},
                                                                  {QStringLiteral("DEGRADATION"), 1}}));
    for (const int remaining : {2, 1, 0})
        EXPECT_TRUE(logs.has(QStringLiteral("major problem detected: liveDelayProblem=false; timeProblem=false; "
                                            "noVideo=true; remaining=%1")
                                 .arg(remaining)))
            << logs.target.lines.join(QLatin1Char('\n')).toStdString();
    // A's own video went out all along.
    EXPECT_TRUE(losses.empty());
    EXPECT_FALSE(logs.has(QStringLiteral("no publish data; setting loss to 100%")));
}

TEST_F(TwoParties, LossReportOfOneMonitorReachesTheOtherPartysRemoteStreamClient)
{
    // A's player finds every fifth picture of B's video too late to show.
    int pictures = 0;
    // Pictures 5, 10, 15 and so on are reported late, so the loss rate A's monitor should find is
    // 1 / 5 = 0.2.
    a.onVideo = [&] {
        a.played->reportPicture(++pictures % 5 == 0 ? rtmp::StreamStatistics::Picture::Late
                                                    : rtmp::StreamStatistics::Picture::Shown);
    };
    RecordingComponent bComponent;
    // Must be the name A's monitor is given for its remote stream. The client passes on a loss
    // report only if it names the stream its own side publishes; with another name nothing would
    // be recorded.
    bComponent.publishName = QStringLiteral("b");
    // The client belongs to the stream it is made on and goes with it, so no pointer is kept. It
    // listens on the stream B plays from A, which is how A's report gets to B.
    new RemoteStreamClient(*b.played, bComponent);

    QualityMonitor monitor(rt, logs.facade);
    monitor.setPublishStream(a.published.get());
    monitor.setRemoteStream(a.played.get(), QStringLiteral("b"));
    // No loss rate is negative, so the check below also fails if no quality event came at all.
    double judged = -1;
    // The rate is read at the moment of the event, because the average can move on with later
    // samples.
    QObject::connect(&monitor, &QualityMonitor::remoteStreamQuality,
                     [&](const RemoteStreamQualityEvent&) { judged = monitor.remoteAverageLossRate(); });
    monitor.start();
    runFor(15'000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NEAR(judged, 0.2, 0.03);
    ASSERT_TRUE(wait([&] { return !bComponent.reported.empty(); }));
    ASSERT_EQ(bComponent.reported.size(), 1u);
    // Exact equality is right for these doubles: an AMF number is a 64-bit double, so the value
    // crosses the connection unchanged.
    EXPECT_EQ(bComponent.reported[0], judged);
    EXPECT_TRUE(bComponent.ignored.isEmpty());
}

TEST_F(TwoParties, StreamsThatHaveGoneOrEndedReadAsMissingOrSilent)
{
    // One second gives 25 frames and about 40000 B/s of video; the bounds of 30000 and 20 below
    // leave room for how the last second is cut.
    runFor(1'000);
    ASSERT_FALSE(HasFatalFailure());
    const std::unique_ptr<MonitoredStream> published = monitoredStream(a.published.get());
    const std::unique_ptr<MonitoredStream> played = monitoredStream(b.played.get());
    EXPECT_GT(published->videoBytesPerSecond(), 30000);
    EXPECT_GT(played->videoBytesPerSecond(), 30000);
    EXPECT_GT(played->currentFps(), 20);

    // A connection that has ended carries nothing: its streams no longer
    // read as the last second before the end.
    a.connection->close();
    b.connection->close();
    // Ended is not the same as missing: the stream object still exists, so it stays available and
    // reads as silent, with a loss rate of 0.
    EXPECT_TRUE(published->available());
    EXPECT_EQ(published->videoBytesPerSecond(), 0);
    EXPECT_EQ(published->videoLossRate(), 0);
    EXPECT_EQ(played->videoBytesPerSecond(), 0);
    EXPECT_EQ(played->currentFps(), 0);

    // A deleted stream is missing: the monitor's ticks do nothing.
    QualityMonitor monitor(rt, logs.facade);
    monitor.setPublishStream(a.published.get());
    monitor.setRemoteStream(b.played.get(), QStringLiteral("a"));
    // The stream is deleted after the monitor was given it, so both the monitor and the view made
    // earlier have to notice that it has gone.
    b.played.reset();
    EXPECT_FALSE(played->available());
    logs.clear();
    monitor.start();
    // Twice the 15 seconds in which a monitor with live streams reaches its first verdict in the
    // tests above, so a tick that did something would show in the log.
    rt.advance(30'000);
    EXPECT_TRUE(logs.target.lines.isEmpty()) << logs.target.lines.join(QLatin1Char('\n')).toStdString();
}
