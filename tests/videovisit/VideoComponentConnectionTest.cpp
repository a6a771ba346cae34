// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's connection: start-up in its order, the connection
// status table, the server's calls, server logging through the real log
// target's function log, bad input from the server, the call paths of
// shutdown and start-up, and reconnection after a loss. Real RTMP through
// our server role on loopback; the component's timers on simulated time.

#include "ComponentFixture.h"
#include "ConnectGate.h"

#include "log/MessageFormat.h"
#include "log/OutsideTextBudget.h"
#include "support/TextFile.h"

#include <QFileInfo>

#include "platform/media/Camera.h"
#include "platform/media/SoundOutput.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// The index of each line in lines, -1 where it is missing.
std::vector<qsizetype> positions(const QStringList& lines, const QStringList& wanted)
{
    // The search finds the first exact match, so a line that was logged twice counts by its first
    // place. The result has one entry for each wanted line, in the same order as the wanted list.
    std::vector<qsizetype> out;
    for (const QString& w : wanted)
        out.push_back(lines.indexOf(w));
    return out;
}

} // namespace

TEST_F(ComponentTest, StartupSetsUpInOrderThenConnectsPublishesAndPlaysUnderTheMappedNames)
{
    startOtherParty();
    const VisitSettings settings = visit();
    component->startup(settings.parameters());
    EXPECT_EQ(app.viewEnters, 1);
    // Everything up to the setters runs inside startup, before the server can answer.
    const QStringList lines = logs.linesOf(QStringLiteral("VideoComponent"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("startup"));
    // The camera, its resolution and the bandwidth caps come before the connection, and the
    // setters follow it. The line with the url still shows the names as given, visitor_42 and
    // other_42; the mapped ones are checked further down. A volume of 80 without boost gives a
    // gain of 40, half of it, and index 3 is the CIF row, 352x288.
    const QStringList order{
        QStringLiteral("startup"),
        QStringLiteral("using camera 0: Front"),
        QStringLiteral("using resolution 352x288 @ 30fps"),
        QStringLiteral("enhancedMicrophone is not null"),
        QStringLiteral("applyBandwidthCaps: total max=0Bps"),
        QStringLiteral("url=%1 publish=visitor_42, play=other_42").arg(facility.url()),
        QStringLiteral("setMicrophoneVolume volume=80 boost=0 => gain=40"),
        QStringLiteral("setMicrophoneAudioQuality quality=6"),
        QStringLiteral("setSpeakerVolume volume=100 panning=0"),
        QStringLiteral("setMicrophoneEchoSuppression enable=false"),
        QStringLiteral("setCameraMaxFps maxFps=15"),
        QStringLiteral("setCameraVideoQuality=85"),
        QStringLiteral("setMaxBandwidth maxBytesPerSec=0"),
        QStringLiteral("setCameraResolution resolutionIndex=3 => \"CIF\""),
        QStringLiteral("setPipPosition position=1"),
    };
    const auto at = positions(lines, order);
    for (std::size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(order[static_cast<qsizetype>(i)].toStdString());
        // A line that was not found has position -1. This is checked first and is fatal, so that
        // an absent line is reported as such and not as a wrong order.
        ASSERT_GE(at[i], 0);
        if (i > 0) {
            // Only the relative order is fixed. Other lines may stand between two of these without
            // failing the test.
            EXPECT_GT(at[i], at[i - 1]);
        }
    }
    // The index of the chosen camera is written to the store as text, which lets a later start
    // find it again.
    EXPECT_EQ(rt.store().value(VideoComponent::CAMERA_INDEX_KEY), QStringLiteral("0"));
    ASSERT_EQ(events->pipPositions.size(), 1u);
    EXPECT_EQ(events->pipPositions.back(), 1);
    // The event already carries the camera that the component uses, so the self view can be shown
    // before any connection exists.
    EXPECT_EQ(events->pipCameras.back(), component->camera());

    // From here on real network traffic is involved, so results are waited for. Moving the
    // simulated clock would only drive the component's timers, not the sockets.
    ASSERT_TRUE(waitStreamsStarted());
    EXPECT_TRUE(logged(QStringLiteral("Connection: NetConnection.Connect.Success: Connection succeeded.")));
    EXPECT_EQ(component->publishStreamName(), MAPPED_PUBLISH_NAME);
    EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
    // Fatal, because the next checks call through the server's side of the connection.
    ASSERT_NE(visitor(), nullptr);
    EXPECT_TRUE(visitor()->publishingStream(MAPPED_PUBLISH_NAME));
    EXPECT_TRUE(visitor()->playingStream(MAPPED_PLAY_NAME));
    EXPECT_NE(component->qualityMonitor(), nullptr);
    EXPECT_NE(component->bitrateAdapter(), nullptr);
    EXPECT_NE(component->bandwidthTester(), nullptr);
    // Quality monitoring starts at the connection and again at the play start.
    EXPECT_TRUE(wait([&] { return facility.bandwidthChecks == 2; }));
    // The log is written on this side and can be counted directly, while the two checks above had
    // to travel to the server first.
    EXPECT_EQ(logs.count(QStringLiteral("startMonitoringQuality")), 2);
    // No events beyond the self view's.
    EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ComponentTest, AUrlTheRtmpLayerRefusesIsLoggedWithItsReasonAndEndsTheVisitWithAnInternalError)
{
    struct Case {
        std::optional<QString> url; // none: the visit carries no address at all
    };
    std::vector<VideoComponent::Failure> failures;
    QObject::connect(component.get(), &VideoComponent::failed,
                     [&](VideoComponent::Failure kind) { failures.push_back(kind); });
    // Shut down, server logging included, before the event is raised.
    bool shutDownAtEvent = false;
    QObject::connect(component.get(), &VisitMedia::internalErrorEvent, [&] {
        shutDownAtEvent = !component->connection() && logged(QStringLiteral("shutdown")) && !app.loggingCalls.empty() &&
                          app.loggingCalls.back().threshold == log::LogThreshold::None;
    });
    const Case cases[] = {{std::nullopt},
                          {QString()},
                          {QStringLiteral("http://127.0.0.1/visit")},
                          {QStringLiteral("rtmp://")},
                          {QStringLiteral("rtmp://%s%n:99999999/..")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or(QStringLiteral("(none)")).toStdString());
        logs.clear();
        failures.clear();
        events->clear();
        app.loggingCalls.clear();
        shutDownAtEvent = false;
        VisitSettings settings = visit();
        settings.url = c.url;
        component->startup(settings.parameters());
        ASSERT_EQ(failures, std::vector<VideoComponent::Failure>{VideoComponent::Failure::UrlRefused});
        const auto error = std::find_if(logs.target.records.begin(), logs.target.records.end(),
                                        [](const log::LogRecord& r) { return r.level == log::LogLevel::Error; });
        ASSERT_NE(error, logs.target.records.end());
        const QString line = logs.target.lines.at(error - logs.target.records.begin());
        EXPECT_TRUE(
            line.startsWith(QStringLiteral("UrlRefused cannot connect to \"%1\": ").arg(c.url.value_or(QString()))))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("\nVideoComponent.connectToServer")));
        // The reason is the RTMP layer's, not an empty text.
        EXPECT_GT(line.section(QStringLiteral(": "), 1).section(QLatin1Char('\n'), 0, 0).size(), 0);
        EXPECT_EQ(component->connection(), nullptr);
        // The visitor hears of it: the controller's error popup, whose button exits.
        EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
        EXPECT_TRUE(shutDownAtEvent);
        // The rest of start-up still ran: the settings are the visit's.
        EXPECT_TRUE(logged(QStringLiteral("setPipPosition position=1")));
    }
    // Nothing comes later.
    events->clear();
    rt.advance(5000);
    EXPECT_TRUE(events->visitEvents().isEmpty());
}

