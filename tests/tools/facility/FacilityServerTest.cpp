// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The facility's server on loopback and simulated time, with a plain RTMP
// client standing for the visitor: connects, the operator's statuses and
// calls as the visitor reads them, the contract's answers, the logMessage
// file, and bad input.

#include "DownlinkTest.h"
#include "FacilityTestSupport.h"
#include "VisitServer.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility;
using namespace kivora::facility::test;

namespace {

// Runs a VisitServer on a loopback port inside the test process and checks, mostly from the
// client's end, what the operator's commands do. The fixture gives each test a running facility
// without its other party and one visitor that publishes and plays; tests that need more clients
// connect them as well. Commands go in through facility.run(), and their effects travel over real
// sockets, so tests wait for them, while grace times and delays run on the simulated clock that
// rt.advance() moves. heardUntilSentinel() marks the end of what a command caused and empties the
// record, which lets tests count exactly what arrived.
FacilityOptions withoutParty()
{
    FacilityOptions o;
    o.otherParty = false;
    return o;
}

class FacilityServer : public ::testing::Test {
protected:
    // Makes only the visitor; the facility was started by its own member. The status test
    // therefore calls this again by hand to put a new visitor on the same server.
    void SetUp() override
    {
        ASSERT_TRUE(facility.started) << facility.startError.toStdString();
        visitor = std::make_unique<TestVisitor>(rt, url());
        ASSERT_TRUE(visitor->connected);
        ASSERT_TRUE(visitor->publish(QStringLiteral("mp4:visitor.f4v")));
        ASSERT_TRUE(visitor->play(QStringLiteral("mp4:facility.f4v")));
        // Commands act on the streams the server knows of, so the server's own report of the play
        // is awaited, not just the client's.
        ASSERT_TRUE(wait([&] { return facility.outText.contains(QLatin1String("visitor playing mp4:facility.f4v")); }));
        // Drops the statuses of connecting, publishing and playing, so that tests count only what
        // their commands cause.
        visitor->heard.clear();
    }
    // The port is read from the running server; only the application part varies, for the other
    // party's clients.
    QString url(const QString& app = QStringLiteral("visit")) const
    {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(facility.facility->server().port()).arg(app);
    }
    // What the visitor heard up to a sentinel status sent after everything else.
    std::vector<Heard> heardUntilSentinel()
    {
        // On the call route the sentinel would arrive as the call onTolmakStatus, and the searches
        // by the name "Sentinel" would miss it. It goes by the stream route, and the test's own
        // route is put back after it.
        const auto route = facility.facility->server().route();
        facility.facility->server().setRoute(VisitServer::Route::Stream);
        EXPECT_TRUE(facility.run(QStringLiteral("status connection Sentinel")).ok());
        facility.facility->server().setRoute(route);
        // A connection delivers in the order of sending, so whatever the server sent the visitor
        // before the sentinel has been heard by now.
        EXPECT_TRUE(wait([&] { return visitor->has(QStringLiteral("connection"), QStringLiteral("Sentinel")); }));
        std::vector<Heard> before;
        for (const Heard& h : visitor->heard) {
            if (h.name == QLatin1String("Sentinel"))
                break;
            before.push_back(h);
        }
        // Also removes the sentinel itself. If it stayed, the next call's wait would be met at
        // once by the old one.
        visitor->heard.clear();
        return before;
    }

