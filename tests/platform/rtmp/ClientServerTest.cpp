// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Our client against our server role on loopback sockets.

#include "RtmpProbes.h"
#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Session.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivora::rtmp;
using kivora::testing::Client;
using kivora::testing::StreamProbe;
using kivora::testing::waitFor;

namespace {

// Runs Connection and Stream against a real Server through TCP sockets, and against scripted peers
// where the input has to be something the Server would not send. The fixture gives each test a new
// server whose decisions and calls go through TestHandler; the tests steer it by its refusal field
// and read what it collected. Answers arrive through the event loop, so a test starts an action,
// waits for a condition and then checks. RawPeer and FloodPeer take the server's place with a bare
// Session: they accept connect and then write broken bytes, odd ids or floods. The last test uses
// simulated time, so that lateness does not depend on the machine.
class TestHandler : public ServerHandler {
public:
    // Handed back for every connect request: empty lets the client in, a status turns it away with
    // that code and description.
    std::optional<Status> refusal;
    // Server ends that are connected now, in the order they came. The pointers are borrowed and
    // hold only until disconnected() takes them out.
    std::vector<ServerConnection*> accepted;
    // One entry per logMessage call, since that call leaves no other trace a test could wait for.
    std::vector<AmfValues> logged;

    std::optional<Status> refuseConnect(ServerConnection&, const AmfValue&) override { return refusal; }
    void connected(ServerConnection& c) override { accepted.push_back(&c); }
    void disconnected(ServerConnection& c) override
    {
        // The pointer has to go here, as the object may not outlast its disconnection. Tests also
        // wait for this list to become empty as the sign that the server has noticed an end.
        accepted.erase(std::remove(accepted.begin(), accepted.end(), &c), accepted.end());
    }
    // Shows the outcomes a handler can choose: a result, an error, an empty reply, or no value at
    // all for a method it does not know.
    std::optional<CallReply> call(ServerConnection&, const QString& name, const AmfValues& args) override
    {
        // With no arguments front() would be undefined behaviour, so echo answers null then.
        if (name == QLatin1String("echo"))
            return CallReply{false, args.empty() ? AmfValue::null() : args.front()};
        if (name == QLatin1String("fail"))
            return CallReply{
                // The true makes this an error reply, which reaches the second callback of the
                // caller's Responder, with the status as its info object.
                true,
                Status{QStringLiteral("App.Failed"), QStringLiteral("as asked"), QStringLiteral("error")}.toInfo()};
        if (name == QLatin1String("logMessage")) {
            logged.push_back(args);
            // The method is known and has nothing to return; the test calls it without a
            // responder.
            return CallReply{};
        }
        // No value means an unknown method. The server then answers with an error of its own,
        // which the "nosuch" call sees as CALL_FAILED.
        return std::nullopt;
    }
};

class RtmpClientServer : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test has to check for
    // itself that the server listens.
    void SetUp() override
    {
        server = std::make_unique<Server>(*rt.runtime, &handler);
        ASSERT_TRUE(server->listen());
    }
    QString url(const QString& app = QStringLiteral("visit")) const
    {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(server->port()).arg(app);
    }

    kivora::testing::TestRuntime rt;
    TestHandler handler;
    // Declared last, so it is destroyed first, while the handler and the runtime it was given
    // still exist.
    std::unique_ptr<Server> server;
};

} // namespace

TEST_F(RtmpClientServer, ConnectsAndReportsTheServersFacts)
{
    Client client(*rt.runtime);
    ASSERT_TRUE(client.connectTo(url(QStringLiteral("visit/room7"))));
    ASSERT_EQ(client.statuses.size(), 1u);
    EXPECT_EQ(client.lastCode(), codes::CONNECT_SUCCESS);
    EXPECT_TRUE(client.connection->isConnected());
    // These three are what the server announced, so they show that its control messages were taken
    // in by the time connect succeeded.
    EXPECT_EQ(client.connection->serverChunkSize(), OUTGOING_CHUNK_SIZE);
    EXPECT_EQ(client.connection->windowAckSize(), DEFAULT_WINDOW_ACK_SIZE);
    EXPECT_EQ(client.connection->peerBandwidth(), DEFAULT_WINDOW_ACK_SIZE);
    // Known once the handshake has crossed, and shorter than the time since the runtime began.
    EXPECT_GT(client.connection->roundTripMs(), 0.0);
    // The clock is read after the round trip was measured, so its value is an upper bound however
    // slow the machine is.
    EXPECT_LE(client.connection->roundTripMs(), rt.runtime->clock().millisSinceStart());
    ASSERT_EQ(handler.accepted.size(), 1u);
    EXPECT_EQ(handler.accepted[0]->app(), QStringLiteral("visit/room7"));
    // The client must send the URL as it was given, port and both path parts included, and not put
    // it together again from its pieces.
    EXPECT_EQ(handler.accepted[0]->connectObject().property(QStringLiteral("tcUrl")).toString(),
              url(QStringLiteral("visit/room7")));
}

TEST_F(RtmpClientServer, RefusalsArriveWithTheServersCodeAndNothingAfter)
{
    // The third code is none of the library's constants. It has to arrive unchanged, so the client
    // may not map refusals onto a fixed set.
    for (const QString& code :
         {codes::CONNECT_REJECTED, codes::CONNECT_INVALID_APP, QStringLiteral("Tolmak.Connect.Rejected")}) {
        // The refusal is replaced on each round, before the client connects, because the server
        // asks for it during the connect.
        handler.refusal = Status{code, QStringLiteral("refused in a test"), QStringLiteral("error")};
        Client client(*rt.runtime);
        ASSERT_TRUE(client.connectTo(url())) << code.toStdString();
        EXPECT_EQ(client.lastCode(), code);
        EXPECT_EQ(client.statuses.back().description, QStringLiteral("refused in a test"));
        // The helper's connectTo gives true for a refusal too: it tells that the attempt came to
        // an answer, so whether the client is in has to be asked separately.
        EXPECT_FALSE(client.connection->isConnected());
        // The server ends the connection; the client says nothing more.
        ASSERT_TRUE(waitFor([&] { return server->connections().empty(); }));
        // The server's side is gone, but the client may still have the end of the socket waiting
        // in the event loop. Only after that is handled does a count of one status mean that
        // nothing followed.
        QCoreApplication::processEvents();
        EXPECT_EQ(client.statuses.size(), 1u) << code.toStdString();
        // A call on a connection that is not open is refused by its return value, so no responder
        // would be left waiting.
        EXPECT_FALSE(client.connection->call(QStringLiteral("echo"), std::nullopt));
    }
}

