// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// What a server's handler controls, through real clients on loopback: the
// media hook, reading a client at a limited rate or not at all, ending a
// client's stream, and the group of pictures kept for late players.

#include "RtmpProbes.h"
#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/MessageChannel.h"
#include "platform/rtmp/Server.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace kivora::rtmp;
using kivora::testing::Client;
using kivora::testing::StreamProbe;
using kivora::testing::waitFor;

namespace {

const QString NAME = QStringLiteral("mp4:other_7.f4v");

QByteArray keyFrame(qsizetype size = 100) { return QByteArray("\x17\x01", 2) + QByteArray(size, 'k'); }
QByteArray interFrame(qsizetype size = 100) { return QByteArray("\x27\x01", 2) + QByteArray(size, 'p'); }
const QByteArray AVC_HEADER = QByteArray::fromHex("1700000000") + "avc header";
const QByteArray AUDIO = QByteArray("\xb2", 1) + QByteArray(20, 'a');

class ControlHandler : public ServerHandler {
public:
    std::function<MediaVerdict(const PublishedMedia&)> decide;
    std::vector<ServerConnection*> accepted;
    int decisions = 0;

    void connected(ServerConnection& c) override { accepted.push_back(&c); }
    void disconnected(ServerConnection& c) override
    {
        accepted.erase(std::remove(accepted.begin(), accepted.end(), &c), accepted.end());
    }
    MediaVerdict publishedMedia(ServerConnection&, const QString&, const PublishedMedia& media) override
    {
        ++decisions;
        return decide ? decide(media) : MediaVerdict::relay();
    }
};

// A server on simulated time, a publisher and a player of NAME, each on its own connection.
class ServerControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<Server>(sim, &handler);
        ASSERT_TRUE(server->listen());
        ASSERT_TRUE(publisherConn.connectTo(url()));
        ASSERT_TRUE(playerConn.connectTo(url()));
        publisher = std::make_unique<StreamProbe>(*publisherConn.connection);
        publisher->stream->publish(NAME);
        ASSERT_TRUE(publisher->waitStatus(codes::PUBLISH_START));
        player = std::make_unique<StreamProbe>(*playerConn.connection);
        player->stream->play(NAME);
        ASSERT_TRUE(player->waitStatus(codes::PLAY_START));
    }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server->port()); }
    ServerConnection* peerOf(bool publishing) const
    {
        for (ServerConnection* c : handler.accepted)
            if (publishing ? c->publishingStream(NAME).has_value() : c->playingStream(NAME).has_value())
                return c;
        return nullptr;
    }
    // Audio is relayed at once: once this one arrives, what was relayed before it has too.
    void sync(StreamProbe& probe, std::uint32_t timestamp)
    {
        publisher->stream->sendAudio(timestamp, AUDIO);
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(probe.audio.begin(), probe.audio.end(),
                               [&](const auto& a) { return a.first == timestamp; });
        }));
    }
    std::vector<quint32> videoTimes(const StreamProbe& probe) const
    {
        std::vector<quint32> out;
        for (const auto& [ts, payload] : probe.video)
            out.push_back(ts);
        return out;
    }

    kivora::runtime::SimulatedRuntime sim;
    ControlHandler handler;
    std::unique_ptr<Server> server;
    Client publisherConn{sim};
    Client playerConn{sim};
    std::unique_ptr<StreamProbe> publisher;
    std::unique_ptr<StreamProbe> player;
};

} // namespace

TEST_F(ServerControl, ByDefaultEveryMessageIsRelayedAndTheHandlerSeesEach)
{
    publisher->stream->sendVideo(0, keyFrame());
    publisher->stream->sendVideo(40, interFrame());
    sync(*player, 50);
    EXPECT_EQ(videoTimes(*player), (std::vector<quint32>{0, 40}));
    EXPECT_EQ(handler.decisions, 3);
}

