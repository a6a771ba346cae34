// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Our media bodies against the ffmpeg tools: ffprobe reads what we publish,
// and our play pipeline decodes what ffmpeg writes.

#include "FlvFile.h"
#include "support/WaitFor.h"

#include "platform/media/FrameStamp.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/runtime/QtRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::media;
using kivora::test::waitFor;
using media::test::FlvTag;

namespace {

// Keeps what a published stream would carry, as FLV tags.
class RecordingSink final : public MediaSink {
public:
    // Audio and video share one list in the order they were sent, which becomes the order of the
    // tags in the file.
    std::vector<FlvTag> tags;
    // Counts video messages, the sequence header among them, so it is one more than the pictures
    // that can be decoded.
    int pictures = 0;
    int sounds = 0;
    void sendVideoMessage(quint32 ts, const QByteArray& body, bool) override
    {
        tags.push_back({9, ts, body});
        ++pictures;
    }
    void sendAudioMessage(quint32 ts, const QByteArray& body) override
    {
        tags.push_back({8, ts, body});
        ++sounds;
    }
};

// Replays FLV tags as a played stream's messages.
class TagSource final : public MediaSource {
public:
    // Sends everything at once without pacing by timestamp. Tags of other types are passed over,
    // such as the script tag with metadata that ffmpeg writes first.
    void replay(const std::vector<FlvTag>& tags)
    {
        for (const FlvTag& tag : tags) {
            if (tag.type == 9)
                Q_EMIT videoMessage(tag.timestampMs, tag.body);
            else if (tag.type == 8)
                Q_EMIT audioMessage(tag.timestampMs, tag.body);
        }
    }
};

QString tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    // An ASSERT needs a function returning void, so this one records the failure and returns the
    // empty path; the tests stop on it themselves.
    EXPECT_FALSE(path.isEmpty()) << name << " is not installed (scripts/install-deps.sh installs it)";
    return path;
}

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished is also false when the program could not start. The exit code comes last
    // because it means something only after a normal exit.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// GoogleTest builds a new fixture for each test, so each has its own folder and runtime. The
// runtime is declared after the folder and is destroyed before the folder is removed.
struct FlvInterop : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<runtime::QtRuntime> rt;
    void SetUp() override
    {
        runtime::AppInfo info;
        info.storageDirectory = dir.path();
        rt = std::make_unique<runtime::QtRuntime>(info);
    }
};

} // namespace

TEST_F(FlvInterop, FfprobeReadsOurStreamAsH264AtItsSizeAndSpeexAt16kHz)
{
    const QString ffprobe = tool("ffprobe");
    ASSERT_FALSE(ffprobe.isEmpty());
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt->clock());
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Speech,
                                   rt->clock());
    ASSERT_TRUE(camera.setMode(352, 288, 15));
    microphone.setSilenceLevel(0);
    RecordingSink sink;
    {
        // The inner block ends the publisher before its messages are used, while the sink, camera
        // and microphone declared outside it still exist.
        PublishPipeline publisher(sink);
        publisher.attachCamera(&camera);
        publisher.attachMicrophone(&microphone);
        // Twenty video messages are the sequence header and 19 pictures, about 1.3 seconds at 15 a
        // second.
        ASSERT_TRUE(waitFor([&] { return sink.pictures >= 20 && sink.sounds >= 50; }));
        publisher.attachCamera(nullptr);
        publisher.attachMicrophone(nullptr);
    }
    QFile file(dir.filePath(QStringLiteral("ours.flv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // With both flags set the file header announces audio (4) and video (1), 5 in all.
    file.write(media::test::flvFile(sink.tags, true, true));
    // Closing flushes what is still buffered; ffprobe is another process and sees just what has
    // reached the file.
    file.close();

    // With -count_frames ffprobe decodes the streams to fill in nb_read_frames, so the count
    // covers pictures that could be read and not merely packets.
    const auto out = run(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                   QStringLiteral("-show_entries"),
                                   QStringLiteral("stream=codec_type,codec_name,width,height,sample_rate,channels,"
                                                  "nb_read_frames"),
                                   QStringLiteral("-of"), QStringLiteral("json"), file.fileName()});
    ASSERT_TRUE(out);
    const QJsonArray streams = QJsonDocument::fromJson(*out).object().value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 2) << out->toStdString();
    // Two streams of the same kind would pass the size check above; these flags require one of
    // each.
    bool sawVideo = false;
    bool sawAudio = false;
    for (const auto& value : streams) {
        const QJsonObject s = value.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            sawVideo = true;
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            EXPECT_EQ(s.value(QStringLiteral("width")).toInt(), 352);
            EXPECT_EQ(s.value(QStringLiteral("height")).toInt(), 288);
            // ffprobe writes this number as a JSON string, on which toInt() alone would give 0,
            // hence the step through toString(). With 21 video messages, 20 frames are expected.
            EXPECT_EQ(s.value(QStringLiteral("nb_read_frames")).toString().toInt(), sink.pictures - 1)
                << "every picture decodes (the first message is the sequence header)";
        } else {
            sawAudio = true;
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("speex"));
            EXPECT_EQ(s.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
            EXPECT_EQ(s.value(QStringLiteral("channels")).toInt(), 1);
        }
    }
    EXPECT_TRUE(sawVideo && sawAudio);
}

