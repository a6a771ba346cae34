// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's quality wiring on real streams through our server
// role: the quality objects of each connection, the upstream handler, the
// publish loss and the other party's loss report reaching the adapter, no
// outgoing video (republish, ping, reconnection), the remote-quality handler,
// the adapter's suggestions and the floor. Simulated time decides.

#include "ComponentFixture.h"

#include "platform/media/Camera.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/ServerPing.h"

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// One adapter event as the watcher saw it, kept in arrival order. The bitrate is in bytes per
// second, and internalSource tells our own publish loss (true) from a loss the other party
// reported (false).
struct Suggestion {
    double bitrate;
    bool internalSource;
};

} // namespace

class QualityWiring : public ComponentTest {
protected:
    // A visit whose adapter's suggestions the test sees.
    void startWatchedVisit()
    {
        startOtherParty();
        startVisit();
        watchAdapter();
    }
    void watchAdapter()
    {
        suggestions.clear();
        QObject::connect(component->bitrateAdapter(), &BitrateAdapter::bitrateUpdateNeeded,
                         [this](const BitrateUpdateNeededEvent& e) {
                             suggestions.push_back({e.bitrate(), e.internalSource()});
                         });
    }
    // Judgements on simulated streams would see no video at all: they stay
    // off unless a test is about them.
    void quietMonitor() { component->qualityMonitor()->stop(); }
    std::vector<Suggestion> suggestions;
};

TEST_F(QualityWiring, TheUpstreamMeasureOnlyEverRaisesTheCameraTo90PercentOfIt)
{
    startWatchedVisit();
    struct Case {
        int camera;
        int kbps;
        int expected;
    };
    for (const Case c :
         {Case{60000, 1000, 115200}, Case{200000, 1000, 200000}, Case{0, 1000, 115200}, Case{4096, 30, 4096}}) {
        SCOPED_TRACE(::testing::Message() << c.kbps << " Kbps with the camera at " << c.camera);
        ASSERT_TRUE(component->camera()->setQuality(c.camera, 0));
        logs.clear();
        // A new measure, as the tester's notifying property reports it.
        component->bandwidthTester()->setAverageUpstreamBandwidth(0);
        component->bandwidthTester()->setAverageUpstreamBandwidth(c.kbps);
        EXPECT_TRUE(logged(QStringLiteral("avail bw up=%1Kbps; using 90%").arg(c.kbps)));
        EXPECT_EQ(component->camera()->bandwidth(), c.expected);
        EXPECT_EQ(logs.target.lines.filter(QStringLiteral("updating camera")).isEmpty(), c.expected == c.camera);
    }
}

TEST_F(QualityWiring, PublishLossGoesToTheAdapterAsOurOwnAndTheOtherPartysReportAsTheirs)
{
    startWatchedVisit();
    quietMonitor();
    ASSERT_TRUE(component->updateCameraQuality(100000, 0));
    // No lowering in the adapter's first 10 s.
    rt.advance(BitrateAdapter::DOWNSCALE_TIMEOUT);

    Q_EMIT component->qualityMonitor()->publishStreamVideoLoss(
        PublishStreamVideoLossEvent(PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, 0.3));
    EXPECT_TRUE(logged(QStringLiteral("publish stream reports loss of 30%")));
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_TRUE(suggestions[0].internalSource);
    EXPECT_EQ(suggestions[0].bitrate, 70000);
    EXPECT_EQ(component->camera()->bandwidth(), 70000);

    rt.advance(BitrateAdapter::DOWNSCALE_TIMEOUT);
    // A report on another stream, even one that differs only in case, is not ours.
    other->send(QualityMonitor::NOTIFY_CMD,
                {rtmp::AmfValue::string(QStringLiteral("MP4:visitor_42.f4v")), rtmp::AmfValue::number(0.3)});
    other->send(QualityMonitor::NOTIFY_CMD, {rtmp::AmfValue::string(MAPPED_PUBLISH_NAME), rtmp::AmfValue::number(0.3)});
    ASSERT_TRUE(wait([&] { return suggestions.size() == 2; }));
    EXPECT_EQ(logs.count(QStringLiteral("remote stream reports loss of 30%")), 1);
    EXPECT_FALSE(suggestions[1].internalSource);
    EXPECT_EQ(suggestions[1].bitrate, 49000);
    EXPECT_EQ(component->camera()->bandwidth(), 49000);
    EXPECT_TRUE(events->visitEvents().isEmpty());
}