TEST_F(ServerControl, ADroppedVideoMessageMakesPlayersWaitForTheNextKeyFrame)
{
    handler.decide = [](const PublishedMedia& m) {
        return m.video && m.timestamp == 80 ? MediaVerdict::drop() : MediaVerdict::relay();
    };
    for (std::uint32_t i = 0; i < 8; ++i)
        publisher->stream->sendVideo(i * 40, i % 5 == 0 ? keyFrame() : interFrame());
    sync(*player, 1000);
    // 80 dropped; 120 and 160 refer back to it; 200 is a key frame.
    EXPECT_EQ(videoTimes(*player), (std::vector<quint32>{0, 40, 200, 240, 280}));
    EXPECT_EQ(player->audio.size(), 1u);
}

TEST_F(ServerControl, DelayedVideoGoesOutAfterItsDelayAndKeepsItsOrder)
{
    handler.decide = [](const PublishedMedia& m) { return m.video ? MediaVerdict::delay(300) : MediaVerdict::relay(); };
    publisher->stream->sendVideo(0, keyFrame());
    sync(*player, 10);
    EXPECT_TRUE(player->video.empty());
    // Relayed at once from now on, but behind the delayed frame.
    handler.decide = nullptr;
    publisher->stream->sendVideo(40, interFrame());
    sync(*player, 50);
    sim.advance(299);
    sync(*player, 60);
    EXPECT_TRUE(player->video.empty());
    sim.advance(1);
    ASSERT_TRUE(waitFor([&] { return player->video.size() == 2; }));
    EXPECT_EQ(videoTimes(*player), (std::vector<quint32>{0, 40}));
    // Nothing waits any more: the next frame goes at once.
    publisher->stream->sendVideo(80, interFrame());
    sync(*player, 90);
    EXPECT_EQ(videoTimes(*player), (std::vector<quint32>{0, 40, 80}));
}

TEST_F(ServerControl, AVideoRateLimitLetsThroughItsRateInDecodableGroups)
{
    // 25 frames a second of 1000 bytes, a key frame every 25: 25 kB/s offered, 8 kB/s let through.
    VideoRateLimit limit(8000, 4000);
    handler.decide = [&](const PublishedMedia& m) { return limit.verdict(sim.clock().millisSinceStart(), m); };
    qint64 offered = 0;
    for (std::uint32_t i = 0; i < 100; ++i) {
        const QByteArray frame = i % 25 == 0 ? keyFrame(998) : interFrame(998);
        offered += frame.size();
        publisher->stream->sendVideo(i * 40, frame);
        sync(*player, i * 40 + 1);
        sim.advance(40);
    }
    qint64 relayed = 0;
    for (const auto& [ts, payload] : player->video)
        relayed += payload.size();
    // Four seconds at the rate, the burst, and the frame that went on credit.
    EXPECT_LE(relayed, 4 * 8000 + 4000 + 1000);
    EXPECT_GE(relayed, 4 * 8000 / 2);
    EXPECT_EQ(player->audio.size(), 100u) << "audio is not limited";
    EXPECT_GT(offered, 3 * relayed);
    // Whatever arrives can be decoded: after a gap, a key frame comes first.
    for (std::size_t i = 1; i < player->video.size(); ++i) {
        const bool afterGap = player->video[i].first != player->video[i - 1].first + 40;
        EXPECT_TRUE(!afterGap || isKeyFrame(player->video[i].second)) << player->video[i].first;
    }
}

