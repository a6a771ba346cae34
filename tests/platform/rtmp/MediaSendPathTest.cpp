// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The send path of a channel: media one message at a time behind a socket
// that takes less than it is offered, a large picture in slices with sound
// and calls between them, calls ahead of queued media, key frames
// asked for after drops; and, on a real loopback socket, the kernel's bound on
// unsent bytes.

#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/MessageChannel.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Session.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace kivora::rtmp;
using kivora::runtime::SimulatedRuntime;

namespace {

// A socket in memory: what the channel writes waits in its own buffer until
// the peer takes it, a share at a time, as a kernel that accepts less than
// it is offered.
class MemorySocket final : public QTcpSocket {
public:
    MemorySocket() { setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    qint64 bytesToWrite() const override { return _outgoing.size(); }
    qint64 bytesAvailable() const override { return _incoming.size(); }

    // What the peer takes now, at most max bytes, as the kernel would: the
    // channel hears of each write and may refill the buffer meanwhile.
    QByteArray accept(qint64 max)
    {
        QByteArray taken;
        while (taken.size() < max && !_outgoing.isEmpty()) {
            const QByteArray part = _outgoing.left(max - taken.size());
            _outgoing.remove(0, part.size());
            taken += part;
            Q_EMIT bytesWritten(part.size());
        }
        return taken;
    }
    void deliver(const QByteArray& bytes)
    {
        _incoming += bytes;
        Q_EMIT readyRead();
    }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        _outgoing.append(data, size);
        return size;
    }
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, _incoming.size());
        std::memcpy(data, _incoming.constData(), static_cast<std::size_t>(n));
        _incoming.remove(0, n);
        return n;
    }

private:
    QByteArray _outgoing;
    QByteArray _incoming;
};

constexpr std::uint32_t STREAM = 1;
constexpr int INTER_BYTES = 3000;
constexpr int KEY_BYTES = 6000;

QByteArray picture(bool key)
{
    QByteArray body(key ? "\x17\x01" : "\x27\x01", 2);
    body.append(QByteArray(key ? KEY_BYTES : INTER_BYTES, 'p'));
    return body;
}

// A client channel on a memory socket, a server session as its peer, and an
// encoder that sends a key frame as soon as the channel asks for one.
class MediaSendPath : public ::testing::Test {
protected:
    struct Received {
        MessageType type;
        std::uint32_t timestamp;
        bool key;
        qint64 atMs;
        QByteArray payload;
    };

    void SetUp() override
    {
        socket = new MemorySocket;
        channel = std::make_unique<MessageChannel>(rt, Session::Role::Client, socket);
        channel->onKeyFrameWanted = [this](std::uint32_t) {
            keyRequests.push_back(now());
            keyWanted = true;
        };
        channel->queue().setVideoReliable(STREAM, false);
        channel->start();
        for (int i = 0; i < 10 && !channel->session().established(); ++i)
            step(1 << 20);
        ASSERT_TRUE(channel->session().established());
    }

    qint64 now() { return channel->nowMs(); }

    // The peer takes at most max bytes; its answers go back at once.
    void step(qint64 max)
    {
        peer.receive(socket->accept(max));
        for (SessionEvent& e : peer.takeEvents()) {
            if (e.kind == SessionEvent::Kind::Video || e.kind == SessionEvent::Kind::Audio)
                received.push_back({e.kind == SessionEvent::Kind::Video ? MessageType::Video : MessageType::Audio,
                                    e.timestamp, isKeyFrame(e.payload), now(), e.payload});
            else if (e.kind == SessionEvent::Kind::Failed)
                ADD_FAILURE() << "the peer failed: " << e.error.toStdString();
            else if (e.kind == SessionEvent::Kind::Command)
                commands.push_back({e.command.name, received.size()});
        }
        if (peer.hasOutput())
            socket->deliver(peer.takeOutput());
    }

