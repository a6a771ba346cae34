// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component against the local facility (kivora-facility's library
// in this process, and the program itself where it is killed): the
// operator's commands become the component's events on both routes, both
// pictures are decoded at their sizes, the mute request goes once per played
// stream, mute and resolution go both ways, server logging reaches the
// facility's file through the real log target, a connection the facility
// stops reading is judged to carry no video and is rebuilt, and a facility
// that dies ends the visit with an error.

#include "ComponentFixture.h"

#include "Facility.h"
#include "OtherParty.h"
#include "VisitServer.h"

#include "platform/media/Camera.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/VideoItem.h"
#include "support/ProgramRun.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

const QString VISITOR_NAME = QStringLiteral("visitor");
const QString FACILITY_NAME = QStringLiteral("facility");
const QString WIRE_PUBLISH = QStringLiteral("mp4:visitor.f4v");
const QString WIRE_PLAY = QStringLiteral("mp4:facility.f4v");

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The facility and the component in this process, on one runtime; the
// synthetic devices of both read a real clock.
class FacilityVisit : public ::testing::Test {
protected:
    explicit FacilityVisit(runtime::Runtime& runtime) : _runtime(runtime) {}

    void SetUp() override
    {
        facility::FacilityOptions options;
        options.port = 0;
        options.readStandardInput = false;
        options.logFile = dir.filePath(QStringLiteral("messages.log"));
        options.route = route;
        options.answerDelayMs = answerDelayMs;
        facilityOut = std::make_unique<QTextStream>(&outText);
        facilityErr = std::make_unique<QTextStream>(&errText);
        site = std::make_unique<facility::Facility>(_runtime, devicesRuntime.runtime->clock(), options, *facilityOut,
                                                    *facilityErr);
        const auto started = site->start();
        ASSERT_TRUE(started) << started.error().toStdString();
        ASSERT_TRUE(wait([&] { return site->otherParty()->isPublishing() && site->otherParty()->isPlaying(); }))
            << outText.toStdString() << errText.toStdString();
        component = std::make_unique<VideoComponent>(_runtime, logs.facade, app, catalog,
                                                     util::Device(QStringLiteral("LNX 6.4.2")));
        component->setDisplayArea(&area);
        events = std::make_unique<EventLog>(*component);
    }
    void TearDown() override
    {
        events.reset();
        component.reset();
        site.reset();
        app.target = nullptr;
        logs.facade.setTarget(nullptr);
    }

    VisitSettings visit() const
    {
        VisitSettings s;
        s.url = site->visitUrl();
        s.publishName = VISITOR_NAME;
        s.playName = FACILITY_NAME;
        return s;
    }
    bool streamsStarted() const
    {
        const auto* published = PublishStreamClient::of(component->publishStream());
        const auto* played = RemoteStreamClient::of(component->remoteStream());
        return published && published->playbackStarted() && played && played->playbackStarted();
    }
    // The facility's view of the visitor: publishing and playing the wire names.
    rtmp::ServerConnection* visitorConnection() const
    {
        for (rtmp::ServerConnection* c : site->server().visitors())
            if (site->server().publishedName(*c) == WIRE_PUBLISH && site->server().playedName(*c) == WIRE_PLAY)
                return c;
        return nullptr;
    }
    void startVisit()
    {
        component->startup(visit().parameters());
        ASSERT_TRUE(wait([&] { return streamsStarted() && visitorConnection(); }))
            << logs.target.lines.join(QLatin1Char('\n')).toStdString() << outText.toStdString();
    }
    bool run(const QString& command)
    {
        const auto outcome = site->execute(command);
        EXPECT_TRUE(outcome.ok()) << command.toStdString() << ": " << outcome.text.toStdString();
        return outcome.ok();
    }
    bool logged(const QString& line) const { return logs.has(line); }
    // The bandwidth test that follows the connection has answered and ended.
    bool bandwidthTestOver() const
    {
        return !logs.target.lines.filter(QStringLiteral("FMS: ")).isEmpty() && !component->bandwidthTester()->running();
    }