TEST_F(RtmpClientServer, ASocketFailureIsConnectFailed)
{
    Client client(*rt.runtime);
    // The URL itself is valid, so the attempt starts and its failure comes later as a status,
    // unlike the URLs that are refused at once.
    ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(kivora::testing::freeLoopbackPort())));
    ASSERT_EQ(client.statuses.size(), 1u);
    EXPECT_EQ(client.lastCode(), codes::CONNECT_FAILED);
    // The status code alone does not tell why the attempt failed; failure() names the socket as
    // the cause.
    EXPECT_EQ(client.connection->failure(), FailureKind::SocketError);
    EXPECT_FALSE(client.statuses[0].description.isEmpty());
}

TEST_F(RtmpClientServer, AUrlThatCannotBeUsedFailsAtOnceWithoutStatus)
{
    // In order: nothing at all, another scheme, no application, an empty application, no host,
    // port 0, three path parts where two are the most, and a user name with a password.
    for (const char* bad : {"", "http://127.0.0.1/visit", "rtmp://127.0.0.1", "rtmp://127.0.0.1:1935/", "rtmp:///visit",
                            "rtmp://127.0.0.1:0/visit", "rtmp://127.0.0.1/a/b/c", "rtmp://u:p@127.0.0.1/visit"}) {
        Client client(*rt.runtime);
        // This calls the connection itself and not the probe's connectTo, because the return value
        // is the whole answer here.
        EXPECT_FALSE(client.connection->connectTo(QString::fromLatin1(bad))) << bad;
        // A status that was merely queued would show up now, so the check after this covers late
        // ones too.
        QCoreApplication::processEvents();
        EXPECT_TRUE(client.statuses.empty()) << bad;
    }
}