    // Declared first because the facility and the visitor use it: members are destroyed in reverse
    // order, so the runtime goes last.
    runtime::SimulatedRuntime rt;
    InProcessFacility facility{rt, rt.clock(), withoutParty()};
    std::unique_ptr<TestVisitor> visitor;
};

// One command and where its one status lands, for either route.
struct StatusCase {
    const char* command;
    const char* target; // "connection", "publish" or "play"
    // On the stream route this is the name of the status heard; on the call route it is the "code"
    // property of the record in the call.
    const char* code;
    const char* description; // nullptr: not checked
    // On the call route, the stream's own status after the call, when the
    // server ends the stream.
    const char* endOfStream = nullptr;
};

// The rows share one server and run in order, each by both routes: 14 rows make 28 runs. A
// "message" without text is sent with an empty description, not refused. In the "status" rows the
// word after the target is the code and the rest the description, so "Kivora.Invented.Code made
// up" gives that code and "made up", with no need for the code to be a known one.
const StatusCase STATUS_CASES[] = {
    {"checkin", "publish", "Tolmak.Publish.Notify", "CheckIn.Yes"},
    {"message Please show your ID", "publish", "Tolmak.Publish.Notify", "Please show your ID"},
    {"message", "publish", "Tolmak.Publish.Notify", ""},
    {"extend 900", "publish", "Tolmak.Publish.Notify", "EXTEND::secondsRemaining=900"},
    {"suspend", "publish", "Tolmak.Publish.Notify", "SUSPEND"},
    {"stop", "publish", "Tolmak.Publish.Notify", "STOP"},
    {"stop-publish", "publish", "Tolmak.Publish.StoppedByServer", nullptr, "NetStream.Unpublish.Success"},
    {"stop-play", "play", "Tolmak.Play.StoppedByServer", nullptr, "NetStream.Play.Stop"},
    // Without the other party a resumption is the publish notice itself.
    {"resume", "play", "NetStream.Play.PublishNotify", nullptr},
    {"close", "connection", "Tolmak.Connect.ClosedByServer", nullptr},
    {"reject", "connection", "Tolmak.Connect.Rejected", nullptr},
    {"status connection Kivora.Invented.Code made up", "connection", "Kivora.Invented.Code", "made up"},
    {"status publish NetStream.Publish.BadName taken", "publish", "NetStream.Publish.BadName", "taken"},
    {"status play NetStream.Play.Failed gone", "play", "NetStream.Play.Failed", "gone"},
};

} // namespace

