// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The publish and play pipelines on our RTMP client, through our server role on loopback.

#include "support/RtmpTestSupport.h"

#include "platform/media/FrameStamp.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"

#include <QSize>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::media;
using kivora::testing::waitFor;

namespace {

using Peer = kivora::testing::RtmpPeer;

// Runs a server on loopback for each test. The server holds a reference to the runtime, so rt is
// declared first and destroyed last.
struct RtmpPipelines : ::testing::Test {
    kivora::testing::TestRuntime rt;
    rtmp::Server server{*rt.runtime, nullptr};
    QString url;

    void SetUp() override
    {
        // The port is read only once the server listens. A fatal failure here keeps the test body
        // from running with a useless address.
        ASSERT_TRUE(server.listen());
        url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());
    }
};

} // namespace

TEST_F(RtmpPipelines, SyntheticDevicesThroughOurServerArriveDecodedInOrder)
{
    Peer sender(*rt.runtime, url);
    Peer receiver(*rt.runtime, url);
    ASSERT_TRUE(sender.stream && receiver.stream);
    sender.stream->publish(QStringLiteral("visitor"));
    // Play is asked for only after the server has confirmed the publish, so the name is already
    // live when the receiver joins.
    ASSERT_TRUE(waitFor([&] { return sender.has(rtmp::codes::PUBLISH_START); }));
    receiver.stream->play(QStringLiteral("visitor"));
    ASSERT_TRUE(waitFor([&] { return receiver.has(rtmp::codes::PLAY_START); }));

    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt.runtime->clock());
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Speech,
                                   rt.runtime->clock());
    ASSERT_TRUE(camera.setMode(320, 240, 15));
    ASSERT_TRUE(camera.setQuality(20000, 0));
    ASSERT_TRUE(microphone.setSilenceLevel(0));

    SoundOutput speaker{QAudioDevice()};
    // The player is in place before any device is attached, so it sees the stream from its first
    // message. The exact message counts below depend on that.
    StreamPlayer player(*rt.runtime, *receiver.stream, &speaker);
    std::vector<quint32> sequences;
    std::vector<QSize> sizes;
    QObject::connect(&player.pipeline(), &PlayPipeline::frameReady, [&](const VideoFrame& f) {
        sizes.emplace_back(f.width(), f.height());
        const auto stamp = FrameStampStripe::read(f);
        // A stamp that cannot be read becomes the largest number, which the checks below catch
        // wherever it falls: first, by the comparison with 0xFFFFFFFF; in the middle, because the
        // next number is not greater; last, as a huge gap.
        sequences.push_back(stamp ? stamp->sequence : 0xFFFFFFFFu);
    });

    StreamPublisher publisher(*sender.stream);
    publisher.attachCamera(&camera);
    publisher.attachMicrophone(&microphone);
    // The rates are sampled on each poll and their peaks kept, because they are checked only after
    // the devices are detached, when a current rate may have fallen again.
    double receivedFps = 0;
    double receivedBytesPerSecond = 0;
    double sentBytesPerSecond = 0;
    ASSERT_TRUE(waitFor([&] {
        receivedFps = std::max(receivedFps, receiver.stream->currentFps());
        receivedBytesPerSecond = std::max(receivedBytesPerSecond, receiver.stream->videoBytesPerSecond());
        sentBytesPerSecond = std::max(sentBytesPerSecond, sender.stream->videoBytesPerSecond());
        return sequences.size() >= 45 && speaker.samplesReceived() >= 16000 && receivedFps > 0;
    }));

    // Detached devices send nothing more; what was already sent arrives.
    publisher.attachCamera(nullptr);
    publisher.attachMicrophone(nullptr);
    // Taken after detaching, this is both the target the receiver has to reach and the baseline
    // that shows the publisher sent nothing afterwards.
    const auto sent = publisher.pipeline().statistics();
    ASSERT_TRUE(waitFor([&] {
        const auto p = player.pipeline().statistics();
        // The extra video message is the sequence header, which videoFramesSent leaves out.
        // Waiting for at least the count lets the equality checks below expose any surplus
        // message.
        return p.videoMessages >= sent.videoFramesSent + 1 && p.audioMessages >= sent.audioFramesSent;
    }));
    const auto played = player.pipeline().statistics();
    EXPECT_EQ(publisher.pipeline().statistics().videoFramesSent, sent.videoFramesSent);
    EXPECT_EQ(publisher.pipeline().statistics().audioFramesSent, sent.audioFramesSent);
    EXPECT_EQ(played.videoMessages, sent.videoFramesSent + 1) << "the sequence header and every picture";
    EXPECT_EQ(played.audioMessages, sent.audioFramesSent);

    for (const QSize& s : sizes)
        EXPECT_EQ(s, QSize(320, 240));
    ASSERT_FALSE(sequences.empty());
    EXPECT_NE(sequences.front(), 0xFFFFFFFFu) << "the stamp survives coding";
    // Counts only the numbers missing between two shown pictures: 3, 4, 7 adds 0 and then 2, for 5
    // and 6. Losses before the first shown picture or after the last are not seen here, so the
    // counted losses may exceed the gaps.
    quint64 gaps = 0;
    for (size_t i = 1; i < sequences.size(); ++i) {
        // Strictly greater rules out repeated pictures as well as reordered ones, and keeps the
        // unsigned subtraction below from wrapping.
        ASSERT_GT(sequences[i], sequences[i - 1]) << "at " << i;
        gaps += sequences[i] - sequences[i - 1] - 1;
    }
    // Every missing number is a picture the encoder or the player counted as dropped or late.
    EXPECT_LE(gaps, sent.videoFramesDropped + played.lostFrames);
    EXPECT_EQ(played.badMessages, 0u);
    EXPECT_GT(played.audioSamplesDecoded, 16000u);
    EXPECT_EQ(player.pipeline().videoWidth(), 320);
    EXPECT_EQ(player.pipeline().videoHeight(), 240);
    EXPECT_GT(receivedFps, 0.0);
    EXPECT_GT(receivedBytesPerSecond, 0.0);
    EXPECT_GT(sentBytesPerSecond, 0.0);
    EXPECT_EQ(sender.stream->droppedVideoFrames(), 0u) << "reliable video is never dropped";
}