TEST_F(RtmpClientServer, CallsGoBothWaysWithResultsAndErrors)
{
    Client client(*rt.runtime);
    // Handlers are registered before connecting, so the server cannot call a method before it is
    // there.
    client.connection->client().setHandler(QStringLiteral("onBWCheck"),
                                           [](const AmfValues&) { return AmfValue::number(0); });
    client.connection->client().setHandler(QStringLiteral("add"), [](const AmfValues& a) {
        // at() throws when an argument is missing, so this handler relies on being called with two
        // numbers.
        return AmfValue::number(a.at(0).toNumber() + a.at(1).toNumber());
    });
    ASSERT_TRUE(client.connectTo(url()));
    ASSERT_EQ(handler.accepted.size(), 1u);
    // The reference is good as long as this connection stays open, which it does to the end of the
    // test.
    ServerConnection& peer = *handler.accepted[0];

    // Client to server: a result, an error reply, an unknown method, no responder.
    std::vector<std::pair<QString, AmfValue>> replies;
    // The callbacks run after this lambda has returned, so they copy the tag, while replies is
    // reached by reference and has to outlive them. Each entry records which callback ran as well
    // as its value.
    const auto responder = [&](const QString& tag) {
        return Responder{[&, tag](const AmfValue& v) { replies.emplace_back(tag + QStringLiteral(" result"), v); },
                         [&, tag](const AmfValue& v) { replies.emplace_back(tag + QStringLiteral(" error"), v); }};
    };
    ASSERT_TRUE(client.connection->call(QStringLiteral("echo"), responder(QStringLiteral("echo")),
                                        {AmfValue::string(QStringLiteral("ping"))}));
    ASSERT_TRUE(client.connection->call(QStringLiteral("fail"), responder(QStringLiteral("fail"))));
    ASSERT_TRUE(client.connection->call(QStringLiteral("nosuch"), responder(QStringLiteral("nosuch"))));
    ASSERT_TRUE(client.connection->call(QStringLiteral("logMessage"), std::nullopt,
                                        {AmfValue::string(QStringLiteral("a log line"))}));
    // The log call has no responder, so the three replies do not prove that it arrived; the wait
    // looks at the handler's list as well.
    ASSERT_TRUE(waitFor([&] { return replies.size() == 3 && handler.logged.size() == 1; }));
    // The entries are checked by position: replies have to come in the order of the calls, each
    // matched to its own responder.
    EXPECT_EQ(replies[0].first, QStringLiteral("echo result"));
    EXPECT_EQ(replies[0].second.toString(), QStringLiteral("ping"));
    EXPECT_EQ(replies[1].first, QStringLiteral("fail error"));
    EXPECT_EQ(replies[1].second.property(QStringLiteral("code")).toString(), QStringLiteral("App.Failed"));
    EXPECT_EQ(replies[2].first, QStringLiteral("nosuch error"));
    // This error comes from the server itself, for a method the handler does not know; the one
    // before came from the handler.
    EXPECT_EQ(replies[2].second.property(QStringLiteral("code")).toString(), codes::CALL_FAILED);
    EXPECT_EQ(handler.logged[0].at(0).toString(), QStringLiteral("a log line"));

    // Server to client: the client object's return values come back, an unknown name is an error.
    replies.clear();
    // The same helper now collects replies to the server's calls. The list was cleared first, or
    // the wait for three entries would already be met by the old ones. The client's handler adds 2
    // and 40, and 42 comes back.
    ASSERT_TRUE(peer.call(QStringLiteral("add"), responder(QStringLiteral("add")),
                          {AmfValue::number(2), AmfValue::number(40)}));
    ASSERT_TRUE(peer.call(QStringLiteral("onBWCheck"), responder(QStringLiteral("bw"))));
    ASSERT_TRUE(peer.call(QStringLiteral("missing"), responder(QStringLiteral("missing"))));
    ASSERT_TRUE(waitFor([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[0].first, QStringLiteral("add result"));
    EXPECT_EQ(replies[0].second.toNumber(), 42.0);
    EXPECT_EQ(replies[1].first, QStringLiteral("bw result"));
    EXPECT_EQ(replies[1].second, AmfValue::number(0));
    EXPECT_EQ(replies[2].first, QStringLiteral("missing error"));

    // A status call on the connection is a status of the connection.
    peer.sendStatus(
        0, {QStringLiteral("Tolmak.Connect.ClosedByServer"), QStringLiteral("visit over"), QStringLiteral("status")});
    // The status was sent on stream 0, the connection itself, so it arrives among the connection's
    // statuses. Its code is the application's own and is passed on as it is.
    ASSERT_TRUE(waitFor([&] { return client.lastCode() == QStringLiteral("Tolmak.Connect.ClosedByServer"); }));
    EXPECT_EQ(client.statuses.back().description, QStringLiteral("visit over"));
}

TEST_F(RtmpClientServer, AnEstablishedConnectionThatEndsIsClosed)
{
    Client byServer(*rt.runtime);
    ASSERT_TRUE(byServer.connectTo(url()));
    // The end comes from the server's side, so the client learns of it only through the socket and
    // has to be waited for.
    handler.accepted.at(0)->close();
    ASSERT_TRUE(waitFor([&] { return byServer.statuses.size() == 2; }));
    EXPECT_EQ(byServer.lastCode(), codes::CONNECT_CLOSED);
    // The code is the same for both kinds of end; the failure kind tells that the other side
    // closed.
    EXPECT_EQ(byServer.connection->failure(), FailureKind::PeerClosed);
    EXPECT_FALSE(byServer.connection->isConnected());

    Client byClient(*rt.runtime);
    ASSERT_TRUE(byClient.connectTo(url()));
    byClient.connection->close();
    // No wait is needed: the client's own close() reports before it returns.
    ASSERT_EQ(byClient.statuses.size(), 2u);
    EXPECT_EQ(byClient.lastCode(), codes::CONNECT_CLOSED);
    // A close the caller asked for is no failure, so there is no kind to report.
    EXPECT_EQ(byClient.connection->failure(), std::nullopt);

    // Unsubscribed first, the caller hears nothing of its own close.
    Client quiet(*rt.runtime);
    ASSERT_TRUE(quiet.connectTo(url()));
    // Null for the receiver and the slot removes every subscriber of this signal, the probe's
    // included. It has to come before close(), which reports at once.
    QObject::disconnect(quiet.connection.get(), &Connection::status, nullptr, nullptr);
    quiet.connection->close();
    // Earlier connections of this test are in the same list, so an empty list means that the
    // server has seen all of them end. By then the quiet client has had its chance to report
    // something.
    ASSERT_TRUE(waitFor([&] { return handler.accepted.empty(); }));
    EXPECT_EQ(quiet.statuses.size(), 1u);
}

TEST_F(RtmpClientServer, AStreamStillWaitingForItsIdWhenTheConnectionEndsIsClosed)
{
    Client client(*rt.runtime);
    ASSERT_TRUE(client.connectTo(url()));
    // Creating a stream asks the server for an id, and the answer needs the event loop. Until then
    // the stream exists with id 0 and publish is only a wish.
    StreamProbe waiting(*client.connection);
    ASSERT_TRUE(waiting.stream);
    waiting.stream->publish(QStringLiteral("cam"));
    // The event loop has not run since the request, so the answer cannot have been handled,
    // whatever the server has done.
    client.connection->close(); // before the server's answer can have arrived
    EXPECT_FALSE(waiting.stream->isPublishing());
    // A stream that was closed while it waited must stay closed: a later request on it changes
    // nothing.
    waiting.stream->play(QStringLiteral("other"));
    EXPECT_FALSE(waiting.stream->isPlaying());
    // Nor does the connection, once open again, carry it.
    ASSERT_TRUE(client.connectTo(url()));
    // One accepted connection means that the server has let go of the old one and taken the new
    // one.
    ASSERT_TRUE(waitFor([&] { return client.lastCode() == codes::CONNECT_SUCCESS && handler.accepted.size() == 1; }));
    QCoreApplication::processEvents();
    // The old stream gets no status at all, and it must not pick up an id from the new connection.
    EXPECT_TRUE(waiting.statuses.empty());
    EXPECT_EQ(waiting.stream->streamId(), 0u);
}

TEST_F(RtmpClientServer, TwoClientsExchangeMediaDataAndPublishNotifications)
{
    const QString name = QStringLiteral("mp4:visit_42.f4v");
    Client publisherConn(*rt.runtime);
    Client playerConn(*rt.runtime);
    ASSERT_TRUE(publisherConn.connectTo(url()));
    ASSERT_TRUE(playerConn.connectTo(url()));

    // The player comes first and waits for the publisher.
    StreamProbe player(*playerConn.connection);
    ASSERT_TRUE(player.stream);
    player.stream->setBufferTime(0);
    player.stream->play(name);
    // Play starts although nobody publishes the name yet; the player hears of the publisher later
    // by a separate notification.
    ASSERT_TRUE(player.waitStatus(codes::PLAY_START));

    StreamProbe publisher(*publisherConn.connection);
    publisher.stream->publish(name);
    ASSERT_TRUE(publisher.waitStatus(codes::PUBLISH_START));
    // Waiting for the player's notification before sending means that the server has joined the
    // two, so the counts below can be exact.
    ASSERT_TRUE(player.waitStatus(codes::PLAY_PUBLISH_NOTIFY));

    // The server takes @setDataFrame as an instruction: the player receives its first argument as
    // the name, onMetaData, with the array as the first value.
    publisher.stream->send(QStringLiteral("@setDataFrame"),
                           {AmfValue::string(QStringLiteral("onMetaData")),
                            AmfValue::ecmaArray({{QStringLiteral("width"), AmfValue::number(320)}})});
    // Other data passes through under its own name and, unlike the metadata, is not kept for
    // players who join later.
    publisher.stream->send(QStringLiteral("onResolutionChanged"), {AmfValue::number(640), AmfValue::number(480)});
    // An inter frame before the first key frame is held back from the player.
    publisher.stream->sendVideo(0, QByteArray::fromHex("2701000000aa"));
    // The codec header goes through to the player although the inter frame before it did not, and
    // the server keeps it for later joiners.
    publisher.stream->sendVideo(0, QByteArray::fromHex("1700000000") + "avc header");
    // Twenty frames 66 ms apart, where 10 and 20 are key frames, each with a sound 10 ms after it.
    // The index gives the timestamp, so the player's side can be checked by position.
    for (std::uint32_t i = 1; i <= 20; ++i) {
        publisher.stream->sendVideo(i * 66,
                                    QByteArray(i % 10 == 0 ? "\x17\x01" : "\x27\x01", 2) + QByteArray(3000, 'v'));
        publisher.stream->sendAudio(i * 66 + 10, QByteArray("\xb2", 1) + QByteArray(40, 'a'));
    }
    ASSERT_TRUE(
        waitFor([&] { return player.video.size() == 21 && player.audio.size() == 20 && player.data.size() == 2; }));
    EXPECT_EQ(player.data[0].first, QStringLiteral("onMetaData"));
    EXPECT_EQ(player.data[0].second.at(0).property(QStringLiteral("width")).toNumber(), 320.0);
    EXPECT_EQ(player.data[1].first, QStringLiteral("onResolutionChanged"));
    EXPECT_EQ(player.data[1].second.at(1).toNumber(), 480.0);
    // This also shows that the early inter frame was left out, since it would have come first.
    EXPECT_EQ(player.video[0].second, QByteArray::fromHex("1700000000") + "avc header");
    // Index 0 is the header, so the entry at i is the frame that was sent with timestamp i * 66: 2
    // bytes of head and 3000 of body.
    for (std::size_t i = 1; i < player.video.size(); ++i) {
        EXPECT_EQ(player.video[i].first, i * 66);
        EXPECT_EQ(player.video[i].second.size(), 3002);
    }
    EXPECT_EQ(player.audio.back().first, 20u * 66 + 10);
    // The stream's time is that of the newest media received, in seconds. The last sound was sent
    // at 20 * 66 + 10 = 1330 ms, so it is 1.33.
    EXPECT_EQ(player.stream->time(), (20 * 66 + 10) / 1000.0);
    EXPECT_GT(player.stream->videoBytesPerSecond(), 0.0);
    EXPECT_EQ(publisher.stream->droppedVideoFrames(), 0u);

    // The server's own status on the player's stream.
    ServerConnection* playerPeer = nullptr;
    // Both clients are in the list. The player's server end is the one that has a stream playing
    // this name, and the id of that stream is needed for the status.
    for (ServerConnection* c : handler.accepted)
        if (c->playingStream(name))
            playerPeer = c;
    ASSERT_NE(playerPeer, nullptr);
    playerPeer->sendStatus(*playerPeer->playingStream(name), {QStringLiteral("Tolmak.Publish.Notify"),
                                                              QStringLiteral("CheckIn.Yes"), QStringLiteral("status")});
    // The status was addressed to a stream id and not to 0, so it arrives at the player's stream.
    ASSERT_TRUE(player.waitStatus(QStringLiteral("Tolmak.Publish.Notify")));
    EXPECT_EQ(player.statuses.back().description, QStringLiteral("CheckIn.Yes"));

    // A second player that joins late gets the metadata and the codec header
    // first, then the pictures from the last key frame (the twentieth).
    StreamProbe late(*playerConn.connection);
    // This is a second stream on the player's connection, so the two streams are told apart by
    // their ids alone.
    late.stream->play(name);
    // Two pictures are enough because frame 20 is itself a key frame and nothing came after it.
    // Frames 11 to 19 must not be sent again.
    ASSERT_TRUE(waitFor([&] { return late.video.size() == 2 && late.data.size() == 1; }));
    EXPECT_EQ(late.data[0].first, QStringLiteral("onMetaData"));
    EXPECT_EQ(late.video[0].second, QByteArray::fromHex("1700000000") + "avc header");
    // 20 * 66 = 1320: the frame keeps its own timestamp and does not start at zero for the late
    // player.
    EXPECT_EQ(late.video[1].first, 20u * 66);

    // The publisher goes and comes back.
    publisher.stream->close();
    ASSERT_TRUE(player.waitStatus(codes::PLAY_UNPUBLISH_NOTIFY));
    // The list still holds the first publish notification, which would satisfy the next such wait
    // at once.
    player.statuses.clear();
    StreamProbe again(*publisherConn.connection);
    again.stream->publish(name);
    ASSERT_TRUE(player.waitStatus(codes::PLAY_PUBLISH_NOTIFY));

    // And goes with its connection.
    publisherConn.connection.reset();
    // The connection was destroyed without closing its stream, so the server has to conclude from
    // the end of the socket that the name is free and tell the players. The list was cleared since
    // the last such status, so this one is new.
    ASSERT_TRUE(player.waitStatus(codes::PLAY_UNPUBLISH_NOTIFY));
}

TEST_F(RtmpClientServer, ASecondPublisherOfTheSameNameIsRefused)
{
    Client a(*rt.runtime);
    Client b(*rt.runtime);
    ASSERT_TRUE(a.connectTo(url()));
    ASSERT_TRUE(b.connectTo(url()));
    StreamProbe first(*a.connection);
    first.stream->publish(QStringLiteral("same"));
    // The first publisher has to be granted the name before the second asks, since requests on two
    // connections may arrive in either order.
    ASSERT_TRUE(first.waitStatus(codes::PUBLISH_START));
    StreamProbe second(*b.connection);
    second.stream->publish(QStringLiteral("same"));
    // The name belongs to the whole server and not to one connection, so the second client is
    // refused.
    ASSERT_TRUE(second.waitStatus(codes::PUBLISH_BAD_NAME));
}

namespace {

// A peer that completes the handshake and accepts connect, then writes the
// given raw bytes, and closes when told. It also grants streams (with the
// given id, after a stray reply of the given transaction id) and publishing,
// and can stop reading once a stream publishes. It answers "echo" with its
// first argument, and "probe" with a _result whose body ends in probeTail.
class RawPeer : public QObject {
public:
    // Written straight to the socket after the reply to connect, past the session, so it may be
    // anything, including what a Session would not produce.
    QByteArray bytes;
    QByteArray probeTail;
    bool closeAfter = false;
    bool stopReadingAfterPublish = false;
    // Any number can go here, so a test can grant an id that is none. It has to be set before the
    // client asks for a stream.
    AmfValue streamId = AmfValue::number(1);
    // When set, an additional reply with this transaction id and the value 99 goes out before the
    // real one.
    std::optional<double> strayReplyId;

    RawPeer()
    {
        // Port 0 lets the system choose a free one, which port() then reports.
        _listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_listener, &QTcpServer::newConnection, this, [this] {
            // One client per peer: there is one socket and one session, and the session keeps the
            // state of that client's handshake.
            _socket = _listener.nextPendingConnection();
            QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        });
    }
    quint16 port() const { return _listener.serverPort(); }

private:
    void read()
    {
        // The session also answers the handshake in here. That may leave output without any event,
        // so the write at the end of read() is not tied to a command.
        _session.receive(_socket->readAll());
        for (const SessionEvent& e : _session.takeEvents()) {
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("createStream")) {
                // The stray reply goes first, so a client that took it for an answer would end up
                // with stream 99 and not the real id.
                if (strayReplyId)
                    _session.sendCommand(
                        0, {QStringLiteral("_result"), *strayReplyId, AmfValue::null(), {AmfValue::number(99)}});
                _session.sendCommand(
                    0, {QStringLiteral("_result"), e.command.transactionId, AmfValue::null(), {streamId}});
            }
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("echo"))
                _session.sendCommand(
                    0, {QStringLiteral("_result"), e.command.transactionId, AmfValue::null(), e.command.arguments});
            // The start of the reply is well formed and carries the right transaction id; only
            // what follows can be broken. sendCommand would encode a whole command, so the message
            // is put together by hand.
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("probe"))
                _session.sendMessage(
                    CSID_COMMAND, MessageType::CommandAmf0, 0, 0,
                    encodeCommand({QStringLiteral("_result"), e.command.transactionId, AmfValue::null(), {}}) +
                        probeTail);
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("publish")) {
                // The status goes out on stream 1, which matches the default streamId.
                _session.sendCommand(1, {QStringLiteral("onStatus"),
                                         0,
                                         AmfValue::null(),
                                         {Status{codes::PUBLISH_START, {}, QStringLiteral("status")}.toInfo()}});
                // Without this signal read() does not run again, so the peer handles nothing more
                // that the client sends. The status just queued still leaves by the write at the
                // end of this call.
                if (stopReadingAfterPublish)
                    QObject::disconnect(_socket, &QTcpSocket::readyRead, this, nullptr);
            }
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("connect")) {
                _session.sendCommand(0, {QStringLiteral("_result"),
                                         e.command.transactionId,
                                         AmfValue::null(),
                                         {Status{codes::CONNECT_SUCCESS, {}, QStringLiteral("status")}.toInfo()}});
                // The reply to connect has to be on the wire before the raw bytes, so the client
                // is connected when it meets them and ends an established connection.
                _socket->write(_session.takeOutput());
                _socket->write(bytes);
                // disconnectFromHost() sends what is still queued before it closes, so the raw
                // bytes arrive first.
                if (closeAfter)
                    _socket->disconnectFromHost();
                // The output has been taken and written already, so this leaves without the write
                // at the end.
                return;
            }
        }
        _socket->write(_session.takeOutput());
    }
    QTcpServer _listener;
    // Owned by the listener, which is its parent, and null until a client has come.
    QTcpSocket* _socket = nullptr;
    Session _session{Session::Role::Server};
};

} // namespace