TEST_F(FacilityServer, EachStatusReachesTheVisitorAsItsStreamStatusOrAsTheServersCall)
{
    for (const StatusCase& c : STATUS_CASES) {
        for (const char* route : {"stream", "call"}) {
            SCOPED_TRACE(std::string(c.command) + " via " + route);
            const bool viaCall = QLatin1String(route) == QLatin1String("call");
            // The route stays as set until the next "via", so each round sets it anew.
            ASSERT_TRUE(facility.run(QStringLiteral("via %1").arg(QLatin1String(route))).ok());
            const Operator::Outcome outcome = facility.run(QString::fromUtf8(c.command));
            ASSERT_TRUE(outcome.ok()) << outcome.text.toStdString();
            const std::vector<Heard> heard = heardUntilSentinel();
            const QString target = QLatin1String(c.target);
            if (!viaCall) {
                // Exactly one, also for the rows with endOfStream: on this route the stream's own
                // ending status does not come on top. The size is asserted because heard[0] is
                // read next.
                ASSERT_EQ(heard.size(), 1u);
                EXPECT_EQ(heard[0].where, target);
                EXPECT_EQ(heard[0].name, QLatin1String(c.code));
                if (c.description) {
                    EXPECT_EQ(heard[0].description, QString::fromUtf8(c.description));
                }
            } else {
                // For "stop-publish" and "stop-play" the call comes first and the stream's own
                // status second, which makes two; the other rows give the call alone.
                ASSERT_EQ(heard.size(), c.endOfStream ? 2u : 1u);
                const Heard& h = heard[0];
                EXPECT_EQ(h.where, QStringLiteral("call"));
                // Holds the status record wherever the call carries it: the first argument for the
                // connection and the publish stream, the second for the played stream.
                rtmp::AmfValue record;
                if (target == QLatin1String("connection")) {
                    EXPECT_EQ(h.name, QStringLiteral("onTolmakStatus"));
                    ASSERT_EQ(h.arguments.size(), 1u);
                    record = h.arguments[0];
                } else if (target == QLatin1String("publish")) {
                    EXPECT_EQ(h.name, QStringLiteral("onTolmakPublishStreamStatus"));
                    ASSERT_EQ(h.arguments.size(), 1u);
                    record = h.arguments[0];
                } else {
                    // The played stream's name first, as the visitor plays it.
                    EXPECT_EQ(h.name, QStringLiteral("onTolmakPlaybackStreamStatus"));
                    ASSERT_EQ(h.arguments.size(), 2u);
                    EXPECT_EQ(h.arguments[0].toString(), QStringLiteral("mp4:facility.f4v"));
                    record = h.arguments[1];
                }
                EXPECT_EQ(record.property(QStringLiteral("code")).toString(), QLatin1String(c.code));
                // The description must be there as text even in rows whose wording is not checked.
                EXPECT_TRUE(record.property(QStringLiteral("description")).isString());
                if (c.description) {
                    EXPECT_EQ(record.property(QStringLiteral("description")).toString(),
                              QString::fromUtf8(c.description));
                }
                if (c.endOfStream) {
                    EXPECT_EQ(heard[1].where, target);
                    EXPECT_EQ(heard[1].name, QLatin1String(c.endOfStream));
                }
            }
            // What ends the connection or a stream does so on the server's
            // side too; a new visitor takes its place.
            const QByteArray command(c.command);
            // The dash matters: plain "stop" is only a notice and leaves the stream as it is, so
            // it needs no new visitor.
            if (command == "close" || command == "reject" || command.startsWith("stop-")) {
                // The server leaves the connection open for this time after "close" or "reject";
                // simulated time brings its end at once.
                rt.advance(VisitServer::CLOSE_GRACE_MS);
                // After "close" or "reject" the server must drop the visitor by itself, while the
                // client still holds its end. After "stop-publish" or "stop-play" the connection
                // stays, and the same command run again finds no stream to stop.
                if (!command.startsWith("stop-"))
                    ASSERT_TRUE(wait([&] { return facility.facility->server().visitors().empty(); }));
                else
                    EXPECT_EQ(facility.run(QString::fromUtf8(command)).kind, Operator::Outcome::Kind::NoStream);
                // The old client goes first, and the server must have noticed, so that the new
                // visitor does not meet a connection that still holds its names.
                visitor.reset();
                ASSERT_TRUE(wait([&] { return facility.facility->server().visitors().empty(); }));
                SetUp();
                // A failed ASSERT leaves only SetUp(), not this test. Without this check the loop
                // would go on with a visitor that is not fully set up.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(FacilityServer, TheServerEndsTheStreamsItStops)
{
    // A plain client stands for the other party, on its application.
    TestVisitor party(rt, url(facility.facility->server().otherPartyApp()));
    ASSERT_TRUE(party.connected);
    ASSERT_TRUE(party.publish(QStringLiteral("mp4:facility.f4v")));
    // The names are crossed: each side plays what the other publishes.
    ASSERT_TRUE(party.play(QStringLiteral("mp4:visitor.f4v")));
    int videoAtVisitor = 0;
    int videoAtParty = 0;
    // One counter for each direction, since the two commands cut different directions.
    QObject::connect(visitor->played.get(), &rtmp::Stream::videoMessage, [&] { ++videoAtVisitor; });
    QObject::connect(party.played.get(), &rtmp::Stream::videoMessage, [&] { ++videoAtParty; });
    // The length is given because the bytes contain zeros, at which a plain C string would end:
    // five bytes and "key" make 8.
    const QByteArray key("\x17\x01\0\0\0key", 8);
    party.published->sendVideo(0, key);
    visitor->published->sendVideo(0, key);
    // Shows that pictures pass both ways before anything is stopped; otherwise the unchanged
    // counts at the end would prove nothing.
    ASSERT_TRUE(wait([&] { return videoAtVisitor == 1 && videoAtParty == 1; }));

    // Ends the direction from the other party to the visitor. The visitor's own publishing goes on
    // until "stop-publish".
    ASSERT_TRUE(facility.run(QStringLiteral("stop-play")).ok());
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("play"), rtmp::codes::PLAY_STOP); }));
    ASSERT_TRUE(facility.run(QStringLiteral("stop-publish")).ok());
    // The party is not the one being stopped, but it plays the stopped stream and so must be told
    // that it has ended.
    ASSERT_TRUE(wait([&] { return party.has(QStringLiteral("play"), rtmp::codes::PLAY_UNPUBLISH_NOTIFY); }));
    // Both clients still send. The pictures must end at the server, so each count stays at 1.
    party.published->sendVideo(40, key);
    visitor->published->sendVideo(40, key);
    // A status after them shows that the media has had its chance.
    heardUntilSentinel();
    EXPECT_EQ(videoAtVisitor, 1);
    EXPECT_EQ(videoAtParty, 1);
}

