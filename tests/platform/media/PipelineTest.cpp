// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "MediaFixtures.h"
#include "support/WaitFor.h"

#include "platform/media/FlvMedia.h"
#include "platform/media/FrameStamp.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/media/SpeexCodec.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::media;
using kivora::test::waitFor;

namespace {

// Stands in for a published stream that a server hands straight to a played
// one; keeps what went through.
class Loopback final : public MediaSource, public MediaSink {
public:
    struct Message {
        bool video;
        quint32 ts;
        QByteArray body;
        bool key;
    };
    std::vector<Message> sent;

    void sendVideoMessage(quint32 ts, const QByteArray& body, bool key) override
    {
        sent.push_back({true, ts, body, key});
        Q_EMIT videoMessage(ts, body);
    }
    void sendAudioMessage(quint32 ts, const QByteArray& body) override
    {
        sent.push_back({false, ts, body, false});
        Q_EMIT audioMessage(ts, body);
    }
    std::vector<Message> video() const
    {
        std::vector<Message> out;
        for (const Message& m : sent)
            if (m.video)
                out.push_back(m);
        return out;
    }
};

struct RealTime : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<runtime::QtRuntime> rt;
    void SetUp() override
    {
        runtime::AppInfo info;
        info.storageDirectory = dir.path();
        rt = std::make_unique<runtime::QtRuntime>(info);
    }
};

using Pipelines = RealTime;

} // namespace

TEST_F(Pipelines, SyntheticDevicesArriveDecodedAtThePublishedSizeWithEveryLossCounted)
{
    // 3 s at 15 fps, paced by real time: on a loaded machine either side may lose pictures.
    constexpr quint64 FRAMES = 45;
    media::test::ScriptedCamera camera;
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Speech,
                                   rt->clock());
    ASSERT_TRUE(camera.setMode(320, 240, 15));
    ASSERT_TRUE(camera.setQuality(20000, 0));
    ASSERT_TRUE(microphone.setSilenceLevel(0));
    Loopback stream;
    SoundOutput speaker{QAudioDevice()};
    PlayPipeline player(*rt, stream, &speaker);
    std::vector<VideoFrame> shown;
    QObject::connect(&player, &PlayPipeline::frameReady, [&](const VideoFrame& f) { shown.push_back(f); });

    {
        PublishPipeline publisher(stream);
        publisher.attachCamera(&camera);
        publisher.attachMicrophone(&microphone);
        ASSERT_TRUE(camera.deliverPaced(rt->clock(), FRAMES));
        // Every picture the camera gave is sent or counted as lost by the publisher, and every
        // picture sent is shown or counted as lost by the player.
        ASSERT_TRUE(waitFor([&] {
            const auto s = publisher.statistics();
            return s.videoFramesSent + s.videoFramesDropped + s.codingErrors == FRAMES;
        })) << publisher.statistics().videoFramesSent
            << " sent";
        ASSERT_TRUE(waitFor([&] {
            const auto p = player.statistics();
            return p.shownFrames + p.lostFrames == publisher.statistics().videoFramesSent &&
                   speaker.samplesReceived() >= 16000;
        })) << player.statistics().shownFrames
            << " shown, " << player.statistics().lostFrames << " lost";
        publisher.attachCamera(nullptr);
        publisher.attachMicrophone(nullptr);
        const auto sent = publisher.statistics();
        const auto played = player.statistics();
        EXPECT_GE(shown.size(), FRAMES / 2);
        EXPECT_GE(sent.videoKeyFramesSent, 1u);
        EXPECT_GT(sent.videoBytesSent, 0u);
        EXPECT_GE(sent.audioFramesSent, 50u);
        EXPECT_EQ(sent.codingErrors, 0u);

        // The pictures shown are the camera's, in order; those missing between them and after the
        // last are exactly the losses the two sides counted.
        quint64 expected = 0;
        quint64 gaps = 0;
        for (const VideoFrame& f : shown) {
            EXPECT_EQ(f.width(), 320);
            EXPECT_EQ(f.height(), 240);
            const auto stamp = FrameStampStripe::read(f);
            ASSERT_TRUE(stamp);
            ASSERT_GE(stamp->sequence, expected);
            gaps += stamp->sequence - expected;
            expected = stamp->sequence + 1;
        }
        gaps += FRAMES - expected;
        EXPECT_EQ(gaps, sent.videoFramesDropped + played.lostFrames);
    }

    const auto video = stream.video();
    ASSERT_GE(video.size(), 2u);
    const auto header = flv::parseVideoBody(video.front().body);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, flv::VideoBody::Kind::SequenceHeader);
    const auto first = flv::parseVideoBody(video[1].body);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->key());
    std::optional<quint32> lastVideo, lastAudio;
    for (const auto& m : stream.sent) {
        auto& last = m.video ? lastVideo : lastAudio;
        if (last) {
            EXPECT_GE(m.ts, *last) << "timestamps never step back";
        }
        last = m.ts;
        if (!m.video) {
            EXPECT_EQ(m.body.at(0), flv::SPEEX_AUDIO_HEADER);
        }
    }
    // Capture times: pictures at 15 fps are about 67 ms apart on the stream.
    const double span = double(video.back().ts - video[1].ts) / double(video.size() - 2);
    EXPECT_GT(span, 40.0);

    const auto played = player.statistics();
    EXPECT_EQ(played.decodedFrames, played.shownFrames + played.lostFrames);
    EXPECT_GE(played.decodedFrames, 30u);
    EXPECT_EQ(played.badMessages, 0u);
    EXPECT_GT(played.audioSamplesDecoded, 16000u);
    EXPECT_EQ(player.videoWidth(), 320);
    EXPECT_EQ(player.videoHeight(), 240);
}