TEST_F(RtmpClientServer, BadInputFromTheServerEndsInAClearStatus)
{
    // closeAfter tells whether the peer ends the connection itself; otherwise the client has to
    // end it over the bytes.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closeAfter;
        FailureKind failure;
    };
    // More messages in progress at once than the limit: each a first chunk of
    // 128 bytes of a 1000-byte video message, on chunk streams 64 and up.
    QByteArray unfinished;
    // The bound is inclusive, so one message more than the limit is begun. A first byte of 0 puts
    // the chunk stream id into the next byte, less 64: i = 0 is chunk stream 64. The length 0003e8
    // is 1000, so 128 bytes leave each message unfinished.
    for (std::uint32_t i = 0; i <= MAX_ACTIVE_CHUNK_STREAMS; ++i)
        unfinished += QByteArray(1, '\0') + char(i) +
                      QByteArray::fromHex("000000"
                                          "0003e8"
                                          "09"
                                          "01000000") +
                      QByteArray(128, 'v');
    // In the rows written out, 0a is a full header on chunk stream 10, then come timestamp,
    // length, type and stream id. The first row needs only the header: it announces ffffff,
    // 16777215 bytes, and is refused before any of them arrive. The last row breaks no rule until
    // the socket closes with 872 of its 1000 bytes missing.
    const Case cases[] = {
        {"message over the length limit",
         QByteArray::fromHex("0a"
                             "000000"
                             "ffffff"
                             "09"
                             "01000000"),
         false, FailureKind::MessageTooLong},
        {"unknown message type",
         QByteArray::fromHex("0a"
                             "000000"
                             "000001"
                             "07"
                             "00000000"
                             "78"),
         false, FailureKind::UnknownMessageType},
        {"too many messages in progress", unfinished, false, FailureKind::TooManyChunkStreams},
        {"peer closes mid-message",
         QByteArray::fromHex("0a"
                             "000000"
                             "0003e8"
                             "09"
                             "01000000") +
             QByteArray(128, 'v'),
         true, FailureKind::PeerClosed},
    };
    for (const Case& c : cases) {
        RawPeer peer;
        peer.bytes = c.bytes;
        peer.closeAfter = c.closeAfter;
        Client client(*rt.runtime);
        ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port()))) << c.name;
        // The first status is the accepted connect and the second is the end that the bytes
        // caused.
        ASSERT_TRUE(waitFor([&] { return client.statuses.size() == 2; })) << c.name;
        EXPECT_EQ(client.statuses[0].code, codes::CONNECT_SUCCESS) << c.name;
        EXPECT_EQ(client.statuses[1].code, codes::CONNECT_CLOSED) << c.name;
        // The code is CONNECT_CLOSED in every row, so the failure kind is what shows that the
        // right check ended the connection.
        EXPECT_EQ(client.connection->failure(), c.failure)
            << c.name << ": " << client.statuses[1].description.toStdString();
        EXPECT_FALSE(client.statuses[1].description.isEmpty()) << c.name;
    }
}