TEST_F(FacilityServer, AVisitorThatIsNotReadStallsAndIsReadAgainLater)
{
    // Lets the client give up late pictures; the loop below ends on the first one dropped.
    visitor->published->setVideoReliable(false);
    ASSERT_TRUE(facility.run(QStringLiteral("read off")).ok());
    bool answered = false;
    // Sent after "read off" and ahead of the pictures, so it lies unread at the server. Its answer
    // later proves that reading has begun again.
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("recData"),
                                          rtmp::Responder{[&](const rtmp::AmfValue&) { answered = true; }, {}},
                                          {rtmp::AmfValue::string(QStringLiteral("ping"))}));
    // 20 kB pictures every 40 ms: the visitor's socket fills behind TCP and
    // its send queue drops late video.
    std::uint32_t ts = 0;
    // At most 2000 pictures, 40 MB in 80 s of simulated time, so a client that drops nothing ends
    // the loop and fails the check after it.
    for (int i = 0; i < 2000 && visitor->published->droppedVideoFrames() == 0; ++i, ts += 40) {
        QByteArray picture(20'000, 'p');
        // By the FLV format the first byte tells a key frame (0x17) from a frame that builds on
        // earlier ones (0x27). Only the first picture is a key frame.
        picture[0] = i == 0 ? '\x17' : '\x27';
        visitor->published->sendVideo(ts, picture);
        // Both steps are needed: handling events lets the socket take what it can, and the clock
        // makes the pictures left in the queue late.
        QCoreApplication::processEvents();
        rt.advance(40);
    }
    EXPECT_GT(visitor->published->droppedVideoFrames(), 0u);
    EXPECT_FALSE(answered) << "the server has not read the ping";
    // Being stalled is not being cut off: the connection has to survive for "read on" to help.
    EXPECT_TRUE(visitor->connection->isConnected());

    ASSERT_TRUE(facility.run(QStringLiteral("read on")).ok());
    ASSERT_TRUE(wait([&] { return answered; }));
    EXPECT_TRUE(facility.run(QStringLiteral("read 40000")).ok());
}

TEST_F(FacilityServer, AVisitorThatReconnectsTakesItsNamesOverFromTheConnectionLeftBehind)
{
    // The client gave up on a connection that the server does not read: the
    // server still holds its stream, and never learns of the client's close.
    ASSERT_TRUE(facility.run(QStringLiteral("read off")).ok());
    visitor->heard.clear();
    // A second client with the same names, while the first object is still alive and its
    // connection unread.
    TestVisitor again(rt, url());
    ASSERT_TRUE(again.connected);
    ASSERT_TRUE(again.publish(QStringLiteral("mp4:visitor.f4v")));
    ASSERT_TRUE(again.play(QStringLiteral("mp4:facility.f4v")));
    // The name still belongs to the old connection, yet the new publish must not be refused as
    // taken.
    EXPECT_FALSE(again.has(QStringLiteral("publish"), rtmp::codes::PUBLISH_BAD_NAME));
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("connection"), rtmp::codes::CONNECT_CLOSED); }));
    EXPECT_TRUE(facility.outText.contains(QLatin1String("visitor republishing mp4:visitor.f4v from a new connection")));
    // Two connections were open for a moment; a count of one shows that the server has let go of
    // the old one.
    ASSERT_TRUE(wait([&] { return facility.facility->server().visitors().size() == 1; }));

    // The new connection is read, and hears the visit's commands.
    ASSERT_TRUE(facility.run(QStringLiteral("via stream")).ok());
    // Sent by the stream route, so the status arrives under its own code, which the next wait
    // looks for.
    ASSERT_TRUE(facility.run(QStringLiteral("checkin")).ok());
    ASSERT_TRUE(wait([&] { return again.has(QStringLiteral("publish"), QStringLiteral("Tolmak.Publish.Notify")); }));
}

TEST_F(FacilityServer, LoggingAndStreamSwitchesAreTheServersCalls)
{
    // The level is passed on as typed: "debug" arrives in small letters and not as "DEBUG".
    for (const char* level : {"DEBUG", "INFO", "debug"}) {
        ASSERT_TRUE(facility.run(QStringLiteral("logging %1").arg(QLatin1String(level))).ok());
        const auto heard = heardUntilSentinel();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].name, QStringLiteral("onTolmakSetServerLogging"));
        ASSERT_EQ(heard[0].arguments.size(), 1u);
        EXPECT_EQ(heard[0].arguments[0].toString(), QLatin1String(level));
    }
    // The stream name too goes out as given, with no "mp4:" put before it.
    ASSERT_TRUE(facility.run(QStringLiteral("play-stream guest_7")).ok());
    const auto heard = heardUntilSentinel();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, QStringLiteral("onTolmakSetPlayStream"));
    ASSERT_EQ(heard[0].arguments.size(), 1u);
    EXPECT_EQ(heard[0].arguments[0].toString(), QStringLiteral("guest_7"));
}

TEST_F(FacilityServer, TheOperatorsBandwidthCheckRunsTheWholeExchangeAgain)
{
    ASSERT_TRUE(facility.run(QStringLiteral("bwcheck")).ok());
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("call"), QStringLiteral("onBWDone")); }));
    // Counted once onBWDone is there, so this is the whole exchange: one check and then the
    // result.
    EXPECT_EQ(visitor->count(QStringLiteral("call"), QStringLiteral("onBWCheck")), 1);
    const auto done = visitor->last(QStringLiteral("call"), QStringLiteral("onBWDone"));
    ASSERT_EQ(done->arguments.size(), 4u);
    // The second argument of the result is the length of the data that was sent for the check.
    EXPECT_EQ(done->arguments[1].toNumber(), MediaServerContract::DEFAULT_SEND_DATA_LENGTH);
}