    runtime::Runtime& _runtime;
    kivora::testing::TestRuntime devicesRuntime;
    facility::OperatorCommand::Route route = facility::OperatorCommand::Route::Call;
    int answerDelayMs = 0;
    QTemporaryDir dir;
    QString outText;
    QString errText;
    std::unique_ptr<QTextStream> facilityOut;
    std::unique_ptr<QTextStream> facilityErr;
    LogCapture logs{_runtime.clock()};
    FakeApplication app{_runtime.appInfo()};
    media::DeviceCatalog catalog{
        *devicesRuntime.runtime,
        media::DeviceSettings::parse(QStringLiteral("camera:front;microphone:speech")).value()};
    QQuickItem area;
    std::unique_ptr<facility::Facility> site;
    std::unique_ptr<VideoComponent> component;
    std::unique_ptr<EventLog> events;
};

// The runtimes, made before the fixture that runs on them.
struct SimulatedTimeBase {
    runtime::SimulatedRuntime rt;
};
struct RealTimeBase {
    kivora::testing::TestRuntime rtReal;
};

// On simulated time: the visit moves only as the test says.
class SimulatedFacilityVisit : private SimulatedTimeBase, public FacilityVisit {
protected:
    SimulatedFacilityVisit() : FacilityVisit(SimulatedTimeBase::rt) { area.setSize(QSizeF(1000, 600)); }
    runtime::SimulatedRuntime& rt = SimulatedTimeBase::rt;
};

// The quality loop on simulated time: the facility answers "recData" after
// its delay, so the bandwidth test moves step by step with the clock.
class QualityLoop : public SimulatedFacilityVisit {
protected:
    QualityLoop() { answerDelayMs = ANSWER_DELAY_MS; }
    struct Suggestion {
        double bitrate;
        bool internalSource;
    };
    void watchAdapter()
    {
        QObject::connect(component->bitrateAdapter(), &BitrateAdapter::bitrateUpdateNeeded,
                         [this](const BitrateUpdateNeededEvent& e) {
                             suggestions.push_back({e.bitrate(), e.internalSource()});
                         });
    }
    // Runs a bandwidth test that is under way to its end: each answer goes
    // out after the delay, and the next call comes once it has arrived.
    bool finishBandwidthTest()
    {
        BandwidthTester* tester = component->bandwidthTester();
        for (int step = 0; tester && tester->running() && step < 1000; ++step) {
            const int calls = site->server().contract().calls(BandwidthTester::OUT_CMD);
            rt.advance(ANSWER_DELAY_MS);
            if (!wait([&] {
                    return !tester->running() || site->server().contract().calls(BandwidthTester::OUT_CMD) > calls;
                }))
                return false;
        }
        return tester && !tester->running();
    }
    std::vector<Suggestion> suggestions;
};