TEST_F(FlvInterop, OurPlayPipelineDecodesWhatFfmpegWrote)
{
    const QString ffmpeg = tool("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty());
    const QString path = dir.filePath(QStringLiteral("theirs.flv"));
    // Three seconds at 15 pictures a second make 45 frames. The zerolatency tuning turns off
    // B-frames, so pictures are stored in display order, and the sound is 16 kHz mono, the form in
    // which FLV carries Speex.
    ASSERT_TRUE(
        run(ffmpeg, {QStringLiteral("-v"),       QStringLiteral("error"),
                     QStringLiteral("-f"),       QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       QStringLiteral("testsrc=size=320x240:rate=15:duration=3"),
                     QStringLiteral("-f"),       QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       QStringLiteral("sine=frequency=440:sample_rate=16000:duration=3"),
                     QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                     QStringLiteral("-tune"),    QStringLiteral("zerolatency"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                     QStringLiteral("-c:a"),     QStringLiteral("libspeex"),
                     QStringLiteral("-ar"),      QStringLiteral("16000"),
                     QStringLiteral("-ac"),      QStringLiteral("1"),
                     QStringLiteral("-y"),       path}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto tags = media::test::readFlv(file.readAll());
    ASSERT_TRUE(tags);

    TagSource source;
    // The braces make this an object; with parentheses the line would declare a function. The
    // default QAudioDevice is a null device, so no sound hardware is named.
    SoundOutput speaker{QAudioDevice()};
    PlayPipeline player(*rt, source, &speaker);
    std::vector<VideoFrame> frames;
    // Connected before the replay, so that the first frame is kept too.
    QObject::connect(&player, &PlayPipeline::frameReady, [&](const VideoFrame& f) { frames.push_back(f); });
    source.replay(*tags);
    // The sound may fall short by 320 samples, one 20 ms Speex frame at 16 kHz: 48000 - 320 =
    // 47680 are enough.
    ASSERT_TRUE(waitFor([&] {
        const auto s = player.statistics();
        return s.decodedFrames >= 45 && s.audioSamplesDecoded >= 3 * 16000 - 320;
    }));
    const auto stats = player.statistics();
    // The wait accepts 45 or more; the exact comparison here also catches a picture counted twice.
    EXPECT_EQ(stats.decodedFrames, 45u) << "three seconds at 15 fps";
    EXPECT_EQ(stats.badMessages, 0u);
    EXPECT_EQ(player.videoWidth(), 320);
    EXPECT_EQ(player.videoHeight(), 240);
    EXPECT_GE(speaker.samplesReceived(), quint64(3 * 16000 - 320));
    // ffmpeg's pictures carry no stamp of ours.
    ASSERT_FALSE(frames.empty());
    // The reader must find no stamp in a foreign test pattern, or it could take ordinary picture
    // content for one.
    EXPECT_FALSE(FrameStampStripe::read(frames.front()));
}