// Each connection status, from the server's "onTolmakStatus", and what follows it.
struct StatusCase {
    const char* code;
    const char* event; // null: none, and the visit goes on
};

// Every status code runs as a test of its own with a fresh visit. They could not share one, since
// a fatal code takes the connection and both streams down.
class ConnectionStatusTable : public ComponentTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ConnectionStatusTable, LogsTheStatusThenShutsDownBeforeTheEventOrGoesOn)
{
    startOtherParty();
    startVisit();
    const QString code = QString::fromLatin1(GetParam().code);
    const bool fatal = GetParam().event != nullptr;
    // Shutdown completes before the event is raised.
    bool shutDownAtEvent = false;
    auto check = [&] {
        shutDownAtEvent = !component->connection() && !component->publishStream() && !component->remoteStream();
    };
    QObject::connect(component.get(), &VisitMedia::internalErrorEvent, check);
    QObject::connect(component.get(), &VisitMedia::visitEndedEvent, check);
    app.loggingCalls.clear();

    // A fatal status ends the connection inside the call: no answer comes.
    ASSERT_TRUE(sendCall(ServerCalls::ON_STATUS, {statusRecord(code, QStringLiteral("said the server"))},
                         QStringLiteral("Connection: %1: said the server").arg(code)));
    if (!fatal) {
        EXPECT_TRUE(events->visitEvents().isEmpty());
        EXPECT_NE(component->connection(), nullptr);
        EXPECT_TRUE(component->connection()->isConnected());
        EXPECT_NE(component->publishStream(), nullptr);
        EXPECT_NE(component->remoteStream(), nullptr);
        EXPECT_FALSE(logged(QStringLiteral("shutdown")));
        return;
    }
    EXPECT_EQ(events->visitEvents(), QStringList{QString::fromLatin1(GetParam().event)});
    EXPECT_TRUE(shutDownAtEvent);
    EXPECT_TRUE(logged(QStringLiteral("shutdown")));
    EXPECT_EQ(component->qualityMonitor(), nullptr);
    // Server logging ends with the shutdown.
    ASSERT_FALSE(app.loggingCalls.empty());
    EXPECT_EQ(app.loggingCalls.back().threshold, log::LogThreshold::None);
    EXPECT_FALSE(app.loggingCalls.back().hasReceiver);
    // The server sees the visitor go.
    EXPECT_TRUE(wait([&] { return visitor() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Codes, ConnectionStatusTable,
                         ::testing::Values(StatusCase{"NetConnection.Connect.Closed", "internalErrorEvent"},
                                           StatusCase{"NetConnection.Connect.Rejected", "internalErrorEvent"},
                                           StatusCase{"NetConnection.Connect.InvalidApp", "internalErrorEvent"},
                                           StatusCase{"NetConnection.Connect.Failed", "internalErrorEvent"},
                                           StatusCase{"Tolmak.Connect.Rejected", "internalErrorEvent"},
                                           StatusCase{"Tolmak.Connect.ClosedByServer", "visitEndedEvent"},
                                           StatusCase{"Tolmak.Connect.SomethingInvented", nullptr},
                                           StatusCase{"NetConnection.Connect.NetworkChange", nullptr}));

TEST_F(ComponentTest, TheConnectionEndingUnderTheClientIsFatalAndAServerThatRefusesEndsTheVisitWithAnError)
{
    startOtherParty();
    startVisit();
    // The server drops the connection: the RTMP client reports it closed.
    visitor()->close();
    // The close has to cross a real socket, so the event cannot be expected right after the call
    // above.
    ASSERT_TRUE(wait([&] { return !events->visitEvents().isEmpty(); }));
    EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
    // One line and no more: the shutdown that follows the loss must not log a second closing of
    // the same connection.
    EXPECT_EQ(logs.target.lines.filter(QStringLiteral("Connection: NetConnection.Connect.Closed: ")).size(), 1);
    EXPECT_EQ(component->connection(), nullptr);

    // Nobody listens where the visit says: the connect fails, and that is fatal too.
    events->clear();
    VisitSettings settings = visit();
    settings.url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(kivora::testing::freeLoopbackPort());
    // The component is started again straight after its fatal end, without a call to shutdown() in
    // between. The end itself must have left it ready for a new visit.
    component->startup(settings.parameters());
    ASSERT_TRUE(wait([&] { return !events->visitEvents().isEmpty(); }));
    EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
    EXPECT_EQ(component->connection(), nullptr);
}

TEST_F(ComponentTest, ServerCallsReachTheStreamsTheyName)
{
    startOtherParty();
    startVisit();

    // The played stream's status only under the remembered name, exactly.
    for (const QString& name : {QStringLiteral("MP4:other_42.f4v"), QStringLiteral("other_42"), QString()}) {
        // Three near misses are sent: the right name in another case, the name before mapping, and
        // an empty text. The record itself is valid and would check the visitor in, so only the
        // name can hold it back.
        ASSERT_TRUE(callComponent(ServerCalls::ON_PLAYBACK_STREAM_STATUS,
                                  {rtmp::AmfValue::string(name), statusRecord(QStringLiteral("Tolmak.Publish.Notify"),
                                                                              QStringLiteral("CheckIn.Yes"))}));
    }
    // Each call above has returned with its answer, so the component has already dealt with it and
    // an empty list is a real result, not an early look.
    EXPECT_TRUE(events->visitEvents().isEmpty());
    // The same record under the remembered name raises the event, which shows that the name made
    // the difference.
    ASSERT_TRUE(callComponent(ServerCalls::ON_PLAYBACK_STREAM_STATUS,
                              {rtmp::AmfValue::string(MAPPED_PLAY_NAME),
                               statusRecord(QStringLiteral("Tolmak.Publish.Notify"), QStringLiteral("CheckIn.Yes"))}));
    EXPECT_EQ(events->visitEvents(), QStringList{CheckedInEvent::name});

    // The published stream's status.
    ASSERT_TRUE(callComponent(ServerCalls::ON_PUBLISH_STREAM_STATUS,
                              {statusRecord(QStringLiteral("Tolmak.Publish.Notify"), QStringLiteral("SUSPEND"))}));
    // Only the last entry is read, because the check-in event from before is still in the list.
    EXPECT_EQ(events->visitEvents().last(), SuspendEvent::name);
    EXPECT_TRUE(logged(QStringLiteral("Stream: Tolmak.Publish.Notify: SUSPEND")));

    // Switching the played stream.
    rtmp::Stream* before = component->remoteStream();
    // The server sends the bare name. It goes through the same mapping as at the start, so "third"
    // is remembered and played as "mp4:third.f4v".
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_PLAY_STREAM, {rtmp::AmfValue::string(QStringLiteral("third"))}));
    EXPECT_TRUE(logged(QStringLiteral("handleTolmakSetPlayStream(third)")));
    EXPECT_NE(component->remoteStream(), before);
    EXPECT_EQ(component->remoteStreamName(), QStringLiteral("mp4:third.f4v"));
    EXPECT_TRUE(wait([&] { return visitor()->playingStream(QStringLiteral("mp4:third.f4v")).has_value(); }));
    // Checked after the new name is playing, when the server must have let go of the old one.
    // Otherwise the visitor would receive two streams at once.
    EXPECT_FALSE(visitor()->playingStream(MAPPED_PLAY_NAME));
}

TEST_F(ComponentTest, BandwidthCheckCallsAnswerZeroAndStartTheTesterWhenTheyCarryFigures)
{
    startOtherParty();
    startVisit();
    // The server's own bandwidth check is answered with 0, whatever it carries.
    for (const rtmp::AmfValues& arguments :
         {rtmp::AmfValues{}, rtmp::AmfValues{rtmp::AmfValue::string(QStringLiteral("x"))},
          rtmp::AmfValues{rtmp::AmfValue::number(1), rtmp::AmfValue::object()}}) {
        const auto answer = callComponent(ServerCalls::ON_BW_CHECK, arguments);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isNumber());
        EXPECT_EQ(answer->toNumber(), 0);
    }