TEST_F(QualityLoop, RaisingsEvery30sThenTheBandwidthTestAtTheThirdTickRaiseTheCameraAgain)
{
    startVisit();
    // Judgements on simulated streams would see no video: the monitor stays off.
    component->qualityMonitor()->stop();
    watchAdapter();
    // The facility follows the component's bandwidth check with "onBWDone", which starts the test.
    // (Its "onBWCheck" and "onBWDone" each wait for the answer delay.)
    for (int step = 0; step < 40 && logs.target.lines.filter(QStringLiteral("FMS: ")).isEmpty(); ++step) {
        rt.advance(ANSWER_DELAY_MS);
        waitFor([&] { return !logs.target.lines.filter(QStringLiteral("FMS: ")).isEmpty(); }, 500);
    }
    ASSERT_FALSE(logs.target.lines.filter(QStringLiteral("FMS: ")).isEmpty());
    ASSERT_TRUE(component->bandwidthTester()->running());
    ASSERT_TRUE(finishBandwidthTest());
    const int measured = component->bandwidthTester()->averageUpstreamBandwidth();
    ASSERT_GT(measured, 0);
    const int budget = static_cast<int>(measured * 1024.0 / 8 * 0.9);
    EXPECT_TRUE(logged(QStringLiteral("avail bw up=%1Kbps; using 90%").arg(measured)));
    EXPECT_EQ(component->camera()->bandwidth(), budget);

    // As after a lowering: the camera at 20000, and the adapter counting from now.
    ASSERT_TRUE(component->updateCameraQuality(20000, 0));
    component->bitrateAdapter()->stop();
    component->bitrateAdapter()->start();
    suggestions.clear();
    rt.advance(BitrateAdapter::DEFAULT_UPSCALE_INTERVAL - 1);
    EXPECT_TRUE(suggestions.empty());
    rt.advance(1);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_TRUE(suggestions[0].internalSource);
    EXPECT_EQ(component->camera()->bandwidth(), 21000);
    rt.advance(BitrateAdapter::DEFAULT_UPSCALE_INTERVAL);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(component->camera()->bandwidth(), 22050);
    // The third tick asks for a bandwidth test instead, whose measure raises the camera again.
    const int tests = logs.count(QStringLiteral("testing bandwidth to server (2000ms)"));
    rt.advance(BitrateAdapter::DEFAULT_UPSCALE_INTERVAL);
    EXPECT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(logs.count(QStringLiteral("testing bandwidth to server (2000ms)")), tests + 1);
    ASSERT_TRUE(finishBandwidthTest());
    EXPECT_GT(component->camera()->bandwidth(), 22050);
    EXPECT_EQ(component->camera()->bandwidth(),
              static_cast<int>(component->bandwidthTester()->averageUpstreamBandwidth() * 1024.0 / 8 * 0.9));
    EXPECT_TRUE(events->visitEvents().isEmpty());
}

// The operator's commands and what each becomes, on the route of the statuses.
struct CommandCase {
    const char* command;
    QStringList events;
};

class OperatorCommands : public SimulatedFacilityVisit,
                         public ::testing::WithParamInterface<facility::OperatorCommand::Route> {
protected:
    OperatorCommands() { route = GetParam(); }
};