TEST_F(QualityWiring, SuggestionsOfNothingHoldTheFloorAndTheBudgetStillCaps)
{
    startWatchedVisit();
    struct Case {
        // A cap of 0 sets no limit: the 20000 case comes through under it whole.
        int cap;
        double bitrate;
        int camera;
    };
    // With a cap of 5575 the video budget is 3000.
    for (const Case c : {Case{0, 0, 4096}, Case{0, -500, 4096}, Case{0, 20000.9, 20000}, Case{5575, 0, 3000},
                         Case{5575, 9000, 3000}}) {
        SCOPED_TRACE(::testing::Message() << c.bitrate << " Bps under cap " << c.cap);
        ASSERT_TRUE(component->setMaxBandwidth(c.cap));
        // Each round starts from a request for 50000, so that an uncapped case cannot pass on the
        // value the round before it left behind.
        ASSERT_TRUE(component->updateCameraQuality(50000, 0));
        logs.clear();
        Q_EMIT component->bitrateAdapter()->bitrateUpdateNeeded(
            BitrateUpdateNeededEvent(BitrateUpdateNeededEvent::BITRATE_UPDATE_NEEDED, c.bitrate, true));
        EXPECT_EQ(component->camera()->bandwidth(), c.camera);
        EXPECT_EQ(component->camera()->quality(), 0);
        // The holding line depends on the suggestion alone. It is also expected for a suggestion
        // of 0 under the cap of 5575, although the camera then ends at 3000 and not at 4096.
        if (c.bitrate <= 0) {
            EXPECT_TRUE(logged(QStringLiteral("requested bitrate (%1Bps) is below min (4096), so holding")
                                   .arg(static_cast<int>(c.bitrate))));
        }
    }
    // The adapter's call for a bandwidth test starts the tester.
    ASSERT_FALSE(component->bandwidthTester()->running());
    Q_EMIT component->bitrateAdapter()->bandwidthTestNeeded();
    EXPECT_TRUE(component->bandwidthTester()->running());
}

TEST_F(QualityWiring, NoOutgoingVideoRepublishesAndPingsUnlessTheCameraIsDenied)
{
    startWatchedVisit();
    quietMonitor();
    rtmp::Stream* published = component->publishStream();
    const int pings = facility.contract.calls(ServerPing::OUT_CMD);
    Q_EMIT component->qualityMonitor()->publishStreamVideoLoss(PublishStreamVideoLossEvent(
        PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, PublishStreamVideoLossEvent::NO_VIDEO));
    const QStringList lines = logs.linesOf(QStringLiteral("VideoComponent"));
    const qsizetype loss = lines.indexOf(QStringLiteral("publish stream reports loss of 100%"));
    ASSERT_GE(loss, 0);
    EXPECT_EQ(lines.at(loss + 1), QStringLiteral("No outgoing video; republishing."));
    EXPECT_EQ(events->quality,
              QStringList{QStringLiteral(
                  "[VideoQualityEvent type=\"publishVideoQualityEvent\" changeType=\"DEGRADATION\" qualityLevel=1]")});
    EXPECT_TRUE(logged(QStringLiteral("Pinging server")));
    EXPECT_NE(component->publishStream(), published);
    EXPECT_EQ(component->publishStreamName(), MAPPED_PUBLISH_NAME);
    EXPECT_TRUE(suggestions.empty());
    ASSERT_TRUE(wait([&] { return facility.contract.calls(ServerPing::OUT_CMD) == pings + 1; }));
    ASSERT_TRUE(waitStreamsStarted());
    // The server answers: no loss.
    rt.advance(ANSWER_DELAY_MS);
    ASSERT_TRUE(wait([&] { return logged(ServerPing::RESPONSE_RECEIVED); }));
    rt.advance(ServerPing::TEST_TIME_MS);
    EXPECT_FALSE(logged(QStringLiteral("Connection lost")));

    // A camera whose access was denied only logs.
    component->shutdown();
    useDevices(QStringLiteral("camera:front,deny;microphone:speech"));
    startVisit();
    ASSERT_TRUE(component->camera()->muted());
    published = component->publishStream();
    logs.clear();
    Q_EMIT component->qualityMonitor()->publishStreamVideoLoss(PublishStreamVideoLossEvent(
        PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, PublishStreamVideoLossEvent::NO_VIDEO));
    EXPECT_TRUE(logged(QStringLiteral("Camera is muted")));
    EXPECT_FALSE(logged(QStringLiteral("Pinging server")));
    EXPECT_EQ(component->publishStream(), published);
    EXPECT_TRUE(events->visitEvents().isEmpty());
}