TEST_F(Pipelines, FramesACoderFailsOnAreCountedAsCodingErrorsAndTheStreamGoesOn)
{
    constexpr quint64 FRAMES = 20;
    const struct {
        const char* what;
        int videoOpenFailures;
        int everyPicture;
        int everySound;
    } cases[] = {
        {"the video encoder will not open twice", 2, 0, 0},
        {"every fourth picture fails", 0, 4, 0},
        {"every fifth sound frame fails", 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        media::test::CoderFailures plan;
        plan.videoOpenFailures = c.videoOpenFailures;
        plan.everyPicture = c.everyPicture;
        plan.everySound = c.everySound;
        media::test::ScriptedCamera camera;
        ASSERT_TRUE(camera.setMode(160, 120, 15));
        SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted,
                                       SyntheticSound::Kind::Speech, rt->clock());
        ASSERT_TRUE(microphone.setSilenceLevel(0));
        Loopback stream;
        PublishPipeline publisher(stream, {[&] { return std::make_unique<media::test::FailingVideoCoder>(plan); },
                                           [&] { return std::make_unique<media::test::FailingSpeechCoder>(plan); }});
        publisher.attachCamera(&camera);
        publisher.attachMicrophone(&microphone);
        ASSERT_TRUE(camera.deliverPaced(rt->clock(), FRAMES));
        // Each picture is sent, dropped for want of time, or lost to a failure and counted.
        ASSERT_TRUE(waitFor([&] {
            const auto s = publisher.statistics();
            return s.videoFramesSent + s.videoFramesDropped + quint64(plan.videoFailed) == FRAMES &&
                   s.audioFramesSent >= 25;
        }));
        publisher.attachCamera(nullptr);
        publisher.attachMicrophone(nullptr);
        EXPECT_GT(c.everySound > 0 ? plan.soundFailed.load() : plan.videoFailed.load(), 0);
        // The last failures may still be on their way from the coders' threads.
        const auto forced = [&] { return quint64(plan.videoFailed + plan.soundFailed); };
        EXPECT_TRUE(waitFor([&] { return publisher.statistics().codingErrors == forced(); }))
            << publisher.statistics().codingErrors << " counted, " << forced() << " forced";

        // Past the failures the stream starts as a stream does and goes on.
        const auto video = stream.video();
        ASSERT_GE(video.size(), 2u);
        const auto header = flv::parseVideoBody(video[0].body);
        const auto first = flv::parseVideoBody(video[1].body);
        ASSERT_TRUE(header && first);
        EXPECT_EQ(header->kind, flv::VideoBody::Kind::SequenceHeader);
        EXPECT_TRUE(first->key());
        EXPECT_GT(publisher.statistics().audioFramesSent, 0u);
    }
}