namespace {

// An AMF0 long string of length bytes of 'x'.
QByteArray longString(std::uint32_t length)
{
    // A marker byte, then the length in four bytes with the highest first: 8,000,000 is written as
    // 00 7a 12 00.
    QByteArray out(1, '\x0c');
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((length >> shift) & 0xff));
    return out + QByteArray(qsizetype(length), 'x');
}

// The chunks of one message from the server on the connection's command chunk stream.
QByteArray serverMessage(MessageType type, std::uint32_t streamId, const QByteArray& payload)
{
    // Two sessions perform a handshake in memory, because a session sends messages only after it.
    // The three passes are the client's opening, the server's answer and the client's last part.
    // What the server has left over is thrown away, so the returned bytes hold the message alone
    // and can be put into a connection whose own handshake is over.
    Session session(Session::Role::Server);
    Session client(Session::Role::Client);
    client.start();
    session.receive(client.takeOutput());
    client.receive(session.takeOutput());
    session.receive(client.takeOutput());
    (void)session.takeOutput();
    session.sendMessage(CSID_COMMAND, type, streamId, 0, payload);
    return session.takeOutput();
}

} // namespace

TEST_F(RtmpClientServer, AServerMessageThatDoesNotDecodeIsSkippedAndAReplyOfItFailsItsCall)
{
    RawPeer peer;
    // An onMetaData of 8 MB past the AMF string limit, then a server call
    // whose arguments end in a truncated value.
    peer.bytes =
        serverMessage(MessageType::DataAmf0, 0, encodeData(QStringLiteral("onMetaData"), {}) + longString(8'000'000)) +
        serverMessage(MessageType::CommandAmf0, 0,
                      encodeCommand({QStringLiteral("onTolmakStatus"), 0, AmfValue::null(), {}}) +
                          QByteArray::fromHex("0200076c"));
    // A string that claims 7 bytes and has one. The transaction id before it is intact, so the
    // client can still tell which call this reply belongs to.
    peer.probeTail = QByteArray::fromHex("0200076c");
    Client client(*rt.runtime);
    ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port())));
    // Both messages are whole on the chunk level and fail only when their values are decoded. That
    // costs the message and not the connection, and the counter is the visible trace.
    ASSERT_TRUE(waitFor([&] { return client.connection->skippedMessages() == 2; }));

    // Either callback sets answered, so the wait ends whichever one runs, but only the error
    // callback fills in the status. A reply taken for a result is thus caught right after the wait
    // and not by a timeout.
    std::optional<Status> failed;
    bool answered = false;
    Responder probe{[&](const AmfValue&) { answered = true; },
                    [&](const AmfValue& info) {
                        answered = true;
                        failed = Status::fromInfo(info);
                    }};
    ASSERT_TRUE(client.connection->call(QStringLiteral("probe"), probe));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(failed.has_value()) << "the skipped reply fails its call";
    // The peer sent a _result, so this error is made by the client in place of the reply it could
    // not read.
    EXPECT_EQ(failed->code, codes::CALL_FAILED);
    EXPECT_FALSE(failed->description.isEmpty());
    // The two from before and the reply to probe.
    EXPECT_EQ(client.connection->skippedMessages(), 3u);

    // The connection goes on.
    std::optional<AmfValue> echoed;
    // An echo after three skipped messages shows that the decoder still finds the start of the
    // next message and that replies still find their calls.
    ASSERT_TRUE(client.connection->call(QStringLiteral("echo"),
                                        Responder{[&](const AmfValue& v) { echoed = v; }, [](const AmfValue&) {}},
                                        {AmfValue::string(QStringLiteral("still here"))}));
    ASSERT_TRUE(waitFor([&] { return echoed.has_value(); }));
    EXPECT_EQ(echoed->toString(), QStringLiteral("still here"));
    EXPECT_TRUE(client.connection->isConnected());
    EXPECT_EQ(client.statuses.size(), 1u) << "no status beyond the connect's";
    EXPECT_FALSE(client.connection->failure().has_value());
}