    // A camera at 30 fps and a microphone at 50 blocks a second for ms,
    // with the socket taking bytesPerSecond; the most that waited in the
    // socket's own buffer is kept.
    void run(qint64 ms, qint64 bytesPerSecond)
    {
        constexpr int TICK_MS = 10;
        for (qint64 t = 0; t < ms; t += TICK_MS) {
            rt.advance(TICK_MS);
            const auto stamp = static_cast<std::uint32_t>(now());
            if (stamp - lastVideo >= 33) {
                const bool key = keyWanted;
                keyWanted = false;
                channel->queueMedia({STREAM, MessageType::Video, stamp, picture(key), key, 0});
                sentVideo.push_back(stamp);
                lastVideo = stamp;
            }
            if (stamp - lastAudio >= 20) {
                channel->queueMedia({STREAM, MessageType::Audio, stamp, QByteArray(40, 'a'), true, 0});
                ++sentAudio;
                lastAudio = stamp;
            }
            mostInSocket = std::max(mostInSocket, socket->bytesToWrite());
            step(bytesPerSecond * TICK_MS / 1000);
        }
    }

    std::vector<Received> video() const
    {
        std::vector<Received> out;
        std::copy_if(received.begin(), received.end(), std::back_inserter(out),
                     [](const Received& r) { return r.type == MessageType::Video; });
        return out;
    }

    // Every picture that follows a gap in what was sent is a key frame.
    void expectKeyFramesAfterGaps() const
    {
        const std::vector<Received> pictures = video();
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            const auto before = std::find(sentVideo.begin(), sentVideo.end(), pictures[i].timestamp);
            ASSERT_NE(before, sentVideo.begin());
            if (*std::prev(before) != pictures[i - 1].timestamp) {
                EXPECT_TRUE(pictures[i].key) << "picture " << pictures[i].timestamp << " follows a gap";
            }
        }
    }

    void expectAllAudioInOrder() const
    {
        std::uint32_t last = 0;
        int count = 0;
        for (const Received& r : received)
            if (r.type == MessageType::Audio) {
                EXPECT_GE(r.timestamp, last);
                last = r.timestamp;
                ++count;
            }
        EXPECT_LE(sentAudio - count, static_cast<int>(channel->queue().size()) + 1)
            << "audio is never dropped: what did not arrive still waits";
    }

    // A message's bytes on the wire: its payload, a header and one byte a chunk.
    static qint64 wireBytes(int payload) { return payload + 12 + payload / DEFAULT_CHUNK_SIZE + 1; }

    SimulatedRuntime rt;
    MemorySocket* socket = nullptr; // the channel's child
    std::unique_ptr<MessageChannel> channel;
    Session peer{Session::Role::Server};
    std::vector<Received> received;
    std::vector<std::pair<QString, std::size_t>> commands; // name, media received before it
    std::vector<std::uint32_t> sentVideo;
    int sentAudio = 0;
    std::vector<qint64> keyRequests;
    bool keyWanted = true;
    std::uint32_t lastVideo = 0;
    std::uint32_t lastAudio = 0;
    qint64 mostInSocket = 0;
};