TEST_F(FacilityServer, AClosedVisitKeepsItsConnectionForTheGraceTime)
{
    ASSERT_TRUE(facility.run(QStringLiteral("close")).ok());
    // One millisecond short of the grace time. The single status counted below is that of the
    // close itself, and the sentinel behind it also gets through.
    rt.advance(VisitServer::CLOSE_GRACE_MS - 1);
    // Still there: a status sent now still arrives.
    EXPECT_EQ(heardUntilSentinel().size(), 1u);
    EXPECT_TRUE(visitor->connection->isConnected());
    // Completes the grace time exactly, and only now does the connection end.
    rt.advance(1);
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("connection"), rtmp::codes::CONNECT_CLOSED); }));
    // The client can learn of the close before the server has cleared up, so the server's own
    // report is awaited before the commands below.
    ASSERT_TRUE(wait([&] { return facility.outText.contains(QLatin1String("visitor gone")); }));
    // With nobody connected the answer depends on what a command needs: "checkin" needs a stream
    // and says NoStream, "close" and "bwcheck" need only a connection and say NoVisitor.
    EXPECT_EQ(facility.run(QStringLiteral("checkin")).kind, Operator::Outcome::Kind::NoStream);
    EXPECT_EQ(facility.run(QStringLiteral("close")).kind, Operator::Outcome::Kind::NoVisitor);
    EXPECT_EQ(facility.run(QStringLiteral("bwcheck")).kind, Operator::Outcome::Kind::NoVisitor);
}

TEST_F(FacilityServer, CommandsWithoutTheirStreamFailAndSayWhy)
{
    // Only the streams are closed. The connection stays, which separates the commands that need a
    // stream from those that do not.
    visitor->published->close();
    visitor->played->close();
    // The server has taken the closes once a later status arrives.
    heardUntilSentinel();
    for (const char* command : {"checkin", "message hi", "extend 60", "suspend", "stop", "stop-publish", "stop-play",
                                "resume", "status play X"}) {
        SCOPED_TRACE(command);
        const Operator::Outcome o = facility.run(QLatin1String(command));
        EXPECT_EQ(o.kind, Operator::Outcome::Kind::NoStream);
        // The error repeats the command as it was typed, so "extend 60" is reported as "error
        // extend 60: no visitor" and so on.
        EXPECT_TRUE(facility.errText.contains(QStringLiteral("error %1: no visitor").arg(QLatin1String(command))));
    }
    // The connection's statuses and calls need only the connection.
    EXPECT_TRUE(facility.run(QStringLiteral("logging INFO")).ok());
    // These act on the built-in other party, which the fixture's options leave out, so they fail
    // even though a visitor is connected.
    for (const char* command : {"video off", "mute on", "resolution 640x480", "relay off", "relay-delay 100"})
        EXPECT_EQ(facility.run(QLatin1String(command)).kind, Operator::Outcome::Kind::NoOtherParty);
    // An unknown command is Refused, unlike the ones above, which are understood but have nothing
    // to act on.
    EXPECT_EQ(facility.run(QStringLiteral("dance")).kind, Operator::Outcome::Kind::Refused);
    EXPECT_TRUE(facility.errText.contains(QLatin1String("error dance: unknown command")));
    EXPECT_TRUE(facility.outText.contains(QLatin1String("ok logging INFO\n")));
}