TEST_F(RtmpClientServer, AClientReplyThatDoesNotDecodeFailsTheServersCallAndTheConnectionGoesOn)
{
    // A client of raw sessions: connects, then answers the server's "ask"
    // with a _result whose body is cut short, and its "ping" properly.
    QTcpSocket socket;
    // Used by the lambdas below through a reference, as is the socket, so both have to stay until
    // the test ends.
    Session session(Session::Role::Client);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        session.receive(socket.readAll());
        for (const SessionEvent& e : session.takeEvents()) {
            // Commands may follow only after the handshake, so connect is sent from this event and
            // not when the socket opens.
            if (e.kind == SessionEvent::Kind::HandshakeDone)
                session.sendCommand(0, {QStringLiteral("connect"),
                                        1,
                                        amfObject({{QStringLiteral("app"), AmfValue::string(QStringLiteral("visit"))}}),
                                        {}});
            if (e.kind != SessionEvent::Kind::Command)
                continue;
            // The reply names the right call and then carries a string of 5,000,000 bytes, over
            // the AMF limit of 4194304, so the server can match it but not decode it.
            if (e.command.name == QLatin1String("ask"))
                session.sendMessage(
                    CSID_COMMAND, MessageType::CommandAmf0, 0, 0,
                    encodeCommand({QStringLiteral("_result"), e.command.transactionId, AmfValue::null(), {}}) +
                        longString(5'000'000));
            if (e.command.name == QLatin1String("ping"))
                session.sendCommand(0, {QStringLiteral("_result"),
                                        e.command.transactionId,
                                        AmfValue::null(),
                                        {AmfValue::string(QStringLiteral("pong"))}});
        }
        // Runs after each read, also when there was no command, because the handshake's own
        // answers leave this way too.
        socket.write(session.takeOutput());
    });
    // The opening of the handshake waits for the socket to connect.
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        session.start();
        socket.write(session.takeOutput());
    });
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    // The handler hears of a client only once its connect command was accepted, so from here the
    // server can call it.
    ASSERT_TRUE(waitFor([&] { return handler.accepted.size() == 1; }));
    ServerConnection* connection = handler.accepted[0];

    std::optional<Status> failed;
    bool answered = false;
    ASSERT_TRUE(connection->call(QStringLiteral("ask"), Responder{[&](const AmfValue&) { answered = true; },
                                                                  [&](const AmfValue& info) {
                                                                      answered = true;
                                                                      failed = Status::fromInfo(info);
                                                                  }}));
    // As on the client's side, the caller is told of the failure at once and is not left waiting
    // for a reply that was thrown away.
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->code, codes::CALL_FAILED);
    EXPECT_EQ(connection->skippedMessages(), 1u);

    std::optional<AmfValue> pong;
    // The same connection carries one more call and a proper answer.
    ASSERT_TRUE(connection->call(QStringLiteral("ping"),
                                 Responder{[&](const AmfValue& v) { pong = v; }, [](const AmfValue&) {}}));
    ASSERT_TRUE(waitFor([&] { return pong.has_value(); }));
    EXPECT_EQ(pong->toString(), QStringLiteral("pong"));
    EXPECT_EQ(handler.accepted.size(), 1u);
}