    struct Case {
        const char* label;
        rtmp::AmfValues arguments;
        const char* line; // null: nothing happens
    };
    const Case cases[] = {
        {"no argument", {}, nullptr},
        {"the downstream figure only", {rtmp::AmfValue::number(1000)}, "FMS: down=1000Kbps latency=undefinedms"},
        {"four figures",
         {rtmp::AmfValue::number(812.5), rtmp::AmfValue::number(2), rtmp::AmfValue::number(3),
          rtmp::AmfValue::number(25)},
         "FMS: down=812.5Kbps latency=25ms"},
        {"texts and a null",
         {rtmp::AmfValue::string(QStringLiteral("fast")), rtmp::AmfValue(), rtmp::AmfValue(), rtmp::AmfValue::null()},
         "FMS: down=fastKbps latency=nullms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each on a visit of its own, whose tester has not run yet.
        component->shutdown();
        startVisit();
        ASSERT_FALSE(component->bandwidthTester()->running());
        logs.clear();
        const int before = facility.contract.calls(BandwidthTester::OUT_CMD);
        ASSERT_TRUE(callComponent(ServerCalls::ON_BW_DONE, c.arguments));
        const QStringList fms = logs.target.lines.filter(QStringLiteral("FMS: "));
        if (c.line == nullptr) {
            EXPECT_TRUE(fms.isEmpty());
            EXPECT_FALSE(component->bandwidthTester()->running());
            continue;
        }
        EXPECT_EQ(fms, QStringList{QString::fromLatin1(c.line)});
        EXPECT_TRUE(component->bandwidthTester()->running());
        EXPECT_TRUE(wait([&] { return facility.contract.calls(BandwidthTester::OUT_CMD) > before; }));
    }
}

// Server logging through the real log target: the function log's receiver
// sends each line to the server as "logMessage" while connected.
class ServerLogging : public ComponentTest {
protected:
    // The application gets the real target, and the log goes through the tee, which feeds both
    // that target and the capture. Lines can so be checked on the server and locally in the same
    // test.
    ServerLogging()
    {
        app.target = &target;
        logs.facade.setTarget(&tee);
    }
    // The members of this class are destroyed before those of the base fixture. The other party
    // and the component are therefore dropped by hand while the target still exists, and the
    // pointers to the target and the tee are cleared afterwards, so the base is not left with
    // addresses of destroyed objects.
    ~ServerLogging() override
    {
        // The component ends server logging on the target as it goes.
        other.reset();
        component.reset();
        app.target = nullptr;
        logs.facade.setTarget(nullptr);
    }
    QStringList received() const { return facility.contract.logMessages(); }