// A cap that the speech fills: the published stream carries no video by
// design, which is neither a fault to mend by republishing nor a warning.
TEST_F(QualityWiring, ACapThatLeavesNoRoomForVideoIsSoundOnlyWithoutRepublishingOrAWarning)
{
    for (const int cap : {494, 495, 300}) {
        SCOPED_TRACE(::testing::Message() << "cap " << cap);
        startOtherParty();
        VisitSettings settings = visit();
        settings.maxBandwidth = cap;
        startVisit(settings);
        ASSERT_EQ(component->settings().videoMaxBandwidth(), SwfSettings::NO_VIDEO_BUDGET);
        ASSERT_FALSE(component->publishCameraAttached());
        const rtmp::Stream* published = component->publishStream();
        const int pings = facility.contract.calls(ServerPing::OUT_CMD);
        events->clear();
        // Eight judgements, each of which sees no outgoing video.
        rt.advance(10 * QualityMonitor::NOTIFY_INTERVAL);
        EXPECT_EQ(logs.count(QStringLiteral("no publish data; setting loss to 100%")), 8);
        EXPECT_EQ(logs.count(QStringLiteral("No video budget; the published stream carries sound only")), 8);
        EXPECT_FALSE(logged(QStringLiteral("No outgoing video; republishing.")));
        EXPECT_FALSE(logged(QStringLiteral("Pinging server")));
        EXPECT_EQ(events->count(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT), 0);
        EXPECT_EQ(component->publishStream(), published);
        EXPECT_EQ(facility.contract.calls(ServerPing::OUT_CMD), pings);
        component->shutdown();
        other.reset();
        logs.clear();
    }
}

// The server stops the visitor's published stream: the other party's
// picture is still rated, and nothing republishes against the server's stop.
TEST_F(QualityWiring, AfterTheServerStopsThePublishedStreamThePlayedOneIsStillJudged)
{
    startWatchedVisit();
    ASSERT_TRUE(sendStreamStatus(false, QStringLiteral("Tolmak.Publish.StoppedByServer")));
    ASSERT_EQ(component->publishStream(), nullptr);
    ASSERT_NE(component->qualityMonitor(), nullptr);
    events->clear();
    logs.clear();
    rt.advance(QualityMonitor::NOTIFY_INTERVAL * (QualityMonitor::NOTIFY_TIMER_MIN + 1));
    EXPECT_TRUE(logged(QStringLiteral("waiting for more data")));
    // The first judgement rates the played stream (no video from a party without media: low).
    EXPECT_EQ(events->quality, QStringList{QStringLiteral("[VideoQualityEvent type=\"remoteVideoQualityEvent\" "
                                                          "changeType=\"DEGRADATION\" qualityLevel=2]")});
    EXPECT_EQ(logs.target.lines.filter(QStringLiteral("in\t")).size(), 1);
    rt.advance(3 * QualityMonitor::NOTIFY_INTERVAL);
    EXPECT_EQ(logs.target.lines.filter(QStringLiteral("in\t")).size(), 4);
    EXPECT_EQ(events->count(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT), 0);
    EXPECT_FALSE(logged(QStringLiteral("No outgoing video; republishing.")));
    EXPECT_EQ(component->publishStream(), nullptr);
}

TEST_F(QualityWiring, TheOtherPartysRatingIsRelayedAndNoneAtAllReplaysItsStream)
{
    startWatchedVisit();
    quietMonitor();
    struct Case {
        const char* changeType;
        qint32 level;
        bool replays;
    };
    // Level 1 is the one rating here that replays the played stream. Levels 2 and 4 are passed on
    // as events and leave the stream object as it was.
    for (const Case c : {Case{"DEGRADATION", 2, false}, Case{"DEGRADATION", 1, true}, Case{"IMPROVEMENT", 4, false}}) {
        SCOPED_TRACE(::testing::Message() << c.changeType << " " << c.level);
        // The level 1 round replaces the played stream, so the round after it has to wait until
        // the new one runs before it takes its pointer.
        ASSERT_TRUE(waitStreamsStarted());
        events->clear();
        logs.clear();
        rtmp::Stream* played = component->remoteStream();
        const RemoteStreamQualityEvent rating(RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY,
                                              QString::fromLatin1(c.changeType), c.level);
        Q_EMIT component->qualityMonitor()->remoteStreamQuality(rating);
        EXPECT_TRUE(logged(QStringLiteral("onRemoteVideoQuality: ") + rating.toString()));
        EXPECT_EQ(events->quality, QStringList{QStringLiteral("[VideoQualityEvent type=\"remoteVideoQualityEvent\" "
                                                              "changeType=\"%1\" qualityLevel=%2]")
                                                   .arg(QString::fromLatin1(c.changeType))
                                                   .arg(c.level)});
        EXPECT_EQ(component->remoteStream() != played, c.replays);
        EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
    }
}