TEST_F(RtmpPipelines, APlayerJoiningARunningStreamDecodesFromTheNextKeyFrame)
{
    Peer sender(*rt.runtime, url);
    ASSERT_TRUE(sender.stream);
    sender.stream->publish(QStringLiteral("visitor"));
    ASSERT_TRUE(waitFor([&] { return sender.has(rtmp::codes::PUBLISH_START); }));
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt.runtime->clock());
    ASSERT_TRUE(camera.setMode(320, 240, 15));
    ASSERT_TRUE(camera.setQuality(30000, 0));
    StreamPublisher publisher(*sender.stream);
    publisher.attachCamera(&camera);
    // Twenty pictures have gone out before the receiver even connects, so its play request joins
    // in mid-stream, past the opening key frame.
    ASSERT_TRUE(waitFor([&] { return publisher.pipeline().statistics().videoFramesSent >= 20; }));

    Peer receiver(*rt.runtime, url);
    ASSERT_TRUE(receiver.stream);
    // Here the stream is already running, so the player is built before play is requested;
    // messages could otherwise arrive with nothing listening for them.
    StreamPlayer player(*rt.runtime, *receiver.stream, nullptr);
    receiver.stream->play(QStringLiteral("visitor"));
    // The result is kept instead of asserted at once, so that the statistics can be read first and
    // printed if too few pictures were shown. The wait also has to cover the time until a key
    // frame arrives.
    const bool shown = waitFor([&] { return player.pipeline().statistics().shownFrames >= 20; });
    const auto s = player.pipeline().statistics();
    EXPECT_TRUE(shown) << "messages " << s.videoMessages << " decoded " << s.decodedFrames << " bad " << s.badMessages;
    // Joining late must not cost errors either: nothing received before decoding could begin may
    // be counted as a bad message.
    EXPECT_EQ(s.badMessages, 0u);
    EXPECT_EQ(player.pipeline().videoWidth(), 320);
}