    log::CustomTarget target{rt};
    // Declared after the target because it is built on it.
    TeeTarget tee{target, logs.target};
};

TEST_F(ServerLogging, DebugForwardsEveryTaggedLineAfterTheUserAgentInfoOnlyItsLevelAndAnyOtherTextNone)
{
    startOtherParty();
    startVisit();
    EXPECT_TRUE(received().isEmpty());

    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::string(QStringLiteral("DEBUG"))}));
    const QString userAgent = QStringLiteral("[INFO] user agent=KivoraVideo 1.0.0 in Qt LNX 6.4.2");
    ASSERT_TRUE(wait([&] { return !received().isEmpty(); }));
    EXPECT_EQ(received().first(), userAgent);
    EXPECT_TRUE(logged(QStringLiteral("onTolmakSetServerLogging called with DEBUG")));
    // A debug line of the component, and one of another tagged class, reach the server.
    component->setPipPosition(2);
    rt.advance(BandwidthTester::DEFAULT_TEST_TIME); // any test under way ends
    component->bandwidthTester()->start();
    ASSERT_TRUE(wait([&] { return received().contains(QStringLiteral("[DEBUG] setPipPosition position=2")); }));
    ASSERT_TRUE(
        wait([&] { return received().contains(QStringLiteral("[DEBUG] testing bandwidth to server (2000ms)")); }));
    // The file log has every line too.
    EXPECT_FALSE(target.currentFilePath().isEmpty());

    // INFO: info lines still go, debug lines no longer.
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::string(QStringLiteral("INFO"))}));
    ASSERT_TRUE(wait([&] { return received().count(userAgent) == 2; }));
    const qsizetype afterInfo = received().size();
    component->setPipPosition(3);
    component->setMaxBandwidth(0); // an info line "applyBandwidthCaps: total max=0Bps"
    ASSERT_TRUE(wait([&] { return received().contains(QStringLiteral("[INFO] applyBandwidthCaps: total max=0Bps")); }));
    EXPECT_FALSE(received().mid(afterInfo).contains(QStringLiteral("[DEBUG] setPipPosition position=3")));
    EXPECT_TRUE(received().mid(afterInfo).filter(QStringLiteral("[DEBUG]")).isEmpty());

    // Levels are compared with case: "debug" turns forwarding off.
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::string(QStringLiteral("debug"))}));
    const qsizetype afterOff = received().size();
    component->setMaxBandwidth(0);
    component->setPipPosition(4);
    // What the server got by now is all it gets: a later call proves the connection still carries calls.
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_CHECK, {}));
    EXPECT_EQ(received().size(), afterOff);
}

// What a server sends is placed in lines capped at MAX_VALUE_BYTES, and a
// flood of it is left out past the outside-text budget, in the file and
// towards the server alike; the commands themselves are all acted on.
TEST_F(ServerLogging, AHugeMessageAndAFloodOfStatusesStayBoundedInTheFileAndTowardsTheServer)
{
    startOtherParty();
    startVisit();
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::string(QStringLiteral("DEBUG"))}));
    ASSERT_TRUE(wait([&] { return !received().isEmpty(); }));
    const QString path = target.currentFilePath();
    ASSERT_FALSE(path.isEmpty());
    const qint64 before = QFileInfo(path).size();
    rtmp::ServerConnection* server = visitor();
    const auto published = server->publishingStream(component->publishStreamName().value_or(QString()));
    ASSERT_TRUE(published);
    const QString notify = QStringLiteral("Tolmak.Publish.Notify");

    const QString huge(1024 * 1024, u'h');
    server->sendStatus(*published, {notify, huge, QStringLiteral("status")});
    ASSERT_TRUE(wait([&] { return events->messages.contains(huge); }));
    const QString forwarded = QStringLiteral("[INFO] Stream: Tolmak.Publish.Notify: ") + log::capValue(huge);
    ASSERT_TRUE(wait([&] { return received().contains(forwarded); }));
    EXPECT_TRUE(forwarded.endsWith(QStringLiteral("\u2026 (1048576 bytes, 1044480 left out)")));
    EXPECT_LT(QFileInfo(path).size() - before, 2 * log::MAX_VALUE_BYTES);

    const int flood = 500;
    for (int i = 0; i < flood; ++i)
        server->sendStatus(*published, {notify, QStringLiteral("flood %1").arg(i), QStringLiteral("status")});
    ASSERT_TRUE(wait([&] { return events->messages.contains(QStringLiteral("flood %1").arg(flood - 1)); }));
    const qsizetype written =
        kivora::test::readTextFile(path).count(QStringLiteral("Stream: Tolmak.Publish.Notify: flood "));
    EXPECT_GT(written, 0);
    EXPECT_LE(written, log::OutsideTextBudget::LINES_PER_WINDOW);
    // The server has heard no more than the file holds (it may still be hearing them).
    EXPECT_LE(received().filter(QStringLiteral("Stream: Tolmak.Publish.Notify: flood ")).size(), written);

    // Once the minute is over, the next line comes after the count of those left out.
    rt.advance(log::OutsideTextBudget::WINDOW_MS);
    component->setPipPosition(2);
    const QString text = kivora::test::readTextFile(path);
    const QString summary = QStringLiteral("[WARN] LogFacade: %1 lines with outside text (").arg(flood - written);
    EXPECT_TRUE(text.contains(summary)) << text.right(2000).toStdString();
    EXPECT_LT(text.indexOf(summary), text.lastIndexOf(QStringLiteral("setPipPosition position=2")));
}