TEST_F(FacilityServer, TheContractIsAnsweredAndLogLinesLandInTheFile)
{
    // Stay empty until the responders fill them, so the wait below can tell that both answers
    // came.
    std::optional<rtmp::AmfValue> recData;
    std::optional<rtmp::AmfValue> sendData;
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("recData"),
                                          rtmp::Responder{[&](const rtmp::AmfValue& v) { recData = v; }, {}},
                                          {rtmp::AmfValue::string(QStringLiteral("ping"))}));
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("sendData"),
                                          rtmp::Responder{[&](const rtmp::AmfValue& v) { sendData = v; }, {}}));
    // Asks for no answer: the outcome comes as calls from the server, the last of them onBWDone.
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("checkBandwidth"), std::nullopt));
    ASSERT_TRUE(
        wait([&] { return recData && sendData && visitor->has(QStringLiteral("call"), QStringLiteral("onBWDone")); }));
    EXPECT_TRUE(recData->isNumber());
    EXPECT_EQ(sendData->toString().size(), MediaServerContract::DEFAULT_SEND_DATA_LENGTH);
    EXPECT_EQ(visitor->last(QStringLiteral("call"), QStringLiteral("onBWDone"))->arguments.size(), 4u);

    // The second message has a line break inside, which is kept: two messages make three lines in
    // the file.
    for (const QString& line : {QStringLiteral("INFO  VideoComponent - user agent=Kivora Video 0.1"),
                                QStringLiteral("DEBUG VideoComponent - a line\nwith a break")})
        ASSERT_TRUE(
            visitor->connection->call(QStringLiteral("logMessage"), std::nullopt, {rtmp::AmfValue::string(line)}));
    // These calls carry no responder, so the server's own list tells when both have been taken,
    // before the file is read.
    ASSERT_TRUE(wait([&] { return facility.facility->server().contract().logMessages().size() == 2; }));
    QFile file(facility.dir.filePath(QStringLiteral("messages.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("INFO  VideoComponent - user agent=Kivora Video 0.1\n"
                                                                "DEBUG VideoComponent - a line\nwith a break\n"));

    // A server that has stopped answering leaves "recData" unanswered.
    ASSERT_TRUE(facility.run(QStringLiteral("answer off")).ok());
    bool answered = false;
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("recData"),
                                          rtmp::Responder{[&](const rtmp::AmfValue&) { answered = true; }, {}},
                                          {rtmp::AmfValue::string(QStringLiteral("ping"))}));
    // The second "recData" of this test, hence 2. Without this wait, silence could just mean that
    // the call had not arrived yet.
    ASSERT_TRUE(wait([&] { return facility.facility->server().contract().calls(QStringLiteral("recData")) == 2; }));
    // Ten seconds of simulated time, so an answer that was merely late would show up.
    rt.advance(10'000);
    heardUntilSentinel();
    EXPECT_FALSE(answered);
    ASSERT_TRUE(facility.run(QStringLiteral("answer on")).ok());
    ASSERT_TRUE(facility.run(QStringLiteral("answer-delay 300")).ok());
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("recData"),
                                          rtmp::Responder{[&](const rtmp::AmfValue& v) { recData = v; }, {}},
                                          {rtmp::AmfValue::string(QStringLiteral("ping"))}));
    // The delay must be running before the clock moves; time advanced too early would not count
    // towards it. The call left unanswered above is not among the pending ones.
    ASSERT_TRUE(wait([&] { return facility.facility->server().contract().pendingAnswers() == 1; }));
    rt.advance(300);
    // recData still holds the first answer, so the wait is for the value and not for its presence.
    // After a delay of 300 ms the number answered is 300.
    ASSERT_TRUE(wait([&] { return recData->toNumber() == 300; }));
}