TEST_F(RtmpClientServer, NumbersFromTheServerThatAreNoStreamIdEndTheStreamWithAStatus)
{
    const double nan = std::nan("");
    // An id has to be a whole number from 1 to 4294967295. The list has one value for each way to
    // miss that: not a number, negative, 0 for the connection itself, a fraction, 2^32 as the
    // first one too large, and numbers far beyond any integer type.
    const double cases[] = {nan, -1, 0, 1.5, 4294967296.0, 1e300, -1e300, std::numeric_limits<double>::infinity()};
    for (double id : cases) {
        RawPeer peer;
        peer.streamId = AmfValue::number(id);
        Client client(*rt.runtime);
        ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port()))) << id;
        StreamProbe publisher(*client.connection);
        publisher.stream->publish(QStringLiteral("cam"));
        // The publish was requested before the id came, so the failure has to reach a stream that
        // is still waiting.
        ASSERT_TRUE(publisher.waitStatus(codes::STREAM_FAILED)) << id;
        EXPECT_EQ(publisher.statuses.back().level, QStringLiteral("error"));
        EXPECT_FALSE(publisher.stream->isPublishing()) << id;
        // A bad id costs the one stream and leaves the connection open for others.
        EXPECT_TRUE(client.connection->isConnected()) << id;
    }
    // A stray reply whose transaction id is NaN answers no call.
    RawPeer peer;
    // NaN is unequal to every number, itself included, so it can match no call that waits.
    peer.strayReplyId = nan;
    Client client(*rt.runtime);
    ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port())));
    StreamProbe publisher(*client.connection);
    publisher.stream->publish(QStringLiteral("cam"));
    ASSERT_TRUE(publisher.waitStatus(codes::PUBLISH_START));
    // The id is 1 from the real reply, not 99 from the stray one.
    EXPECT_EQ(publisher.stream->streamId(), 1u);
}

TEST_F(RtmpClientServer, ADeleteStreamOfNoStreamIdEndsNothing)
{
    const QString name = QStringLiteral("cam");
    Client publisherConn(*rt.runtime);
    ASSERT_TRUE(publisherConn.connectTo(url()));
    StreamProbe publisher(*publisherConn.connection);
    publisher.stream->publish(name);
    ASSERT_TRUE(publisher.waitStatus(codes::PUBLISH_START));
    // The ids below are chosen against stream 1. Cut to 32 bits, 4294967297 and -4294967295 both
    // become 1, and 1.25 becomes 1 without its fraction.
    ASSERT_EQ(publisher.stream->streamId(), 1u);
    Client playerConn(*rt.runtime);
    ASSERT_TRUE(playerConn.connectTo(url()));
    StreamProbe player(*playerConn.connection);
    player.stream->play(name);
    ASSERT_TRUE(player.waitStatus(codes::PLAY_START));

    // Numbers that a careless conversion would turn into stream 1.
    for (double id : {4294967297.0, -4294967295.0, std::nan(""), 1e300, 1.25})
        ASSERT_TRUE(
            publisherConn.connection->call(QStringLiteral("deleteStream"), std::nullopt, {AmfValue::number(id)}));
    // The frame follows the deleteStream calls on the same connection, so when it reaches the
    // player the server has dealt with all of them. Only then do the missing notifications below
    // mean anything.
    publisher.stream->sendVideo(0, QByteArray::fromHex("1701") + "key");
    ASSERT_TRUE(waitFor([&] { return player.video.size() == 1; }));
    EXPECT_FALSE(player.hasStatus(codes::PLAY_UNPUBLISH_NOTIFY));
    EXPECT_FALSE(publisher.hasStatus(codes::UNPUBLISH_SUCCESS));
    // The odd ids cost neither client its connection.
    ASSERT_EQ(handler.accepted.size(), 2u);
}

namespace {

// A server that accepts connect and then never reads again, while it sends
// what asks for an answer (ping requests, calls of methods the client does
// not have) as fast as its socket takes them.
class FloodPeer : public QObject {
public:
    // The two kinds make the client write different answers: replies to pings, and error replies
    // to calls.
    enum class Flood { Pings, Calls };
    explicit FloodPeer(Flood flood) : _flood(flood)
    {
        _listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_listener, &QTcpServer::newConnection, this, [this] {
            _socket = _listener.nextPendingConnection();
            _socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { read(); });
            // Each time the socket has passed on some bytes the queue is filled up again, so the
            // flood goes on without a timer.
            QObject::connect(_socket, &QTcpSocket::bytesWritten, this, [this] { topUp(); });
        });
    }
    quint16 port() const { return _listener.serverPort(); }
    // Counts the bytes of the flood handed to the socket, which is more than the client has
    // received so far. It is used in the failure message only.
    qint64 sent() const { return _sent; }