TEST_F(ServerLogging, NoLineReachesTheServerAfterShutdownNorBeforeTheServerAsks)
{
    startOtherParty();
    startVisit();
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::string(QStringLiteral("DEBUG"))}));
    ASSERT_TRUE(wait([&] { return !received().isEmpty(); }));
    // Forwarding is shown to work first. Otherwise the silence after the shutdown would prove
    // nothing.
    component->setPipPosition(2);
    ASSERT_TRUE(wait([&] { return received().contains(QStringLiteral("[DEBUG] setPipPosition position=2")); }));

    component->shutdown();
    // What the server gets once the shutdown has reached it is all it gets.
    ASSERT_TRUE(wait([&] { return !visitor(); }));
    // Counted only once the server has seen the visitor go, since lines sent before the shutdown
    // may still have been on their way.
    const qsizetype atShutdown = received().size();
    // The setters are called on a component without a connection. They must cope with that, and
    // their lines must stay on this side.
    component->setPipPosition(5);
    component->setMaxBandwidth(0);
    rt.advance(10'000);
    // One connection remains, the other party's. 10 s of simulated time is well beyond the 2000 ms
    // reconnection wait, so a visitor that came back would make it two.
    ASSERT_TRUE(wait([&] { return facility.server.connections().size() == 1; }));
    EXPECT_EQ(received().size(), atShutdown);
    EXPECT_FALSE(received().contains(QStringLiteral("[DEBUG] setPipPosition position=5")));
    // The function log is off: threshold none, no receiver.
    EXPECT_EQ(target.minFunctionLevel(), log::LogThreshold::None);

    // A new visit forwards nothing until the server asks again.
    startVisit();
    component->setPipPosition(6);
    // A forwarded line would have left before the answer to this call, so after the answer the
    // count can be compared without further waiting.
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_CHECK, {}));
    EXPECT_EQ(received().size(), atShutdown);
}