TEST_F(Pipelines, ACameraAttachedAgainStartsWithAHeaderAndAKeyFrame)
{
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt->clock());
    ASSERT_TRUE(camera.setMode(160, 120, 30));
    Loopback stream;
    PublishPipeline publisher(stream);
    publisher.attachCamera(&camera);
    ASSERT_TRUE(waitFor([&] { return stream.video().size() >= 10; }));
    publisher.attachCamera(nullptr);
    const size_t before = stream.sent.size();
    publisher.attachCamera(&camera);
    ASSERT_TRUE(waitFor([&] { return stream.sent.size() >= before + 3; }));
    publisher.attachCamera(nullptr);
    const auto header = flv::parseVideoBody(stream.sent[before].body);
    const auto picture = flv::parseVideoBody(stream.sent[before + 1].body);
    ASSERT_TRUE(header && picture);
    EXPECT_EQ(header->kind, flv::VideoBody::Kind::SequenceHeader);
    EXPECT_TRUE(picture->key());
}

TEST_F(Pipelines, ARequestedKeyFrameComesWithTheNextPicture)
{
    media::test::ScriptedCamera camera;
    ASSERT_TRUE(camera.setMode(160, 120, 30));
    ASSERT_TRUE(camera.setKeyFrameInterval(VideoEncoding::MAX_KEY_FRAME_INTERVAL));
    Loopback stream;
    PublishPipeline publisher(stream);
    publisher.attachCamera(&camera);
    quint64 pushed = 0;
    // One picture at a time, each once the one before has been sent.
    const auto next = [&] {
        const size_t before = stream.video().size();
        VideoFrame frame = SyntheticPattern::render(160, 120, pushed, 0);
        frame.timestampMs = qint32(pushed * 33);
        ++pushed;
        camera.push(frame);
        return waitFor([&] { return stream.video().size() > before; }) ? stream.video().back().key : false;
    };
    ASSERT_TRUE(next()) << "the first picture is a key frame";
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(next());
    publisher.requestKeyFrame();
    EXPECT_TRUE(next());
    EXPECT_FALSE(next()) << "one request, one key frame";
    publisher.attachCamera(nullptr);
}

TEST_F(Pipelines, QuietSoundIsHeldBackAtASilenceLevel)
{
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Silence,
                                   rt->clock());
    ASSERT_TRUE(microphone.setSilenceLevel(10));
    Loopback stream;
    PublishPipeline publisher(stream);
    publisher.attachMicrophone(&microphone);
    ASSERT_TRUE(waitFor([&] { return publisher.statistics().audioFramesHeld >= 25; }));
    publisher.attachMicrophone(nullptr);
    EXPECT_EQ(publisher.statistics().audioFramesSent, 0u);
    EXPECT_TRUE(stream.sent.empty());
}

namespace {

// A played stream on simulated time, fed with pictures coded beforehand.
struct PlayOnSimulatedTime : ::testing::Test {
    runtime::SimulatedRuntime rt;
    Loopback stream;
    PlayPipeline player{rt, stream, nullptr};
    H264Encoder encoder;
    quint64 sequence = 0;

    void SetUp() override
    {
        ASSERT_TRUE(encoder.configure({160, 120, 10.0, {0, 50, 100}}));
        stream.sendVideoMessage(0, flv::avcSequenceHeader(encoder.decoderConfiguration()), true);
    }
    // Sends the next picture stamped ts and waits until the player has it.
    // The encoder's own timestamps always rise, whatever the message says.
    void sendPicture(quint32 ts)
    {
        const auto coded = encoder.encode(SyntheticPattern::render(160, 120, sequence, 0), qint64(sequence) * 100);
        ++sequence;
        ASSERT_TRUE(coded && coded->size() == 1);
        const quint64 decoded = player.statistics().decodedFrames;
        stream.sendVideoMessage(ts, flv::avcPicture(coded->front().data, coded->front().key, 0), coded->front().key);
        ASSERT_TRUE(waitFor([&] { return player.statistics().decodedFrames > decoded; }));
    }
};

} // namespace