TEST_P(OperatorCommands, EachBecomesItsEvent)
{
    startVisit();
    const CommandCase cases[] = {
        {"checkin", {CheckedInEvent::name}}, {"message Please have your ID ready", {MessageEvent::name}},
        {"message", {MessageEvent::name}},   {"extend 900", {ExtendEvent::name}},
        {"suspend", {SuspendEvent::name}},   {"resume", {VisitResumedEvent::name}},
        {"stop", {StopEvent::name}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        events->clear();
        ASSERT_TRUE(run(QString::fromLatin1(c.command)));
        ASSERT_TRUE(wait([&] { return !events->visitEvents().isEmpty(); }));
        if (QString::fromLatin1(c.command) == QLatin1String("suspend")) {
            // The other party stops publishing; the component plays the same name again at once.
            ASSERT_TRUE(wait([&] {
                return logged(QStringLiteral("Stream: NetStream.Play.UnpublishNotify: ") + WIRE_PLAY +
                              QStringLiteral(" is now unpublished."));
            }));
            ASSERT_TRUE(wait([&] { return streamsStarted() && visitorConnection(); }));
        }
        EXPECT_EQ(events->visitEvents(), c.events);
    }
    // What the last commands carried.
    events->clear();
    ASSERT_TRUE(run(QStringLiteral("message Please have your ID ready")));
    ASSERT_TRUE(wait([&] { return !events->messages.isEmpty(); }));
    EXPECT_EQ(events->messages, QStringList{QStringLiteral("Please have your ID ready")});
    ASSERT_TRUE(run(QStringLiteral("message")));
    ASSERT_TRUE(wait([&] { return events->messages.size() == 2; }));
    EXPECT_EQ(events->messages.last(), QString());
    ASSERT_TRUE(run(QStringLiteral("extend 600")));
    ASSERT_TRUE(wait([&] { return !events->extensions.empty(); }));
    EXPECT_EQ(events->extensions.back(), 600);
}

TEST_P(OperatorCommands, CloseEndsTheVisitAndRejectEndsItWithAnError)
{
    for (const auto& [command, event] :
         {std::pair{"close", VisitEndedEvent::name}, std::pair{"reject", InternalErrorEvent::name}}) {
        SCOPED_TRACE(command);
        events->clear();
        startVisit();
        ASSERT_TRUE(run(QString::fromLatin1(command)));
        ASSERT_TRUE(wait([&] { return !events->visitEvents().isEmpty(); }));
        EXPECT_EQ(events->visitEvents(), QStringList{event});
        EXPECT_EQ(component->connection(), nullptr);
        // The facility closes the connection a second later; nothing more comes.
        rt.advance(1000);
        ASSERT_TRUE(wait([&] { return site->server().visitors().empty(); }));
        EXPECT_EQ(events->visitEvents(), QStringList{event});
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, OperatorCommands,
                         ::testing::Values(facility::OperatorCommand::Route::Call,
                                           facility::OperatorCommand::Route::Stream),
                         [](const ::testing::TestParamInfo<facility::OperatorCommand::Route>& routeInfo) {
                             return routeInfo.param == facility::OperatorCommand::Route::Call ? std::string("Call")
                                                                                              : std::string("Stream");
                         });

TEST_F(SimulatedFacilityVisit, BothPicturesAreDecodedAtTheirSizesAndMessagesGoBothWays)
{
    startVisit();
    facility::OtherParty& party = *site->otherParty();
    // The other party's 320x240 in the component's display, the component's CIF at the other party.
    ASSERT_TRUE(wait([&] {
        const media::VideoItem* display = component->remoteVideo();
        return display && display->videoWidth() == 320 && display->videoHeight() == 240;
    }));
    ASSERT_TRUE(wait([&] { return party.visitorDecodedSize() == QSize(352, 288); }));
    // What each told the other at the start.
    ASSERT_TRUE(
        wait([&] { return party.visitorResolution() == QSize(352, 288) && party.visitorVideoMuted() == false; }));
    ASSERT_TRUE(wait([&] { return component->settings().remoteVideoSize().has_value(); }));
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS);
    EXPECT_EQ(component->remoteVideo()->size(), QSizeF(800, 600));

    // The component's mute and resolution reach the other party.
    ASSERT_TRUE(component->setMuteVideo(true));
    ASSERT_TRUE(wait([&] { return party.visitorVideoMuted() == true; }));
    ASSERT_TRUE(component->setMuteVideo(false));
    ASSERT_TRUE(component->setCameraResolution(5));
    ASSERT_TRUE(
        wait([&] { return party.visitorVideoMuted() == false && party.visitorResolution() == QSize(640, 480); }));

    // The other party's mute and resolution reach the component.
    ASSERT_TRUE(run(QStringLiteral("mute on")));
    ASSERT_TRUE(wait([&] { return !component->remoteVideo()->isVisible(); }));
    ASSERT_TRUE(run(QStringLiteral("mute off")));
    ASSERT_TRUE(wait([&] { return component->remoteVideo()->isVisible(); }));
    // A portrait size: the display is fitted to its aspect (at once, or at the next poll).
    ASSERT_TRUE(run(QStringLiteral("resolution 480x640")));
    ASSERT_TRUE(wait([&] {
        rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS);
        return component->remoteVideo()->size() == QSizeF(450, 600);
    }));
    EXPECT_EQ(component->remoteVideo()->position(), QPointF(275, 0));
}