TEST_F(FacilityServer, ConnectsAreAcceptedForTheApplicationAndItsInstances)
{
    // An application set without an instance takes any instance of itself: "visit" accepts
    // "visit/4711". The match ends at the slash, so "visits" is refused though it begins the same.
    // Set with an instance, it takes just that one, and not the bare "visit" either.
    const struct {
        const char* configured;
        const char* asked;
        bool accepted;
    } cases[] = {
        {"visit", "visit", true},
        {"visit", "visit/4711", true},
        {"visit", "visits", false},
        {"visit", "other/4711", false},
        {"visit/4711", "visit/4711", true},
        {"visit/4711", "visit", false},
        {"visit/4711", "visit/4712", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " <- " + c.asked);
        FacilityOptions o = withoutParty();
        o.app = QLatin1String(c.configured);
        // A server of its own for each row, on its own port beside the fixture's, so its list of
        // visitors starts empty.
        InProcessFacility f(rt, rt.clock(), o);
        ASSERT_TRUE(f.started);
        TestVisitor v(
            rt, QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(f.facility->server().port()).arg(QLatin1String(c.asked)));
        // The refusal arrives as a status after the attempt, so it is awaited; an accepted client
        // is already connected here.
        if (!c.accepted) {
            ASSERT_TRUE(wait([&] { return v.has(QStringLiteral("connection"), rtmp::codes::CONNECT_INVALID_APP); }));
        }
        EXPECT_EQ(v.connected, c.accepted);
        // A refused connection must not stay behind in the list of visitors.
        EXPECT_EQ(f.facility->server().visitors().size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(FacilityServer, MalformedCallsAndGarbageLeaveTheServerServing)
{
    // Three states for each call: empty while there is no answer, false for a result, true for an
    // error.
    std::vector<std::optional<bool>> errors(4);
    // The index is captured by value because the handlers run after this function has returned.
    const auto responder = [&](int i) {
        return rtmp::Responder{[&, i](const rtmp::AmfValue&) { errors[i] = false; },
                               [&, i](const rtmp::AmfValue&) { errors[i] = true; }};
    };
    // A log line that is no text, and calls the server does not know or that a client should not make.
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("logMessage"), responder(0), {rtmp::AmfValue::number(7)}));
    // No argument at all, as against the number in the call before; both count as refused log
    // lines.
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("logMessage"), responder(1)));
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("onTolmakStatus"), responder(2), {rtmp::AmfValue::object()}));
    ASSERT_TRUE(visitor->connection->call(QStringLiteral("recData"), responder(3),
                                          {rtmp::AmfValue::strictArray({rtmp::AmfValue::null()})}));
    ASSERT_TRUE(wait([&] { return errors[0] && errors[1] && errors[2] && errors[3]; }));
    // The first three calls fail. The last one succeeds, since "recData" answers whatever its
    // argument is.
    EXPECT_EQ(errors, (std::vector<std::optional<bool>>{true, true, true, false}));
    EXPECT_EQ(facility.facility->server().contract().refusedLogMessages(), 2);
    EXPECT_TRUE(facility.facility->server().contract().logMessages().isEmpty());

    // Invented call names are answered with an error, and counted only up to a bound.
    int refused = 0;
    // Goes 20 past the bound, so the first invented name is surely counted and the last surely is
    // not. All of them are still answered with an error.
    const int names = int(MediaServerContract::MAX_COUNTED_CALL_NAMES) + 20;
    for (int i = 0; i < names; ++i)
        ASSERT_TRUE(visitor->connection->call(QStringLiteral("invented-%1").arg(i),
                                              rtmp::Responder{{}, [&](const rtmp::AmfValue&) { ++refused; }}));
    ASSERT_TRUE(wait([&] { return refused == names; }));
    const MediaServerContract& contract = facility.facility->server().contract();
    EXPECT_EQ(contract.calls(QStringLiteral("invented-0")), 1);
    EXPECT_EQ(contract.calls(QStringLiteral("invented-%1").arg(names - 1)), 0);
    // Both calls were made before the invented names filled the list.
    EXPECT_EQ(contract.calls(QStringLiteral("logMessage")), 2) << "names counted before keep counting";

    // Data messages of any shape on the published stream are relayed, not read.
    visitor->published->send(QStringLiteral("onResolutionChanged"), {rtmp::AmfValue::string(QStringLiteral("wide"))});
    visitor->published->send(QStringLiteral("@setDataFrame"), {});

    // Bytes that are no RTMP, and a client that publishes many names.
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, facility.facility->server().port());
    ASSERT_TRUE(wait([&] { return garbage.state() == QAbstractSocket::ConnectedState; }));
    // An HTTP request and then 4096 equal bytes. The server is expected to close this connection
    // itself, which is awaited below.
    garbage.write(QByteArray("GET / HTTP/1.1\r\n\r\n") + QByteArray(4096, '\x03'));
    TestVisitor many(rt, url());
    ASSERT_TRUE(many.connected);
    // Keeps the streams alive while the server reports them. Declared after the client, so they
    // are destroyed before its connection.
    std::vector<std::unique_ptr<rtmp::Stream>> streams;
    for (int i = 0; i < VisitServer::MAX_TRACKED_NAMES + 4; ++i) {
        streams.push_back(many.connection->createStream());
        streams.back()->publish(QStringLiteral("name-%1").arg(i));
    }
    ASSERT_TRUE(wait([&] {
        // The bound limits what the server keeps track of, not what it reports: the four names
        // above it are announced as well.
        return facility.outText.count(QLatin1String("visitor publishing name-")) == VisitServer::MAX_TRACKED_NAMES + 4;
    }));
    ASSERT_TRUE(wait([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }));

    // The visitor is still served.
    ASSERT_TRUE(facility.run(QStringLiteral("checkin")).ok());
    const auto heard = heardUntilSentinel();
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].arguments.size(), 1u);
    EXPECT_EQ(heard[0].arguments[0].property(QStringLiteral("description")).toString(), QStringLiteral("CheckIn.Yes"));
}