// Calls from the server with arguments that cannot be read: each is logged
// and ignored, nothing crashes, and both streams run on.
TEST_F(ComponentTest, BadInputFromTheServerIsLoggedAndIgnored)
{
    startOtherParty();
    startVisit();
    rtmp::Stream* published = component->publishStream();
    rtmp::Stream* played = component->remoteStream();
    const auto record = [](std::initializer_list<std::pair<QString, rtmp::AmfValue>> properties) {
        return rtmp::amfObject(properties);
    };
    const auto text = [](const char* t) { return rtmp::AmfValue::string(QString::fromLatin1(t)); };
    struct Case {
        QString call;
        rtmp::AmfValues arguments;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {ServerCalls::ON_STATUS, {}, "1 arguments expected, 0 given"},
        {ServerCalls::ON_STATUS, {rtmp::AmfValue::number(5)}, "the status record is not an object"},
        {ServerCalls::ON_STATUS,
         {record({{QStringLiteral("description"), text("no code")}})},
         "the status record has no code"},
        {ServerCalls::ON_STATUS,
         {record({{QStringLiteral("code"), rtmp::AmfValue::number(1)}})},
         "the status record has no code"},
        {ServerCalls::ON_STATUS,
         {record({{QStringLiteral("code"), text("Tolmak.Connect.ClosedByServer")},
                  {QStringLiteral("description"), rtmp::AmfValue::number(3)}})},
         "the status record's description is not a text"},
        {ServerCalls::ON_PUBLISH_STREAM_STATUS, {rtmp::AmfValue::null()}, "the status record is not an object"},
        {ServerCalls::ON_PLAYBACK_STREAM_STATUS,
         {rtmp::AmfValue::number(42), statusRecord(QStringLiteral("NetStream.Play.Failed"))},
         "the stream name is not a text"},
        {ServerCalls::ON_PLAYBACK_STREAM_STATUS,
         {rtmp::AmfValue::string(MAPPED_PLAY_NAME)},
         "2 arguments expected, 1 given"},
        {ServerCalls::ON_SET_PLAY_STREAM, {rtmp::AmfValue::number(42)}, "the stream name is not a text"},
        {ServerCalls::ON_SET_PLAY_STREAM, {}, "1 arguments expected, 0 given"},
        {ServerCalls::ON_SET_SERVER_LOGGING, {rtmp::AmfValue::boolean(true)}, "the level is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.toStdString() + ": " + c.reason);
        ASSERT_TRUE(callComponent(c.call, c.arguments));
        EXPECT_TRUE(logged(QStringLiteral("%1 ignored: %2").arg(c.call, QString::fromLatin1(c.reason))));
    }
    // Codes nobody knows only log; a call nobody knows gets the RTMP layer's error answer.
    ASSERT_TRUE(
        callComponent(ServerCalls::ON_STATUS, {statusRecord(QStringLiteral("Tolmak.Invented"), QStringLiteral("?"))}));
    ASSERT_TRUE(
        callComponent(ServerCalls::ON_PUBLISH_STREAM_STATUS, {statusRecord(QStringLiteral("NetStream.Invented"))}));
    EXPECT_TRUE(logged(QStringLiteral("Connection: Tolmak.Invented: ?")));
    EXPECT_TRUE(logged(QStringLiteral("Stream: NetStream.Invented: ")));
    EXPECT_FALSE(callComponent(QStringLiteral("onSomethingElse"), {}));
    EXPECT_TRUE(lastCallRefused);

    EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(component->publishStream(), published);
    EXPECT_EQ(component->remoteStream(), played);
    EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
    EXPECT_TRUE(component->connection()->isConnected());
    EXPECT_TRUE(app.loggingCalls.empty());
    // The other party's messages are outside input too.
    other->send(VideoComponent::ON_RESOLUTION_CHANGED, {rtmp::AmfValue::string(QStringLiteral("wide"))});
    other->send(VideoComponent::ON_VIDEO_MUTED, {});
    ASSERT_TRUE(wait([&] { return logs.target.lines.filter(QStringLiteral("onVideoMuted ignored")).size() == 1; }));
    EXPECT_EQ(logs.target.lines.filter(QStringLiteral("onResolutionChanged ignored")).size(), 1);
    EXPECT_EQ(component->remoteStream(), played);
}

// --- Call paths --------------------------------------------------------------

class CallPaths;

// One sequence of calls on a running visit. It receives the fixture as an argument because a
// function in the table is no member of the test and cannot reach the fixture's protected parts.
struct CallPath {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::function<void(CallPaths&)> run;
};

// Each path starts from a fresh visit with the other party already there. The public functions
// only pass on what the base fixture keeps protected.
class CallPaths : public ComponentTest, public ::testing::WithParamInterface<CallPath> {
public:
    // Reach into the fixture for the path.
    VideoComponent& media() { return *component; }
    EventLog& eventLog() { return *events; }
    FakeApplication& application() { return app; }
    OtherParty& otherParty() { return *other; }
    bool visitStarted() { return waitStreamsStarted(); }
    bool send(const QString& name, const rtmp::AmfValues& arguments, const QString& line)
    {
        return sendCall(name, arguments, line);
    }
    VisitSettings settings() const { return visit(); }

protected:
    // Two cameras are set up for the path that switches between them. The other paths run with the
    // same devices and stay on the first one.
    CallPaths() : ComponentTest(QStringLiteral("camera:front,name=Front;camera:back,name=Back;microphone:speech")) {}
};

TEST_P(CallPaths, LeaveTheComponentSound)
{
    startOtherParty(true);
    startVisit();
    // A fatal assertion in a path leaves only that function, not this one. Nothing may therefore
    // follow here that depends on the path's success.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CallPaths,
    ::testing::Values(
        CallPath{"ShutdownTwiceInARow",
                 [](CallPaths& fx) {
                     fx.media().shutdown();
                     fx.media().shutdown();
                     EXPECT_EQ(fx.media().connection(), nullptr);
                     EXPECT_EQ(fx.media().publishStream(), nullptr);
                     EXPECT_EQ(fx.media().remoteStream(), nullptr);
                     EXPECT_EQ(fx.media().remoteVideo(), nullptr);
                     ASSERT_EQ(fx.application().loggingCalls.size(), 2u);
                     EXPECT_TRUE(fx.eventLog().visitEvents().isEmpty());
                     // The names survive, for a start-up to come.
                     EXPECT_EQ(fx.media().publishStreamName(), MAPPED_PUBLISH_NAME);
                 }},
        CallPath{"ShutdownFromInsideTheVisitEndedEventOfItsOwnShutdown",
                 [](CallPaths& fx) {
                     int ended = 0;
                     QObject::connect(&fx.media(), &VisitMedia::visitEndedEvent, [&](const VisitEndedEvent&) {
                         ++ended;
                         fx.media().shutdown();
                     });
                     const QPointer<rtmp::Connection> connection = fx.media().connection();
                     const QPointer<rtmp::Stream> played = fx.media().remoteStream();
                     ASSERT_TRUE(fx.send(ServerCalls::ON_STATUS,
                                         {statusRecord(QStringLiteral("Tolmak.Connect.ClosedByServer"))},
                                         QStringLiteral("Connection: Tolmak.Connect.ClosedByServer: ")));
                     EXPECT_EQ(ended, 1);
                     EXPECT_EQ(fx.eventLog().visitEvents(), QStringList{VisitEndedEvent::name});
                     EXPECT_EQ(fx.media().connection(), nullptr);
                     EXPECT_EQ(fx.media().remoteVideo(), nullptr);
                     // What was dropped inside the server's call goes once that delivery is over.
                     EXPECT_TRUE(wait([&] { return connection.isNull() && played.isNull(); }));
                 }},
        CallPath{"StartupAgainAfterShutdownKeepsTheSettings",
                 [](CallPaths& fx) {
                     // A mute state of the call and a speaker volume that start-up does not set.
                     ASSERT_TRUE(fx.media().setMuteVideo(true));
                     fx.media().settings().setSpeakerVolume(40);
                     fx.media().shutdown();
                     // What the first visit sent has arrived once its stream is gone.
                     ASSERT_TRUE(wait([&] { return fx.otherParty().party.has(rtmp::codes::PLAY_UNPUBLISH_NOTIFY); }));
                     fx.otherParty().received.clear();
                     VisitSettings s = fx.settings();
                     s.speakerVolume = 70;
                     fx.media().startup(s.parameters());
                     ASSERT_TRUE(fx.visitStarted());
                     EXPECT_EQ(fx.application().viewEnters, 2);
                     EXPECT_EQ(fx.media().settings().speakerVolume(), 70);
                     ASSERT_TRUE(fx.media().settings().callSettings());
                     EXPECT_TRUE(fx.media().settings().callSettings()->videoMuted);
                     EXPECT_FALSE(fx.media().publishCameraAttached());
                     // The new stream starts with the video off, and says so.
                     ASSERT_TRUE(
                         wait([&] { return !fx.otherParty().messages(VideoComponent::ON_VIDEO_MUTED).empty(); }));
                     EXPECT_TRUE(fx.otherParty().messages(VideoComponent::ON_VIDEO_MUTED).front().at(0).toBoolean());
                     EXPECT_EQ(fx.otherParty().messages(VideoComponent::ON_REQUEST_VIDEO_MUTED).size(), 1u);
                 }},
        CallPath{"CameraSwitchWhilePublishing",
                 [](CallPaths& fx) {
                     media::Camera* first = fx.media().camera();
                     ASSERT_TRUE(
                         wait([&] { return fx.otherParty().player->pipeline().statistics().decodedFrames > 0; }));
                     fx.eventLog().clear();
                     ASSERT_TRUE(fx.media().nextCamera());
                     EXPECT_NE(fx.media().camera(), first);
                     EXPECT_EQ(fx.media().camera()->name(), QStringLiteral("Back"));
                     EXPECT_EQ(fx.media().cameraIndex(), 1);
                     EXPECT_EQ(fx.media().cameras(), (QStringList{QStringLiteral("Front"), QStringLiteral("Back")}));
                     EXPECT_TRUE(fx.media().publishCameraAttached());
                     ASSERT_FALSE(fx.eventLog().pipCameras.empty());
                     EXPECT_EQ(fx.eventLog().pipCameras.back(), fx.media().camera());
                     // Pictures of the new camera keep reaching the other party.
                     const auto decoded = fx.otherParty().player->pipeline().statistics().decodedFrames;
                     ASSERT_TRUE(wait(
                         [&] { return fx.otherParty().player->pipeline().statistics().decodedFrames > decoded + 5; }));
                     // And back to the first index, which is stored.
                     ASSERT_TRUE(fx.media().nextCamera());
                     EXPECT_EQ(fx.media().cameraIndex(), 0);
                 }}),
    [](const ::testing::TestParamInfo<CallPath>& pathInfo) { return std::string(pathInfo.param.name); });

// --- Reconnection ------------------------------------------------------------

TEST_F(ComponentTest, ALostConnectionIsRebuiltAfter2000MsUnderTheRememberedNames)
{
    startOtherParty();
    startVisit();
    // Held as guarded pointers: a deleted object's address may come back for its successor.
    const QPointer<rtmp::ServerConnection> first = visitor();
    const std::size_t connectionsBefore = serverConnections.size();
    const QPointer<QualityMonitor> monitor = component->qualityMonitor();
    ASSERT_FALSE(monitor.isNull());
    // The server stops answering: the bandwidth test that "onBWDone" started gets nothing.
    facility.contract.setAnswering(false);
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_DONE, {rtmp::AmfValue::number(1000)}));
    ASSERT_TRUE(component->bandwidthTester()->running());
    rt.advance(BandwidthTester::DEFAULT_TEST_TIME);
    ASSERT_TRUE(logged(QStringLiteral("Connection lost")));
    EXPECT_EQ(component->qualityMonitor(), nullptr);
    EXPECT_EQ(component->bitrateAdapter(), nullptr);
    EXPECT_EQ(component->bandwidthTester(), nullptr);
    EXPECT_TRUE(component->reconnecting());
    // Starting quality monitoring during the wait does nothing.
    component->startMonitoringQuality();

    rt.advance(VideoComponent::RECONNECT_DELAY_MS - 1);
    EXPECT_EQ(serverConnections.size(), connectionsBefore);
    EXPECT_FALSE(first.isNull());
    facility.contract.setAnswering(true);
    rt.advance(1);
    ASSERT_TRUE(wait([&] { return serverConnections.size() > connectionsBefore && visitor() != nullptr; }));
    EXPECT_TRUE(wait([&] { return first.isNull(); }));
    ASSERT_TRUE(waitStreamsStarted());
    EXPECT_TRUE(visitor()->publishingStream(MAPPED_PUBLISH_NAME));
    EXPECT_TRUE(visitor()->playingStream(MAPPED_PLAY_NAME));
    EXPECT_EQ(component->publishStreamName(), MAPPED_PUBLISH_NAME);
    EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
    // New quality objects for the new connection; the old monitor is gone.
    EXPECT_NE(component->qualityMonitor(), nullptr);
    EXPECT_TRUE(monitor.isNull());
    // The old connection went without a status of its own.
    EXPECT_FALSE(logged(QStringLiteral("Connection: NetConnection.Connect.Closed: Connection closed by the client")));
    EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ComponentTest, ARepeatedConnectSuccessReplacesTheQualityObjectsOfTheFirst)
{
    startOtherParty();
    startVisit();
    const QPointer<QualityMonitor> monitor = component->qualityMonitor();
    const QPointer<BitrateAdapter> adapter = component->bitrateAdapter();
    const QPointer<BandwidthTester> tester = component->bandwidthTester();
    ASSERT_TRUE(monitor && adapter && tester);
    ASSERT_TRUE(sendCall(ServerCalls::ON_STATUS,
                         {statusRecord(rtmp::codes::CONNECT_SUCCESS, QStringLiteral("once more"))},
                         QStringLiteral("Connection: NetConnection.Connect.Success: once more")));
    // The first objects are gone, not left running beside the new ones.
    EXPECT_TRUE(wait([&] { return monitor.isNull() && adapter.isNull() && tester.isNull(); }));
    EXPECT_NE(component->qualityMonitor(), nullptr);
    EXPECT_NE(component->bitrateAdapter(), nullptr);
    EXPECT_NE(component->bandwidthTester(), nullptr);
    EXPECT_EQ(component->findChildren<QualityMonitor*>().size(), 1);
    EXPECT_EQ(component->findChildren<BandwidthTester*>().size(), 1);
    // The streams go on under the same names, and the visit with them.
    ASSERT_TRUE(waitStreamsStarted());
    EXPECT_EQ(component->publishStreamName(), MAPPED_PUBLISH_NAME);
    EXPECT_FALSE(component->reconnecting());
    EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
}