TEST_F(SimulatedFacilityVisit, TheVideoMuteRequestReachesTheOtherPartyOncePerPlayedStream)
{
    int requests = 0;
    QObject::connect(site->otherParty(), &facility::OtherParty::videoMuteRequestAnswered, [&] { ++requests; });
    startVisit();
    ASSERT_TRUE(wait([&] { return requests == 1; }));
    component->republish();
    ASSERT_TRUE(wait([&] { return streamsStarted() && visitorConnection(); }));
    // The facility's switch of the played stream gives the component a new one.
    ASSERT_TRUE(run(QStringLiteral("play-stream facility-2")));
    ASSERT_TRUE(wait(
        [&] { return component->remoteStreamName() == QStringLiteral("mp4:facility-2.f4v") && streamsStarted(); }));
    ASSERT_TRUE(wait([&] { return requests == 2; }));
    EXPECT_TRUE(logged(QStringLiteral("handleTolmakSetPlayStream(facility-2)")));
}

TEST_F(SimulatedFacilityVisit, ServerLoggingReachesTheFacilitysFileThroughTheRealLogTargetUntilShutdown)
{
    log::CustomTarget target(rt);
    TeeTarget tee(target, logs.target);
    app.target = &target;
    logs.facade.setTarget(&tee);
    startVisit();
    const QString file = dir.filePath(QStringLiteral("messages.log"));
    ASSERT_TRUE(run(QStringLiteral("logging DEBUG")));
    ASSERT_TRUE(wait([&] { return readAll(file).contains(QStringLiteral("user agent=")); }));
    component->setPipPosition(2);
    ASSERT_TRUE(wait([&] { return readAll(file).contains(QStringLiteral("[DEBUG] setPipPosition position=2")); }))
        << readAll(file).toStdString();
    EXPECT_TRUE(readAll(file).startsWith(QStringLiteral("[INFO] user agent=KivoraVideo 1.0.0 in Qt LNX 6.4.2\n")))
        << readAll(file).toStdString();
    ASSERT_TRUE(run(QStringLiteral("logging INFO")));
    ASSERT_TRUE(wait([&] { return readAll(file).count(QStringLiteral("user agent=")) == 2; }));
    component->setPipPosition(3);
    component->setMaxBandwidth(0);
    ASSERT_TRUE(wait([&] { return readAll(file).count(QStringLiteral("applyBandwidthCaps: total max=0Bps")) == 1; }));
    EXPECT_FALSE(readAll(file).contains(QStringLiteral("setPipPosition position=3")));

    ASSERT_TRUE(run(QStringLiteral("logging DEBUG")));
    ASSERT_TRUE(wait([&] { return readAll(file).count(QStringLiteral("user agent=")) == 3; }));
    component->shutdown();
    ASSERT_TRUE(wait([&] { return site->server().visitors().empty(); }));
    const QString atShutdown = readAll(file);
    component->setPipPosition(4);
    component->setMaxBandwidth(0);
    rt.advance(5000);
    // A later visit's call shows the facility still reads; the file has not grown.
    startVisit();
    ASSERT_TRUE(run(QStringLiteral("checkin")));
    ASSERT_TRUE(wait([&] { return events->count(CheckedInEvent::name) == 1; }));
    EXPECT_EQ(readAll(file), atShutdown);
    EXPECT_FALSE(atShutdown.contains(QStringLiteral("setPipPosition position=4")));
}

// On real time: the facility stops reading the visitor's connection, so its
// sends really stall behind TCP.
class RealTimeFacilityVisit : private RealTimeBase, public FacilityVisit {
protected:
    RealTimeFacilityVisit() : FacilityVisit(*rtReal.runtime) { area.setSize(QSizeF(1000, 600)); }
};