TEST_F(ServerControl, AConnectionReadNotAtAllStallsItsClientsSendsUntilReadingResumes)
{
    ServerConnection* peer = peerOf(true);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->readLimit(), std::nullopt);
    publisher->stream->setVideoReliable(false);
    publisher->stream->sendVideo(0, keyFrame(20'000));
    ASSERT_TRUE(waitFor([&] { return player->video.size() == 1; }));

    peer->setReadLimit(0);
    EXPECT_EQ(peer->readLimit(), std::optional<qint64>(0));
    // 20 kB frames every 40 ms: the client's socket fills behind TCP, and its
    // send queue drops late video.
    std::uint32_t ts = 40;
    for (int i = 0; i < 2000 && publisher->stream->droppedVideoFrames() == 0; ++i, ts += 40) {
        publisher->stream->sendVideo(ts, interFrame(20'000));
        QCoreApplication::processEvents();
        sim.advance(40);
    }
    ASSERT_GT(publisher->stream->droppedVideoFrames(), 0u);
    // Only what the socket buffers went through: a few of the 20 kB frames at most.
    EXPECT_LT(player->video.size(), 60u);
    EXPECT_TRUE(publisherConn.connection->isConnected());

    peer->setReadLimit(std::nullopt);
    publisher->stream->sendVideo(ts, keyFrame(100));
    ASSERT_TRUE(waitFor([&] { return !player->video.empty() && player->video.back().first == ts; }));
}

TEST_F(ServerControl, AConnectionReadAtALimitedRateCarriesAboutThatRate)
{
    ServerConnection* peer = peerOf(true);
    ASSERT_NE(peer, nullptr);
    peer->setReadLimit(40'000);
    const auto relayed = [&] {
        qint64 bytes = 0;
        for (const auto& [t, payload] : player->video)
            bytes += payload.size();
        return bytes;
    };
    // 100 kB/s offered for five seconds of simulated time. The budget's ticks
    // read what the server's socket holds; after each step the relay has
    // carried at least half of what they allowed (the first few may find
    // nothing there yet, and a message waits for its last bytes).
    std::uint32_t ts = 0;
    for (int i = 1; i <= 125; ++i, ts += 40) {
        publisher->stream->sendVideo(ts, i == 1 ? keyFrame(4000) : interFrame(4000));
        for (int spin = 0; spin < 10; ++spin)
            QCoreApplication::processEvents();
        sim.advance(40);
        const qint64 least = (40'000 * (40 * i - 150) / 1000 - 4014) / 2;
        ASSERT_TRUE(waitFor([&] { return relayed() >= least; })) << i << ": " << relayed();
    }
    for (int spin = 0; spin < 100; ++spin)
        QCoreApplication::processEvents();
    // At most five seconds at the rate, two ticks saved up and the frame the
    // last read began.
    EXPECT_LE(relayed(), 5 * 40'000 + 2 * 40'000 * MessageChannel::READ_TICK_MS / 1000 + 4002);
}

TEST_F(ServerControl, TheHandlerEndsAPlayersOrAPublishersStream)
{
    ServerConnection* playerPeer = peerOf(false);
    ServerConnection* publisherPeer = peerOf(true);
    ASSERT_TRUE(playerPeer && publisherPeer);
    const std::uint32_t playId = *playerPeer->playingStream(NAME);
    EXPECT_FALSE(playerPeer->stopStream(playId + 5,
                                        {QStringLiteral("Tolmak.Play.StoppedByServer"), {}, QStringLiteral("status")}));

    publisher->stream->sendVideo(0, keyFrame());
    ASSERT_TRUE(waitFor([&] { return player->video.size() == 1; }));
    ASSERT_TRUE(playerPeer->stopStream(
        playId, {QStringLiteral("Tolmak.Play.StoppedByServer"), QStringLiteral("stopped"), QStringLiteral("status")}));
    ASSERT_TRUE(player->waitStatus(QStringLiteral("Tolmak.Play.StoppedByServer")));
    EXPECT_FALSE(playerPeer->playingStream(NAME));
    publisher->stream->sendVideo(40, interFrame());
    publisher->stream->sendAudio(50, AUDIO);
    // A second player shows that the relay carried both, and the stopped one got neither.
    StreamProbe second(*playerConn.connection);
    second.stream->play(NAME);
    ASSERT_TRUE(second.waitStatus(codes::PLAY_START));
    sync(second, 60);
    EXPECT_EQ(player->video.size(), 1u);
    EXPECT_TRUE(player->audio.empty());

    const std::uint32_t publishId = *publisherPeer->publishingStream(NAME);
    ASSERT_TRUE(publisherPeer->stopStream(
        publishId, {QStringLiteral("Tolmak.Publish.StoppedByServer"), {}, QStringLiteral("status")}));
    ASSERT_TRUE(publisher->waitStatus(QStringLiteral("Tolmak.Publish.StoppedByServer")));
    ASSERT_TRUE(second.waitStatus(codes::PLAY_UNPUBLISH_NOTIFY));
    const auto secondVideo = second.video.size();
    publisher->stream->sendVideo(80, keyFrame());
    publisher->stream->sendAudio(90, AUDIO);
    // The client may publish the name again, and the players hear of it.
    StreamProbe again(*publisherConn.connection);
    again.stream->publish(NAME);
    ASSERT_TRUE(second.waitStatus(codes::PLAY_PUBLISH_NOTIFY));
    again.stream->sendAudio(100, AUDIO);
    ASSERT_TRUE(waitFor([&] { return !second.audio.empty() && second.audio.back().first == 100; }));
    EXPECT_EQ(second.video.size(), secondVideo) << "nothing of the stopped stream";
    EXPECT_EQ(second.audio.size(), 2u);
}

TEST_F(ServerControl, ALatePlayerGetsTheNewestGroupOfPicturesAtOnce)
{
    publisher->stream->send(QStringLiteral("@setDataFrame"),
                            {AmfValue::string(QStringLiteral("onMetaData")),
                             AmfValue::ecmaArray({{QStringLiteral("width"), AmfValue::number(320)}})});
    publisher->stream->sendVideo(0, AVC_HEADER);
    for (std::uint32_t i = 0; i < 8; ++i)
        publisher->stream->sendVideo(i * 40, i % 5 == 0 ? keyFrame(1000 + i) : interFrame(1000 + i));
    sync(*player, 400);

    StreamProbe late(*playerConn.connection);
    late.stream->play(NAME);
    ASSERT_TRUE(waitFor([&] { return late.video.size() == 4 && late.data.size() == 1; }));
    EXPECT_EQ(late.data[0].first, QStringLiteral("onMetaData"));
    EXPECT_EQ(late.video[0].second, AVC_HEADER);
    EXPECT_EQ(videoTimes(late), (std::vector<quint32>{0, 200, 240, 280}));
    EXPECT_EQ(late.video[1].second, keyFrame(1005));
    // Then live, the next inter frame at once.
    publisher->stream->sendVideo(320, interFrame());
    ASSERT_TRUE(waitFor([&] { return late.video.size() == 5; }));
    EXPECT_EQ(late.video.back().first, 320u);
}

TEST_F(ServerControl, AGroupOfPicturesPastItsBoundIsNotKept)
{
    publisher->stream->sendVideo(0, AVC_HEADER);
    const qsizetype big = MAX_GOP_BYTES / 4;
    for (std::uint32_t i = 0; i < 5; ++i)
        publisher->stream->sendVideo(i * 40, i == 0 ? keyFrame(big) : interFrame(big));
    // Sound may overtake pictures this large: wait for the pictures themselves.
    ASSERT_TRUE(waitFor([&] { return player->video.size() >= 6; }));
    EXPECT_EQ(player->video.size(), 6u);

    StreamProbe late(*playerConn.connection);
    late.stream->play(NAME);
    ASSERT_TRUE(late.waitStatus(codes::PLAY_START));
    publisher->stream->sendVideo(200, interFrame());
    sync(late, 210);
    EXPECT_EQ(videoTimes(late), (std::vector<quint32>{0})) << "the codec header only, then waiting";
    publisher->stream->sendVideo(240, keyFrame());
    publisher->stream->sendVideo(280, interFrame());
    sync(late, 290);
    EXPECT_EQ(videoTimes(late), (std::vector<quint32>{0, 240, 280}));
}