// --- Connections that never complete ------------------------------------------

// The visit's first connection reaches a server that accepts it and then
// says nothing, or completes the handshake and never answers "connect".
TEST_F(ComponentTest, AFirstConnectionThatNeverCompletesFailsAfterItsTimeOut)
{
    struct Case {
        const char* label;
        ConnectGate::Mode mode;
    };
    for (const Case c : {Case{"silent after accepting", ConnectGate::Mode::Silent},
                         Case{"connect never answered", ConnectGate::Mode::HandshakeOnly}}) {
        SCOPED_TRACE(c.label);
        ConnectGate gate(facility.server.port());
        ASSERT_TRUE(gate.listening());
        gate.setMode(c.mode);
        events->clear();
        logs.clear();
        VisitSettings settings = visit();
        settings.url = gate.url();
        component->startup(settings.parameters());
        ASSERT_TRUE(wait([&] { return gate.accepted() == 1; }));
        if (c.mode == ConnectGate::Mode::HandshakeOnly) {
            // The server has the connect and has answered it; the answer stays in the gate.
            ASSERT_TRUE(wait([&] {
                return gate.lastBytesToClient() == ConnectGate::SERVER_HANDSHAKE_BYTES && !serverConnections.empty() &&
                       serverConnections.back() && serverConnections.back()->isAccepted();
            }));
        }
        rt.advance(VideoComponent::CONNECT_TIMEOUT_MS - 1);
        EXPECT_TRUE(events->visitEvents().isEmpty());
        ASSERT_NE(component->connection(), nullptr);
        EXPECT_FALSE(component->connection()->isConnected());
        rt.advance(1);
        // The path of a connection that fails: its status line, shutdown, the internal error.
        EXPECT_TRUE(logged(QStringLiteral("Connection: NetConnection.Connect.Failed: no answer from the media server "
                                          "within 15000 ms")));
        EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
        EXPECT_EQ(component->connection(), nullptr);
        EXPECT_FALSE(component->reconnecting());
        EXPECT_TRUE(wait([&] { return gate.open() == 0; }));
        // Nothing follows.
        rt.advance(VideoComponent::RECONNECT_DELAY_MS + VideoComponent::CONNECT_TIMEOUT_MS);
        EXPECT_EQ(gate.accepted(), 1);
        EXPECT_EQ(events->visitEvents(), QStringList{InternalErrorEvent::name});
    }
}

