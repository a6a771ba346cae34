// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Our publish and play pipelines on live RTMP streams through nginx with the
// RTMP module: ffprobe reads what we publish, and we decode what ffmpeg publishes.

#include "interop/rtmp/InteropPeers.h"

#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::media;
using namespace kivora::testing;

namespace {

// A connection to nginx's "live" application with one stream.
struct LivePeer {
    // Gets the runtime in the constructor's initialiser list, so the runtime has to outlive the
    // peer.
    rtmp::Connection connection;
    // Stays null when the connection or the stream couldn't be made, so a test has to check it
    // before using the peer.
    std::unique_ptr<rtmp::Stream> stream;
    // Collects the codes of the connection and of the stream together, in order of arrival.
    // Nothing is removed, so has() also finds a code that came before anyone waited for it.
    std::vector<QString> codes;

    LivePeer(runtime::Runtime& rt, const QString& url) : connection(rt)
    {
        QObject::connect(&connection, &rtmp::Connection::status,
                         [this](const rtmp::Status& s) { codes.push_back(s.code); });
        if (!connection.connectTo(url) || !waitFor([this] { return has(rtmp::codes::CONNECT_SUCCESS); }))
            return;
        stream = connection.createStream();
        if (stream)
            QObject::connect(stream.get(), &rtmp::Stream::status,
                             [this](const rtmp::Status& s) { codes.push_back(s.code); });
    }
    bool has(const QString& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

} // namespace

TEST(RtmpMediaInterop, FfprobeReadsOurPublishedStreamAsH264AtItsSizeAndSpeexAt16kHz)
{
    TestRuntime rt;
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.start()) << nginx.log().toStdString();
    LivePeer peer(*rt.runtime, nginx.url(QStringLiteral("live")));
    ASSERT_TRUE(peer.stream) << nginx.log().toStdString();
    peer.stream->publish(QStringLiteral("visitor"));
    ASSERT_TRUE(waitFor([&] { return peer.has(rtmp::codes::PUBLISH_START); }));

    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt.runtime->clock());
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Speech,
                                   rt.runtime->clock());
    ASSERT_TRUE(camera.setMode(352, 288, 15));
    ASSERT_TRUE(microphone.setSilenceLevel(0));
    StreamPublisher publisher(*peer.stream);
    publisher.attachCamera(&camera);
    publisher.attachMicrophone(&microphone);
    ASSERT_TRUE(waitFor([&] { return publisher.pipeline().statistics().videoFramesSent >= 5; }));

    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"),
                   QStringLiteral("30000000"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,sample_rate,channels"),
                   QStringLiteral("-of"), QStringLiteral("json"), nginx.url(QStringLiteral("live/visitor"))});
    ASSERT_TRUE(ffprobe.waitForStarted(10'000));
    const bool finished = waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 60'000);
    stopProcess(ffprobe);
    ASSERT_TRUE(finished);
    publisher.attachCamera(nullptr);
    publisher.attachMicrophone(nullptr);
    ASSERT_EQ(ffprobe.exitCode(), 0) << QString::fromUtf8(ffprobe.readAllStandardError()).toStdString();

    const QByteArray out = ffprobe.readAllStandardOutput();
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 2) << out.toStdString();
    bool sawVideo = false;
    bool sawAudio = false;
    for (const auto& value : streams) {
        const QJsonObject s = value.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            sawVideo = true;
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            EXPECT_EQ(s.value(QStringLiteral("width")).toInt(), 352);
            EXPECT_EQ(s.value(QStringLiteral("height")).toInt(), 288);
        } else {
            sawAudio = true;
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("speex"));
            EXPECT_EQ(s.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
        }
    }
    EXPECT_TRUE(sawVideo && sawAudio) << out.toStdString();
    EXPECT_EQ(publisher.pipeline().statistics().codingErrors, 0u);
}

TEST(RtmpMediaInterop, OurPlayPipelineDecodesAndCountsWhatFfmpegPublishes)
{
    TestRuntime rt;
    QTemporaryDir dir;
    const QString flv = dir.filePath(QStringLiteral("theirs.flv"));
    ASSERT_TRUE(makeTestFlv(flv)); // 320x240 at 15 fps with Speex
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.start()) << nginx.log().toStdString();

    LivePeer peer(*rt.runtime, nginx.url(QStringLiteral("live")));
    ASSERT_TRUE(peer.stream) << nginx.log().toStdString();
    SoundOutput speaker{QAudioDevice()};
    StreamPlayer player(*rt.runtime, *peer.stream, &speaker);
    std::vector<QSize> sizes;
    QObject::connect(&player.pipeline(), &PlayPipeline::frameReady,
                     [&](const VideoFrame& f) { sizes.emplace_back(f.width(), f.height()); });
    peer.stream->play(QStringLiteral("cam"));

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-re"), QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"),
                  flv, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("flv"),
                  nginx.url(QStringLiteral("live/cam"))});
    ASSERT_TRUE(ffmpeg.waitForStarted(10'000));
    double fps = 0;
    const bool played = waitFor([&] {
        fps = std::max(fps, peer.stream->currentFps());
        return player.pipeline().statistics().decodedFrames >= 45 && speaker.samplesReceived() >= 16000 && fps > 0;
    });
    stopProcess(ffmpeg);
    ASSERT_TRUE(played) << QString::fromUtf8(ffmpeg.readAll()).toStdString();

    const auto stats = player.pipeline().statistics();
    EXPECT_EQ(stats.badMessages, 0u);
    EXPECT_EQ(stats.decodedFrames, stats.shownFrames + stats.lostFrames);
    ASSERT_FALSE(sizes.empty());
    for (const QSize& s : sizes)
        EXPECT_EQ(s, QSize(320, 240));
    EXPECT_GT(stats.audioSamplesDecoded, 16000u);
    // The played stream's frame rate comes from what our decoder reported.
    EXPECT_GT(fps, 0.0);
}