TEST_F(MediaSendPath, ASocketThatTakesLessKeepsOneMessageInItsBufferAndDropsLateVideoInTheQueue)
{
    // 90 kB/s of pictures offered, 20 kB/s taken, for 10 s.
    run(10'000, 20'000);

    EXPECT_LE(mostInSocket, wireBytes(KEY_BYTES + 2) + wireBytes(40) + 64)
        << "Qt's buffer of the socket holds about one message";
    EXPECT_GT(channel->queue().dropped(STREAM), 100u);
    // What went out was not stale: an inter picture left the queue within the
    // lateness rule and then waited only for its own bytes at 20 kB/s.
    for (const Received& r : video())
        if (!r.key) {
            EXPECT_LE(r.atMs - r.timestamp, LATE_VIDEO_THRESHOLD_MS + wireBytes(INTER_BYTES + 2) * 1000 / 20'000 + 20)
                << "picture " << r.timestamp;
        }
    expectKeyFramesAfterGaps();
    expectAllAudioInOrder();

    // Asked for a key frame after the drops, at most once a second.
    ASSERT_FALSE(keyRequests.empty());
    for (std::size_t i = 1; i < keyRequests.size(); ++i)
        EXPECT_GE(keyRequests[i] - keyRequests[i - 1], SendQueue::KEY_FRAME_REQUEST_INTERVAL_MS);
    EXPECT_LE(keyRequests.size(), 10u);
    EXPECT_GE(keyRequests.size(), 5u) << "a stream that keeps losing keeps asking";
}

TEST_F(MediaSendPath, ABurstAfterAStallCarriesNoStaleVideo)
{
    run(2'000, 1 << 20);
    EXPECT_EQ(channel->queue().dropped(STREAM), 0u) << "a link with room drops nothing";
    EXPECT_TRUE(keyRequests.empty());
    const std::size_t before = video().size();

    const qint64 stallStart = now();
    run(3'000, 0);
    EXPECT_LE(mostInSocket, wireBytes(KEY_BYTES + 2) + wireBytes(40) + 64);
    EXPECT_GT(channel->queue().dropped(STREAM), 60u);
    const qint64 resumed = now();
    run(1'000, 1 << 20);

    const std::vector<Received> pictures = video();
    ASSERT_GT(pictures.size(), before + 1);
    // The first picture of the stall went into the socket's empty buffer
    // before the stall was felt; behind it nothing stale follows.
    const auto stalledFrom = static_cast<std::uint32_t>(stallStart) + 40;
    std::size_t first = before;
    while (first < pictures.size() && pictures[first].timestamp <= stalledFrom)
        ++first;
    EXPECT_LE(first - before, 2u);
    ASSERT_LT(first, pictures.size());
    EXPECT_TRUE(pictures[first].key) << "after the stall video starts again with a key frame";
    for (std::size_t i = first; i < pictures.size(); ++i)
        if (!pictures[i].key) {
            EXPECT_GE(static_cast<qint64>(pictures[i].timestamp), resumed - LATE_VIDEO_THRESHOLD_MS)
                << "no inter picture older than the lateness rule is sent";
        }
    expectKeyFramesAfterGaps();
    expectAllAudioInOrder();
    // One request at the first drop, then one a second while frames keep being lost.
    ASSERT_GE(keyRequests.size(), 3u);
    EXPECT_LE(keyRequests.size(), 5u);
    EXPECT_LE(keyRequests.front() - stallStart, LATE_VIDEO_THRESHOLD_MS + 100) << "asked at once";
    for (std::size_t i = 1; i < keyRequests.size(); ++i)
        EXPECT_GE(keyRequests[i] - keyRequests[i - 1], SendQueue::KEY_FRAME_REQUEST_INTERVAL_MS);
    EXPECT_LE(channel->queue().size(), 2u) << "the burst drained the queue";
}

TEST_F(MediaSendPath, CallsOvertakeQueuedMedia)
{
    channel->queue().setVideoReliable(STREAM, true);
    for (std::uint32_t i = 0; i < 20; ++i)
        channel->queueMedia({STREAM, MessageType::Video, i * 33, picture(i == 0), i == 0, 0});
    channel->sendCommand(0, {QStringLiteral("recData"), 2, AmfValue::null(), {AmfValue::string(QString(25000, '1'))}});
    for (int i = 0; i < 400 && commands.empty(); ++i)
        step(1000);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.front().first, QStringLiteral("recData"));
    EXPECT_LE(commands.front().second, 1u) << "at most the message already in the socket goes before the call";
    for (int i = 0; i < 2000 && video().size() < 20; ++i)
        step(1000);
    EXPECT_EQ(video().size(), 20u) << "reliable media all follows, in order";
    EXPECT_EQ(channel->queue().dropped(STREAM), 0u);
}

// A video message of many bytes with a pattern the peer can check.
QByteArray largePicture(int bytes)
{
    QByteArray body("\x17\x01", 2);
    for (int i = 0; i < bytes; ++i)
        body.append(static_cast<char>(i % 251));
    return body;
}

// How a large message shares the socket: the peer's decoder assembles the
// interleaved chunks into the messages sent, and sound and calls sent while
// it is partly written arrive before its end.
struct InterleaveCase {
    const char* name;
    int videoBytes;
    std::uint32_t timestamp;
    bool command;
};

class MediaSendPathInterleave : public MediaSendPath, public ::testing::WithParamInterface<InterleaveCase> {};

TEST_P(MediaSendPathInterleave, ThePeerAssemblesTheSameMessagesAndSoundGoesAheadOfTheRest)
{
    const InterleaveCase c = GetParam();
    channel->queue().setVideoReliable(STREAM, true);
    const QByteArray key = largePicture(c.videoBytes);
    channel->queueMedia({STREAM, MessageType::Video, c.timestamp, key, true, 0});
    step(1000);
    const bool sliced = c.videoBytes > MEDIA_SLICE_BYTES;
    if (sliced) {
        ASSERT_TRUE(video().empty()) << "the picture is partly written";
    }
    channel->queueMedia({STREAM, MessageType::Audio, c.timestamp + 5, QByteArray(40, 'a'), true, 0});
    channel->queueMedia({STREAM, MessageType::Audio, c.timestamp + 25, QByteArray(30, 'b'), true, 0});
    if (c.command)
        channel->sendCommand(0, {QStringLiteral("recData"), 2, AmfValue::null(), {AmfValue::string("x")}});
    for (int i = 0; i < 400 && received.size() < 3; ++i)
        step(1000);

    ASSERT_EQ(received.size(), 3u);
    std::vector<Received> sound;
    std::copy_if(received.begin(), received.end(), std::back_inserter(sound),
                 [](const Received& r) { return r.type == MessageType::Audio; });
    ASSERT_EQ(sound.size(), 2u);
    EXPECT_EQ(sound[0].timestamp, c.timestamp + 5);
    EXPECT_EQ(sound[0].payload, QByteArray(40, 'a'));
    EXPECT_EQ(sound[1].timestamp, c.timestamp + 25);
    EXPECT_EQ(sound[1].payload, QByteArray(30, 'b'));
    ASSERT_EQ(video().size(), 1u);
    EXPECT_EQ(video()[0].timestamp, c.timestamp);
    EXPECT_TRUE(video()[0].payload == key) << "the picture arrives whole and unchanged";
    EXPECT_EQ(received.back().type, sliced ? MessageType::Video : MessageType::Audio)
        << "the sound goes ahead of the rest of a picture begun, not of a picture written whole";
    if (c.command) {
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].first, QStringLiteral("recData"));
        EXPECT_EQ(commands[0].second, 0u) << "the call went ahead of the rest of the picture";
    }
    // What follows on the same chunk streams still decodes.
    channel->queueMedia({STREAM, MessageType::Video, c.timestamp + 33, picture(false), false, 0});
    channel->queueMedia({STREAM, MessageType::Audio, c.timestamp + 45, QByteArray(40, 'c'), true, 0});
    for (int i = 0; i < 400 && received.size() < 5; ++i)
        step(1000);
    ASSERT_EQ(video().size(), 2u);
    EXPECT_EQ(video()[1].timestamp, c.timestamp + 33);
    EXPECT_EQ(video()[1].payload, picture(false));
    EXPECT_EQ(received.back().payload, QByteArray(40, 'c'));
}

INSTANTIATE_TEST_SUITE_P(Messages, MediaSendPathInterleave,
                         ::testing::Values(InterleaveCase{"OneChunk", 100, 1000, false},
                                           InterleaveCase{"ManyChunks", 60'000, 1000, false},
                                           InterleaveCase{"ExtendedTimestamp", 60'000, 0x1000000 + 7, false},
                                           InterleaveCase{"CommandWhilePartlyWritten", 60'000, 1000, true},
                                           InterleaveCase{"ExtendedTimestampAndCommand", 60'000, 0x1000000 + 7, true}),
                         [](const ::testing::TestParamInfo<InterleaveCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(MediaSendPath, SoundQueuedBehindALargeKeyFrameReachesTheSocketBeforeItsLastSlice)
{
    channel->queue().setVideoReliable(STREAM, true);
    channel->queueMedia({STREAM, MessageType::Video, 0, largePicture(60'000), true, 0});
    channel->queueMedia({STREAM, MessageType::Audio, 10, QByteArray(40, 'a'), true, 0});
    EXPECT_LE(socket->bytesToWrite(), MEDIA_SLICE_BYTES) << "a slice at a time";
    QByteArray wire;
    while (socket->bytesToWrite() > 0)
        wire += socket->accept(500);
    const qsizetype sound = wire.indexOf(QByteArray(40, 'a'));
    ASSERT_GE(sound, 0);
    EXPECT_LT(sound, 60'000) << "the sound's bytes come before the picture's last slice";
    peer.receive(wire);
    std::vector<MessageType> types;
    for (const SessionEvent& e : peer.takeEvents())
        if (e.kind == SessionEvent::Kind::Video || e.kind == SessionEvent::Kind::Audio)
            types.push_back(e.kind == SessionEvent::Kind::Video ? MessageType::Video : MessageType::Audio);
    EXPECT_EQ(types, (std::vector<MessageType>{MessageType::Audio, MessageType::Video}));
}

TEST_F(MediaSendPath, AMessageBegunIsFinishedWhileLateWaitingPicturesAreDropped)
{
    const QByteArray key = largePicture(60'000);
    channel->queueMedia({STREAM, MessageType::Video, 0, key, true, 0});
    step(1000);
    ASSERT_TRUE(video().empty()) << "the key frame is partly written";
    channel->queueMedia({STREAM, MessageType::Video, 33, picture(false), false, 0});
    rt.advance(LATE_VIDEO_THRESHOLD_MS + 100);
    channel->queueMedia({STREAM, MessageType::Audio, 40, QByteArray(40, 'a'), true, 0});
    for (int i = 0; i < 400 && video().empty(); ++i)
        step(1000);
    EXPECT_EQ(channel->queue().dropped(STREAM), 1u) << "the late inter picture that waited whole is dropped";
    ASSERT_EQ(video().size(), 1u);
    EXPECT_TRUE(video()[0].payload == key) << "the key frame begun is finished";
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, MessageType::Audio);
    EXPECT_TRUE(channel->queue().empty());
}

TEST_F(MediaSendPath, AChunkSizeAnnouncedWhileAMessageIsPartlyWrittenFollowsItsRest)
{
    channel->queue().setVideoReliable(STREAM, true);
    const QByteArray key = largePicture(60'000);
    channel->queueMedia({STREAM, MessageType::Video, 0, key, true, 0});
    step(1000);
    ASSERT_TRUE(video().empty()) << "the key frame is partly written";
    channel->session().setOutgoingChunkSize(OUTGOING_CHUNK_SIZE);
    channel->flush();
    channel->queueMedia({STREAM, MessageType::Video, 33, largePicture(20'000), false, 0});
    for (int i = 0; i < 400 && video().size() < 2; ++i)
        step(1000);
    ASSERT_EQ(video().size(), 2u);
    EXPECT_TRUE(video()[0].payload == key);
    EXPECT_TRUE(video()[1].payload == largePicture(20'000)) << "the next message is cut at the new size";
    EXPECT_EQ(peer.incomingChunkSize(), OUTGOING_CHUNK_SIZE);
}

// A real loopback connection whose peer reads 20 kB/s: the sender's kernel
// holds no more unsent bytes than its bound, however large its send buffer,
// and the media waits in the send queue instead.
TEST(MediaSendPathOnLoopback, TheKernelHoldsAtMostItsBoundOfUnsentBytes)
{
    kivora::testing::TestRuntime rt;
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A send buffer as large as one grows to on a long link.
    const int sendBuffer = 2 * 1024 * 1024;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    auto* socket = new QTcpSocket;
    ASSERT_TRUE(socket->setSocketDescriptor(fd));
    MessageChannel channel(*rt.runtime, Session::Role::Client, socket);
    channel.start();
    ASSERT_TRUE(kivora::testing::waitFor([&] { return channel.session().established(); }, kivora::testing::WAIT_MS));
    ASSERT_TRUE(kivora::testing::waitFor([&] { return !server.connections().empty(); }, kivora::testing::WAIT_MS));
    server.connections().front()->setReadLimit(20'000);
    EXPECT_GE(channel.kernelUnsentLimit(), MIN_KERNEL_UNSENT_BYTES);

    // 300 kB/s of reliable media offered for 3 s.
    qint64 mostUnsent = 0;
    int sent = 0;
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        channel.queueMedia(
            {STREAM, MessageType::Video, static_cast<std::uint32_t>(sent * 33), picture(sent == 0), sent == 0, 0});
        ++sent;
        const std::optional<qint64> unsent = channel.kernelUnsentBytes();
        ASSERT_TRUE(unsent.has_value());
        mostUnsent = std::max(mostUnsent, *unsent);
    });
    camera.start(10);
    kivora::testing::waitFor([&] { return sent >= 300; }, kivora::testing::WAIT_MS);
    camera.stop();

    // On loopback a write may still fill the segment it began (up to 64 KiB)
    // past the bound; without the bound the kernel takes megabytes.
    EXPECT_LE(mostUnsent, channel.kernelUnsentLimit() + 64 * 1024 + 4096);
    EXPECT_GT(channel.queue().size(), 100u) << "what the link does not take waits in the send queue";
}

} // namespace