TEST_F(RealTimeFacilityVisit, AConnectionTheFacilityStopsReadingIsJudgedWithoutVideoPingedAndRebuiltAfter2000Ms)
{
    startVisit();
    rtmp::ServerConnection* first = visitorConnection();
    // The bandwidth test that follows the connection is over: the stall is
    // the monitor's to notice, not the tester's.
    ASSERT_TRUE(wait([&] { return bandwidthTestOver(); }));
    ASSERT_TRUE(run(QStringLiteral("read off")));
    // The monitor judges every 5 s after its first 15 s; the stalled sends leave no outgoing video.
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("No outgoing video; republishing.")); }, 90'000))
        << logs.target.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(events->count(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT), 1);
    EXPECT_TRUE(logged(QStringLiteral("Pinging server")));
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("Ping timed out")); }, 30'000));
    ASSERT_TRUE(logged(QStringLiteral("Connection lost")));
    // Both streams back under the same names, on a new connection, after the wait.
    ASSERT_TRUE(wait([&] { return visitorConnection() && visitorConnection() != first && streamsStarted(); }))
        << outText.toStdString();
    const auto at = [&](const QString& line) {
        for (qsizetype i = logs.target.lines.size() - 1; i >= 0; --i)
            if (logs.target.lines[i] == line)
                return logs.target.records[i].time;
        return QDateTime();
    };
    const QDateTime lost = at(QStringLiteral("Connection lost"));
    const QStringList connects = logs.target.lines.filter(QStringLiteral("Connection: NetConnection.Connect.Success"));
    const QDateTime reconnected = at(connects.last());
    ASSERT_TRUE(lost.isValid() && reconnected.isValid());
    EXPECT_GE(lost.msecsTo(reconnected), VideoComponent::RECONNECT_DELAY_MS);
    EXPECT_EQ(component->publishStreamName(), WIRE_PUBLISH);
    EXPECT_EQ(component->remoteStreamName(), WIRE_PLAY);
    EXPECT_EQ(events->count(InternalErrorEvent::name), 0);
}