// After a loss the server stays silent for longer than one attempt: each
// attempt that times out is one more loss, and the visit recovers once the
// server answers again.
TEST_F(ComponentTest, AReconnectionThatNeverCompletesIsAnotherLossAndALaterAttemptRecovers)
{
    ConnectGate gate(facility.server.port());
    ASSERT_TRUE(gate.listening());
    startOtherParty();
    VisitSettings settings = visit();
    settings.url = gate.url();
    startVisit(settings);
    // The server stops answering: the bandwidth test that "onBWDone" started gets nothing.
    facility.contract.setAnswering(false);
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_DONE, {rtmp::AmfValue::number(1000)}));
    rt.advance(BandwidthTester::DEFAULT_TEST_TIME);
    ASSERT_EQ(logs.count(QStringLiteral("Connection lost")), 1);
    facility.contract.setAnswering(true);

    gate.setMode(ConnectGate::Mode::Silent);
    for (int attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
        rt.advance(VideoComponent::RECONNECT_DELAY_MS);
        ASSERT_TRUE(wait([&] { return gate.accepted() == attempt; }));
        rt.advance(VideoComponent::CONNECT_TIMEOUT_MS - 1);
        EXPECT_EQ(logs.count(QStringLiteral("Connection lost")), attempt - 1);
        rt.advance(1);
        EXPECT_TRUE(logged(QStringLiteral("Connecting: no answer from the media server within 15000 ms")));
        EXPECT_EQ(logs.count(QStringLiteral("Connection lost")), attempt);
        EXPECT_TRUE(component->reconnecting());
        EXPECT_EQ(component->connection(), nullptr);
        EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(wait([&] { return gate.open() == 0; }));
    }
    EXPECT_FALSE(logged(QStringLiteral("shutdown")));

    gate.setMode(ConnectGate::Mode::Through);
    rt.advance(VideoComponent::RECONNECT_DELAY_MS);
    ASSERT_TRUE(wait([&] { return gate.accepted() == 4; }));
    ASSERT_TRUE(waitStreamsStarted());
    ASSERT_TRUE(wait([&] {
        return visitor() && visitor()->publishingStream(MAPPED_PUBLISH_NAME).has_value() &&
               visitor()->playingStream(MAPPED_PLAY_NAME).has_value();
    }));
    EXPECT_NE(component->qualityMonitor(), nullptr);
    EXPECT_TRUE(events->visitEvents().isEmpty()) << events->types.join(QLatin1Char(' ')).toStdString();
    // A connection that succeeded has no time-out left to run. (The
    // monitor's judgements of streams without media come meanwhile.)
    component->qualityMonitor()->stop();
    rt.advance(VideoComponent::CONNECT_TIMEOUT_MS);
    ASSERT_NE(component->connection(), nullptr);
    EXPECT_TRUE(component->connection()->isConnected());
    EXPECT_EQ(logs.count(QStringLiteral("Connection lost")), 3);
    EXPECT_EQ(events->count(InternalErrorEvent::name), 0);
}

TEST_F(ComponentTest, ShutdownCancelsAPendingReconnectionWaitAndAPingStillOut)
{
    startOtherParty();
    startVisit();
    facility.contract.setAnswering(false);
    // A ping is out and a loss has been reported.
    component->checkServerConnection();
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_DONE, {rtmp::AmfValue::number(1000)}));
    // At 500 ms both watchers are still waiting: the ping would give up at 1000 ms and the
    // bandwidth test at its full test time. The shutdown therefore has to silence both.
    rt.advance(500);
    component->shutdown();
    // The list grows with each connection that reaches the server, so an equal size later on means
    // that nobody has connected since.
    const auto connectionsBefore = serverConnections.size();
    // Covers the bandwidth test's time-out, the reconnection wait that a loss would start after
    // it, and 5000 ms more. Anything left running by the shutdown would act within this span.
    rt.advance(BandwidthTester::DEFAULT_TEST_TIME + VideoComponent::RECONNECT_DELAY_MS + 5000);
    EXPECT_FALSE(component->reconnecting());
    EXPECT_FALSE(logged(QStringLiteral("Connection lost")));
    EXPECT_EQ(component->connection(), nullptr);
    // Nothing connects behind the shutdown's back.
    ASSERT_TRUE(wait([&] { return !visitor(); }));
    EXPECT_EQ(serverConnections.size(), connectionsBefore);

    // A loss during the wait, then shutdown: still nothing.
    startVisit();
    // The server has not been told to answer again, so this test also ends in a loss. This time
    // the loss is reached before the shutdown.
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_DONE, {rtmp::AmfValue::number(1000)}));
    rt.advance(BandwidthTester::DEFAULT_TEST_TIME);
    // Makes sure that the wait is really pending. Without it the shutdown below would have nothing
    // to cancel and the rest would pass for no reason.
    ASSERT_TRUE(component->reconnecting());
    component->shutdown();
    const auto afterSecond = serverConnections.size();
    // Twice the delay, so a timer that was still running would have fired and a new connection
    // would have been begun.
    rt.advance(VideoComponent::RECONNECT_DELAY_MS * 2);
    EXPECT_FALSE(component->reconnecting());
    EXPECT_EQ(component->connection(), nullptr);
    // Waiting for the server to see the visitor leave also gives real time to the sockets, in
    // which an unwanted connection would have arrived and been counted.
    ASSERT_TRUE(wait([&] { return !visitor(); }));
    EXPECT_EQ(serverConnections.size(), afterSecond);
}