TEST_F(FacilityServer, TheDownlinkTestReadsWhatTheSendPathDrainedToTheVisitorUpToTheLastAnswer)
{
    VisitServer& server = facility.facility->server();
    // Finds a connection by the name it plays. The visitor both publishes and plays, but only the
    // played name leads to it.
    rtmp::ServerConnection* player = server.playerOf(QStringLiteral("mp4:facility.f4v"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(server.playerOf(QStringLiteral("mp4:visitor.f4v")), nullptr) << "published, not played";

    // Each check takes the visitor 100 ms of simulated time to answer.
    std::vector<qsizetype> payloads;
    // Takes over the client's answer to each check. A call without a payload is noted as -1, which
    // fails the length check below. Moving the clock before answering makes each round trip last
    // 100 ms.
    visitor->connection->client().setHandler(QStringLiteral("onBWCheck"), [&](const rtmp::AmfValues& args) {
        payloads.push_back(args.empty() ? -1 : args[0].toString().size());
        rt.advance(100);
        return rtmp::AmfValue::number(0);
    });
    DownlinkTest test(rt, [&] { return server.playerOf(QStringLiteral("mp4:facility.f4v")); });
    std::optional<int> reading;
    QObject::connect(&test, &LinkTest::measured, [&](int kbps) { reading = kbps; });
    // Connecting and playing have already sent bytes, so only the growth from here belongs to the
    // test.
    const qint64 sentBefore = player->bytesSent();
    test.start();
    EXPECT_TRUE(test.running());
    ASSERT_TRUE(wait([&] { return reading.has_value(); }));
    EXPECT_FALSE(test.running());

    // The 20th check is under way when the 2000 ms are over: 19 answered by
    // 1900 ms, 25000 characters each and their headers, about 1953 Kbps.
    ASSERT_GE(payloads.size(), 20u);
    for (qsizetype length : payloads)
        EXPECT_EQ(length, DownlinkTest::PAYLOAD_LENGTH);
    // In whole numbers: 19 * 25000 * 8 = 3800000 bits, / 1024 = 3710, * 1000 / 1900 = 1952. The
    // headers come on top, so the reading may not be lower.
    EXPECT_GE(*reading, 19 * DownlinkTest::PAYLOAD_LENGTH * 8 / 1024 * 1000 / 1900);
    // Leaves some room above the payload's own rate for those headers.
    EXPECT_LE(*reading, 2100);
    // The check still under way has been sent too, so 20 payloads left the server although the
    // reading rests on 19.
    EXPECT_GT(player->bytesSent() - sentBefore, 20 * DownlinkTest::PAYLOAD_LENGTH);
    EXPECT_FALSE(visitor->has(QStringLiteral("call"), QStringLiteral("onBWDone")))
        << "the visitor's own test is not started";
}

TEST_F(FacilityServer, TheDownlinkTestFailsWithoutAVisitorOrWithoutAnAnswer)
{
    VisitServer& server = facility.facility->server();
    // The test is given a way to look up the connection, and this one finds none.
    DownlinkTest nobody(rt, [] { return nullptr; });
    QStringList failures;
    bool measured = false;
    QObject::connect(&nobody, &LinkTest::failed, [&](const QString& why) { failures << why; });
    nobody.start();
    // The failure comes from within start(), so neither a wait nor a step of the clock is needed.
    EXPECT_EQ(failures, QStringList{QStringLiteral("no visitor plays the other party's stream")});
    EXPECT_FALSE(nobody.running());

    // A visitor the server does not read never answers.
    ASSERT_TRUE(facility.run(QStringLiteral("read off")).ok());
    DownlinkTest unread(rt, [&] { return server.playerOf(QStringLiteral("mp4:facility.f4v")); });
    QObject::connect(&unread, &LinkTest::failed, [&](const QString& why) { failures << why; });
    QObject::connect(&unread, &LinkTest::measured, [&](int) { measured = true; });
    unread.start();
    // The check does reach the visitor; it is the answer that the server leaves unread. Waiting
    // here keeps the clock still until then.
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("call"), QStringLiteral("onBWCheck")); }));
    // One millisecond before the limit the test must still be running; the next one brings it to
    // 2000 ms and ends it.
    rt.advance(1999);
    EXPECT_TRUE(unread.running());
    rt.advance(1);
    // Both tests add to the same list, so the second failure is the one at index 1.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[1], QStringLiteral("no answer from the visitor within 2000 ms"));
    EXPECT_FALSE(measured);
    ASSERT_TRUE(facility.run(QStringLiteral("read on")).ok());
}