// Reading the visitor at a limited rate: the other party, which gets the
// visitor's pictures late, reports loss and the adapter lowers the camera
// for it; the visitor's own send queue drops late video, which the monitor
// measures as publish loss, and then lowers or, when not a byte of video
// left in the last second, republishes.
TEST_F(RealTimeFacilityVisit, ReadingAtALimitedRateBringsLossReportsFromBothSides)
{
    startVisit();
    ASSERT_TRUE(wait([&] { return bandwidthTestOver(); }));
    std::vector<std::pair<bool, QDateTime>> lowerings;
    QObject::connect(component->bitrateAdapter(), &BitrateAdapter::bitrateUpdateNeeded,
                     [&](const BitrateUpdateNeededEvent& e) {
                         lowerings.emplace_back(e.internalSource(), QDateTime::currentDateTime());
                     });
    const auto lastTime = [&](const QString& line) {
        for (qsizetype i = logs.target.lines.size() - 1; i >= 0; --i)
            if (logs.target.lines[i] == line)
                return logs.target.records[i].time;
        return QDateTime();
    };
    const QDateTime started = lastTime(QStringLiteral("startMonitoringQuality"));
    ASSERT_TRUE(started.isValid());
    const int cameraBefore = component->camera()->bandwidth();
    ASSERT_TRUE(run(QStringLiteral("read 8000")));

    // The other party's report, about the stream this client publishes.
    ASSERT_TRUE(waitFor([&] { return !lowerings.empty(); }, 60'000));
    EXPECT_FALSE(lowerings.front().first);
    EXPECT_GE(started.msecsTo(lowerings.front().second), BitrateAdapter::DOWNSCALE_TIMEOUT);
    EXPECT_FALSE(logs.target.lines.filter(QStringLiteral("remote stream reports loss of")).isEmpty());
    EXPECT_NE(component->camera()->bandwidth(), cameraBefore);

    // The send queue's drops in the monitor's statistics, and what the judgement made of them.
    static const QRegularExpression lossy(QStringLiteral(R"(^out\t[^\t]+\t(\d+(?:\.\d+)?)%)"));
    const auto sawOwnLoss = [&] {
        for (const QString& line : logs.target.lines) {
            const auto m = lossy.match(line);
            if (m.hasMatch() && m.captured(1).toDouble() > QualityMonitor::VIDEO_LOSS_RATE_THRESHOLD * 100)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(sawOwnLoss, 90'000))
        << logs.target.lines.filter(QStringLiteral("out\t")).join(QLatin1Char('\n')).toStdString();
    const auto isOwnReport = [](const QString& line) {
        return line.startsWith(QStringLiteral("publish stream reports loss of "));
    };
    const auto ownReport =
        std::find_if(logs.target.lines.cbegin(), logs.target.lines.cend(), isOwnReport) - logs.target.lines.cbegin();
    ASSERT_LT(ownReport, logs.target.lines.size());
    // The adapter answers the own loss: it lowers, or it is still within 10 s
    // of the other party's lowering and says so; with not a byte of video
    // left, the component republishes instead. Which one depends on how the
    // two reports fall on this machine's timing.
    const auto answered = [&] {
        if (std::any_of(lowerings.begin(), lowerings.end(), [](const auto& l) { return l.first; }))
            return QStringLiteral("lowered");
        if (logged(QStringLiteral("No outgoing video; republishing.")))
            return QStringLiteral("as no video");
        // The adapter's answer follows its report at once: "resetUpscaling", then the guard's line.
        const QStringList& lines = logs.target.lines;
        for (qsizetype i = ownReport; i < lines.size(); ++i)
            if (isOwnReport(lines[i]))
                for (qsizetype j = i + 1; j < std::min(lines.size(), i + 4); ++j)
                    if (lines[j].startsWith(QStringLiteral("downscale timeout remaining: ")))
                        return QStringLiteral("within the other party's lowering's 10 s");
        return QString();
    };
    ASSERT_TRUE(waitFor([&] { return !answered().isEmpty(); }, 30'000))
        << logs.target.lines.join(QLatin1Char('\n')).toStdString();
    std::cout << "the other party's report lowered the camera " << started.msecsTo(lowerings.front().second)
              << " ms after monitoring started; the own send queue's loss was judged " << answered().toStdString()
              << std::endl;
}

// With no one watching the visitor (the other party stops playing it, so no
// report comes from that side), the loss of the visitor's own send queue is
// the only one: the adapter lowers on an internal source, at the first
// judgement that reports a loss of 10 % or more. On loopback a read-limited connection's
// window reopens in 64 KiB segments, so a whole second can pass without a
// byte of video; that judgement is "no outgoing video" and republishes
// instead, which the test accepts as the other answer to the same loss.
TEST_F(RealTimeFacilityVisit, UnwatchedTheOwnSendQueuesLossLowersTheCameraOrRepublishes)
{
    startVisit();
    ASSERT_TRUE(wait([&] { return bandwidthTestOver(); }));
    ASSERT_NE(site->otherParty()->playedStream(), nullptr);
    site->otherParty()->playedStream()->close();
    struct Lowering {
        bool internal;
        double bitrate;
        QDateTime at;
    };
    std::vector<Lowering> lowerings;
    // Only lowerings: a quiet interval's raising may come too, before or
    // after a republish.
    QObject::connect(component->bitrateAdapter(), &BitrateAdapter::decided, [&](const BitrateAdapter::Decision& d) {
        if (d.action == BitrateAdapter::Decision::Action::Downscale)
            lowerings.push_back({d.internalSource, double(d.bitrate), QDateTime::currentDateTime()});
    });
    const auto monitoring = logs.target.lines.lastIndexOf(QStringLiteral("startMonitoringQuality"));
    ASSERT_GE(monitoring, 0);
    const QDateTime started = logs.target.records[monitoring].time;
    // Under what the visitor sends (what the encoder makes of the synthetic
    // pictures depends on the machine), with room for the sound.
    const double videoRate = component->publishStream()->videoBytesPerSecond();
    ASSERT_GT(videoRate, 0);
    ASSERT_TRUE(run(QStringLiteral("read %1").arg(std::min(60'000, qRound(videoRate / 2) + 4000))));

    const QStringList& lines = logs.target.lines;
    // A report below the adapter's threshold only restarts its upscale wait;
    // the first that reaches it is the one answered.
    const auto firstReport = [&] {
        static const QRegularExpression report(QStringLiteral(R"(^publish stream reports loss of ([\d.]+)%$)"));
        return std::find_if(lines.cbegin(), lines.cend(), [](const QString& l) {
            const auto m = report.match(l);
            return m.hasMatch() && m.captured(1).toDouble() / 100 >= BitrateAdapter::VIDEO_LOSS_RATE_THRESHOLD;
        });
    };
    const QString noVideo = QStringLiteral("No outgoing video; republishing.");
    ASSERT_TRUE(waitFor([&] { return !lowerings.empty() || logged(noVideo); }, 90'000))
        << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(firstReport(), lines.cend());
    EXPECT_TRUE(lines.filter(QStringLiteral("remote stream reports loss of")).isEmpty());
    EXPECT_TRUE(std::none_of(lowerings.begin(), lowerings.end(), [](const Lowering& l) { return !l.internal; }));
    // Not before the first judgement, which follows two waiting ticks (Qt's
    // coarse timers may fire up to 5 % early).
    const int firstJudgement = (QualityMonitor::NOTIFY_TIMER_MIN + 1) * QualityMonitor::NOTIFY_INTERVAL;
    if (lowerings.empty()) {
        EXPECT_EQ(*firstReport(), QStringLiteral("publish stream reports loss of 100%"));
        std::cout << "the own loss was judged as no outgoing video" << std::endl;
        return;
    }
    // The report is followed at once by "downscaling by L% from BBps", and
    // the camera gets B less L %.
    static const QRegularExpression downscaling(QStringLiteral(R"(^downscaling by ([\d.]+)% from (\d+)Bps$)"));
    QRegularExpressionMatch m;
    for (auto l = firstReport() + 1; l != lines.cend() && l <= firstReport() + 3 && !m.hasMatch(); ++l)
        m = downscaling.match(*l);
    ASSERT_TRUE(m.hasMatch())
        << QStringList(firstReport(), std::min(firstReport() + 4, lines.cend())).join(QLatin1Char('\n')).toStdString();
    const double from = m.captured(2).toDouble();
    EXPECT_NEAR(lowerings.front().bitrate, from * (1 - m.captured(1).toDouble() / 100), from * 0.01);
    EXPECT_LT(lowerings.front().bitrate, from);
    const qint64 after = started.msecsTo(lowerings.front().at);
    EXPECT_GE(after, firstJudgement * 95 / 100);
    std::cout << "the own loss lowered the camera from " << from << " to " << qRound(lowerings.front().bitrate)
              << " B/s, " << after << " ms after monitoring started" << std::endl;
}

// The facility as the program, killed under a running visit.
class KilledFacility : public ComponentTest {};

TEST_F(KilledFacility, TheClosedConnectionEndsTheVisitWithAnInternalError)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QTemporaryDir work;
    program.setWorkingDirectory(work.path());
    program.start(QStringLiteral(KIVORA_FACILITY_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-stdin")});
    ASSERT_TRUE(program.waitForStarted());
    QString url;
    ASSERT_TRUE(wait([&] {
        static const QRegularExpression line(QStringLiteral("visit url (\\S+)"));
        const auto m = line.match(QString::fromUtf8(program.peek(64 * 1024)));
        if (m.hasMatch())
            url = m.captured(1);
        return !url.isEmpty() &&
               QString::fromUtf8(program.peek(64 * 1024)).contains(QStringLiteral("other party playing"));
    }));
    VisitSettings settings = visit();
    settings.url = url;
    settings.publishName = VISITOR_NAME;
    settings.playName = FACILITY_NAME;
    component->startup(settings.parameters());
    ASSERT_TRUE(waitStreamsStarted());
    program.kill();
    ASSERT_TRUE(program.waitForFinished());
    ASSERT_TRUE(wait([&] { return !events->visitEvents().isEmpty(); }));
    EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
    EXPECT_EQ(logs.target.lines.filter(QStringLiteral("Connection: NetConnection.Connect.Closed: ")).size(), 1);
    EXPECT_EQ(component->connection(), nullptr);
    EXPECT_EQ(component->remoteVideo(), nullptr);
}