private:
    void read()
    {
        _session.receive(_socket->readAll());
        for (const SessionEvent& e : _session.takeEvents())
            if (e.kind == SessionEvent::Kind::Command && e.command.name == QLatin1String("connect")) {
                _session.sendCommand(0, {QStringLiteral("_result"),
                                         e.command.transactionId,
                                         AmfValue::null(),
                                         {Status{codes::CONNECT_SUCCESS, {}, QStringLiteral("status")}.toInfo()}});
                // From here on read() does not run again, so none of the client's answers are
                // handled.
                QObject::disconnect(_socket, &QTcpSocket::readyRead, this, nullptr);
                _flooding = true;
            }
        // The reply to connect is written before topUp() adds to the queue, so the client sees the
        // success first.
        _socket->write(_session.takeOutput());
        topUp();
    }
    void topUp()
    {
        // Writes during the handshake also lead here, before connect was accepted, and must not
        // start the flood. The state is checked because the client is expected to end the
        // connection while the flood runs.
        if (!_flooding || !_socket || _socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The loop stops with 1 MiB queued and leaves the rest to the next bytesWritten, so the
        // event loop gets to run the client between batches.
        while (_socket->bytesToWrite() < 1024 * 1024) {
            for (int i = 0; i < 1000; ++i) {
                // A ping carries the running number cut to 32 bits. The calls count from 1,
                // because transaction id 0 asks for no answer and would leave the client with
                // nothing to send.
                if (_flood == Flood::Pings)
                    _session.sendUserControl({UserControlEvent::PingRequest, std::uint32_t(_count++), 0});
                else
                    _session.sendCommand(0, {QStringLiteral("nosuch"), double(++_count), AmfValue::null(), {}});
            }
            // A thousand messages are taken as one array, which keeps the number of writes small.
            const QByteArray bytes = _session.takeOutput();
            _sent += bytes.size();
            _socket->write(bytes);
        }
    }
    Flood _flood;
    QTcpServer _listener;
    QTcpSocket* _socket = nullptr;
    Session _session{Session::Role::Server};
    bool _flooding = false;
    qint64 _count = 0;
    qint64 _sent = 0;
};

} // namespace

TEST_F(RtmpClientServer, APeerThatAsksForAnswersAndNeverReadsEndsTheConnection)
{
    // Both kinds of answer have to count towards the same limit, so each gets a fresh peer and a
    // fresh client.
    for (FloodPeer::Flood flood : {FloodPeer::Flood::Calls, FloodPeer::Flood::Pings}) {
        FloodPeer peer(flood);
        Client client(*rt.runtime);
        ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port())));
        ASSERT_EQ(client.lastCode(), codes::CONNECT_SUCCESS);
        // Some 20 MB of pings must be read and answered first: minutes on a slow machine under the sanitizers.
        ASSERT_TRUE(waitFor([&] { return client.statuses.size() == 2; }, 240'000))
            << int(flood) << ": " << peer.sent() << " bytes sent";
        EXPECT_EQ(client.lastCode(), codes::CONNECT_CLOSED);
        // The client ends the connection itself because its unsent answers have grown too many, so
        // the kind is not PeerClosed.
        EXPECT_EQ(client.connection->failure(), FailureKind::SendBacklogFull)
            << client.statuses.back().description.toStdString();
        EXPECT_FALSE(client.statuses.back().description.isEmpty());
    }
}

TEST(RtmpSendQueue, UnreliableVideoIsDroppedAndCountedWhenThePeerStopsReading)
{
    RawPeer peer;
    peer.stopReadingAfterPublish = true;
    // Simulated time moves only when the test advances it, so how late a queued frame is depends
    // on the loop below and not on the machine. Declared before the client, which uses it to the
    // end.
    kivora::runtime::SimulatedRuntime sim;
    Client client(sim);
    ASSERT_TRUE(client.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(peer.port())));
    ASSERT_EQ(client.lastCode(), codes::CONNECT_SUCCESS);
    StreamProbe publisher(*client.connection);
    // Dropping is for video that was declared unreliable, so this comes before the first frame.
    publisher.stream->setVideoReliable(false);
    publisher.stream->publish(QStringLiteral("cam"));
    ASSERT_TRUE(publisher.waitStatus(codes::PUBLISH_START));

    // Frames of 64 KiB every 33 ms of simulated time, until the socket's
    // buffers are full and queued frames turn late.
    const QByteArray inter = QByteArray("\x27\x01", 2) + QByteArray(65536, 'p');
    publisher.stream->sendVideo(0, QByteArray("\x17\x01", 2) + QByteArray(65536, 'k'));
    // The loop ends with the first dropped frame. The bound keeps a client that drops nothing from
    // running forever: 4999 frames of 64 KiB are about 328 MB.
    for (std::uint32_t i = 1; i < 5000 && publisher.stream->droppedVideoFrames() == 0; ++i) {
        publisher.stream->sendVideo(i * 33, inter);
        publisher.stream->sendAudio(i * 33, QByteArray("\xb2 speex", 7));
        // The socket needs the event loop to pass on what it has queued, and time moves after
        // that, so a frame grows late only if it could not leave in its turn.
        QCoreApplication::processEvents();
        sim.advance(33);
    }
    ASSERT_GT(publisher.stream->droppedVideoFrames(), 0u);
    EXPECT_GT(publisher.stream->videoLossRate(), 0.0);
    // Losing pictures is how a slow peer is dealt with here, so the connection must still be open.
    EXPECT_TRUE(client.connection->isConnected());
    // A key frame is never dropped, and the frames after it may go again.
    const auto dropped = publisher.stream->droppedVideoFrames();
    // The loop's timestamps end at 4999 * 33 = 164967 ms at the latest, so 200000 still goes
    // forward.
    publisher.stream->sendVideo(200'000, QByteArray("\x17\x01", 2) + QByteArray(100, 'k'));
    EXPECT_EQ(publisher.stream->droppedVideoFrames(), dropped);
}