TEST_F(QualityWiring, ReportsWhileTheQualityObjectsAreDiscardedChangeNothing)
{
    startWatchedVisit();
    // With the server silent, the ping started by the check times out after TEST_TIME_MS. That
    // discards the quality objects, and the test stays in the gap before the reconnection.
    facility.contract.setAnswering(false);
    component->checkServerConnection();
    rt.advance(ServerPing::TEST_TIME_MS);
    ASSERT_TRUE(logged(QStringLiteral("Connection lost")));
    ASSERT_EQ(component->bitrateAdapter(), nullptr);
    const int cameraBandwidth = component->camera()->bandwidth();
    logs.clear();
    // The server role can still deliver to the component after the loss was declared. The report
    // therefore arrives and is logged, and has to cope with a null adapter.
    other->send(QualityMonitor::NOTIFY_CMD, {rtmp::AmfValue::string(MAPPED_PUBLISH_NAME), rtmp::AmfValue::number(0.5)});
    ASSERT_TRUE(wait([&] { return logged(QStringLiteral("remote stream reports loss of 50%")); }));
    EXPECT_EQ(component->camera()->bandwidth(), cameraBandwidth);
    // Both calls have to return quietly when there is no monitor to start or stop.
    component->startMonitoringQuality();
    component->stopMonitoringQuality();
    EXPECT_FALSE(logged(QStringLiteral("startMonitoringQuality")));
    EXPECT_TRUE(suggestions.empty());
}

// The monitor's own judgement of a published stream that carries no video,
// with a server that has stopped answering: republish and ping, the ping's
// time-out, the 2000 ms wait, and both streams back under the same names.
TEST_F(QualityWiring, NoVideoJudgedThenThePingTimesOutAndTheVisitReconnectsAfter2000Ms)
{
    startWatchedVisit();
    ASSERT_TRUE(component->setMuteVideo(true));
    const std::size_t connectionsBefore = serverConnections.size();
    facility.contract.setAnswering(false);
    // The first judgement comes with the third 5 s tick.
    rt.advance(QualityMonitor::NOTIFY_INTERVAL * (QualityMonitor::NOTIFY_TIMER_MIN + 1) - 1);
    EXPECT_FALSE(logged(QStringLiteral("No outgoing video; republishing.")));
    rt.advance(1);
    ASSERT_TRUE(logged(QStringLiteral("No outgoing video; republishing.")));
    EXPECT_EQ(events->count(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT), 1);
    ASSERT_TRUE(logged(QStringLiteral("Pinging server")));

    rt.advance(ServerPing::TEST_TIME_MS - 1);
    EXPECT_FALSE(logged(QStringLiteral("Ping timed out")));
    rt.advance(1);
    ASSERT_TRUE(logged(QStringLiteral("Ping timed out")));
    ASSERT_TRUE(logged(QStringLiteral("Connection lost")));
    facility.contract.setAnswering(true);
    rt.advance(VideoComponent::RECONNECT_DELAY_MS - 1);
    EXPECT_EQ(serverConnections.size(), connectionsBefore);
    rt.advance(1);
    ASSERT_TRUE(wait([&] { return serverConnections.size() > connectionsBefore && visitor() != nullptr; }));
    ASSERT_TRUE(waitStreamsStarted());
    ASSERT_TRUE(wait([&] {
        return visitor()->publishingStream(MAPPED_PUBLISH_NAME).has_value() &&
               visitor()->playingStream(MAPPED_PLAY_NAME).has_value();
    }));
    // The call's mute state came along.
    EXPECT_FALSE(component->publishCameraAttached());
    EXPECT_EQ(events->count(InternalErrorEvent::name), 0);
}