TEST_F(PlayOnSimulatedTime, LatePicturesAreShownAsTheyComeAndCountAsLost)
{
    quint32 ts = 0;
    for (int i = 0; i < 10; ++i, ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    EXPECT_EQ(player.statistics().lostFrames, 0u);
    EXPECT_EQ(player.currentFps(), 10);
    int drawn = 0;
    QObject::connect(&player, &PlayPipeline::frameReady, [&drawn] { ++drawn; });

    // The network stalls for a second: the pictures behind the stall come
    // one after another, each the newest when it is ready.
    rt.advance(1000);
    for (int i = 0; i < 10; ++i, ts += 100)
        sendPicture(ts);
    const auto stats = player.statistics();
    // Those more than 150 ms behind the pace are late: lost, but shown, so
    // the picture does not freeze while the backlog drains.
    EXPECT_EQ(stats.lostFrames, 9u);
    EXPECT_EQ(stats.lateShownFrames, 9u);
    EXPECT_EQ(stats.shownFrames, 11u);
    EXPECT_EQ(stats.decodedFrames, 20u);
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(player.lastFrame().timestampMs, qint32(ts - 100));
    rt.advance(1001);
    EXPECT_EQ(player.currentFps(), 0);
}

TEST_F(PlayOnSimulatedTime, ABurstAfterADelayIsAllDecodedAndOnlyTheNewestShown)
{
    quint32 ts = 0;
    for (int i = 0; i < 10; ++i, ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    int drawn = 0;
    QObject::connect(&player, &PlayPipeline::frameReady, [&drawn] { ++drawn; });
    // Two seconds of pictures held up on the way arrive at once, the newest
    // of them still more than a second late.
    rt.advance(3000);
    for (int i = 0; i < 20; ++i, ts += 100) {
        const auto coded = encoder.encode(SyntheticPattern::render(160, 120, sequence, 0), qint64(sequence) * 100);
        ++sequence;
        ASSERT_TRUE(coded && coded->size() == 1);
        stream.sendVideoMessage(ts, flv::avcPicture(coded->front().data, coded->front().key, 0), coded->front().key);
    }
    ASSERT_TRUE(waitFor([&] { return player.statistics().decodedFrames == 30u; }));
    const auto stats = player.statistics();
    // Each is decoded, since each refers back to the one before; the
    // superseded late ones are skipped and the newest is on screen.
    EXPECT_EQ(player.lastFrame().timestampMs, qint32(ts - 100));
    EXPECT_GE(drawn, 1);
    EXPECT_LE(drawn, 4) << "the decoder may hand over the first pictures one by one";
    EXPECT_EQ(stats.lostFrames, 20u);
    EXPECT_EQ(stats.shownFrames + stats.lostFrames, stats.decodedFrames);
}

TEST_F(PlayOnSimulatedTime, ALastingNewDelayBecomesThePaceAfterTheWindow)
{
    quint32 ts = 0;
    for (int i = 0; i < 5; ++i, ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    rt.advance(1000); // from here on every picture is a second later than before
    for (int i = 0; i < 70; ++i, ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    const auto stats = player.statistics();
    // Lost until the early, quick pictures leave the five-second window.
    EXPECT_GT(stats.lostFrames, 0u);
    EXPECT_LE(stats.lostFrames, quint64(rtmp::PictureLateness::PACE_WINDOW_MS / 100));
    EXPECT_GT(stats.shownFrames, 20u);
}

TEST_F(PlayOnSimulatedTime, AStreamWhoseTimestampsStartOverIsShownAtOnce)
{
    // Thirty seconds of pictures, then three without, then a new publisher
    // of the name (its reconnection) whose timestamps start from 0 again.
    quint32 ts = 0;
    for (int i = 0; i < 300; ++i, ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    rt.advance(3000);
    const auto before = player.statistics();
    ASSERT_EQ(before.lostFrames, 0u);
    for (ts = 0; ts < 2000; ts += 100) {
        sendPicture(ts);
        rt.advance(100);
    }
    const auto after = player.statistics();
    EXPECT_EQ(after.shownFrames - before.shownFrames, 20u);
    EXPECT_EQ(after.lostFrames, 0u);

    // A picture a little out of order is still not shown.
    sendPicture(ts - 500);
    EXPECT_EQ(player.statistics().lostFrames, 1u);
}

TEST_F(PlayOnSimulatedTime, DamagedMessagesAreCountedAndTheStreamGoesOn)
{
    const quint64 before = player.statistics().badMessages;
    stream.sendVideoMessage(5, QByteArray("\x27\x01\0\0\0\0\0\0\x40\x65", 10), false); // NAL length beyond the data
    stream.sendVideoMessage(6, QByteArray("\x22\0\0", 3), false); // not H.264
    stream.sendVideoMessage(7, flv::avcSequenceHeader(QByteArray("\x01\x4d", 2)), true);
    stream.sendAudioMessage(8, QByteArray("\x22\x01\x02", 3)); // not Speex
    stream.sendAudioMessage(9, QByteArray(1, flv::SPEEX_AUDIO_HEADER)); // nothing in it
    ASSERT_TRUE(waitFor([&] { return player.statistics().badMessages >= before + 5; }));
    // After a bad picture the decoder waits for a key frame.
    encoder.configure({160, 120, 10.0, {0, 50, 1}});
    sendPicture(100);
    EXPECT_EQ(player.statistics().shownFrames, 1u);
}
