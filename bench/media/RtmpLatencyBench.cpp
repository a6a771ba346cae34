// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Glass-to-glass latency on RTMP, run by `make bench`: stamped synthetic
// pictures at 640x480 and 30 fps
//  1. through our publish pipeline, our server role on loopback and our play pipeline;
//  2. as the anchor, through the ffmpeg CLI (libx264, zerolatency, fed the same
//     stamped pictures as raw video on a pipe), nginx with the RTMP module and
//     our play pipeline.
// Latency is the time a picture is shown minus its stamped capture time, on
// this machine's wall clock. Prints the medians over the runs of each run's
// p50 and p95, and the number of cores.

#include "platform/media/H264Encoder.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/StampMeter.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/QtRuntime.h"

#include "common/RawFeeder.h"
#include "interop/rtmp/InteropPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace kivora;
using namespace kivora::media;

namespace {

// Sends stamped synthetic pictures along two RTMP paths, RUNS times each, and compares how late
// they are shown. main goes through throughOurServer first and then, where the tools are
// installed, throughFfmpegAndNginx; each builds its player and StampMeter before any picture is
// produced, lets the pictures flow for SECONDS and returns a Run. A run that cannot be set up
// comes back empty and is left out instead of counting as zero. report reduces the remaining runs
// of a path to medians, and main divides the two p50 medians.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int FPS = 30;
constexpr int BANDWIDTH = 65536; // bytes per second
// Given both to our camera and to x264, so the two paths carry key frames equally often: every 24
// pictures at 30 fps is one each 0.8 s.
constexpr int KEY_INTERVAL = 24;
constexpr int SECONDS = 10;
constexpr int RUNS = 3;

using kivora::testing::NGINX_RTMP_MODULE;
using kivora::testing::waitFor;
using Nginx = kivora::testing::NginxRtmp;
using Peer = kivora::testing::RtmpPeer;

// Pumps the event loop instead of sleeping, because sockets and timers served by this thread would
// otherwise stand still during the measurement. The 5 ms limit lets the elapsed time be checked
// again between passes, so the call may overrun ms a little.
void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Robust against one bad run: p50s of 40, 42 and 300 ms give 42. The 0 for an empty vector is not
// printed, as report returns before that.
double median(std::vector<double> v) { return v.empty() ? 0 : StampMeter::quantile(std::move(v), 0.5); }

struct Run {
    StampMeter::Summary stamps;
    PlayPipeline::Statistics played;
};

// The publisher goes first here: the receiver asks for the stream only after PUBLISH_START has
// come. Server and peers are locals, so each run starts with new connections and inherits nothing
// from the one before.
std::optional<Run> throughOurServer(runtime::Runtime& rt)
{
    rtmp::Server server(rt, nullptr);
    if (!server.listen())
        return std::nullopt;
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());
    Peer sender(rt, url);
    Peer receiver(rt, url);
    if (!sender.stream || !receiver.stream)
        return std::nullopt;
    sender.stream->publish(QStringLiteral("bench"));
    if (!waitFor([&] { return sender.has(rtmp::codes::PUBLISH_START); }))
        return std::nullopt;
    // Player and meter are in place before play() is called, so the first pictures to arrive are
    // already measured.
    StreamPlayer player(rt, *receiver.stream, nullptr);
    // The meter reads the same clock that the camera below is given for its stamps; with two
    // different clocks the difference would not be a latency.
    StampMeter meter(rt.clock(), player.pipeline());
    receiver.stream->play(QStringLiteral("bench"));
    if (!waitFor([&] { return receiver.has(rtmp::codes::PLAY_START); }))
        return std::nullopt;

    // Created only after PLAY_START, so no picture is stamped before the receiver's playback has
    // been confirmed.
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt.clock());
    camera.setMode(WIDTH, HEIGHT, FPS);
    camera.setQuality(BANDWIDTH, 0);
    camera.setKeyFrameInterval(KEY_INTERVAL);
    StreamPublisher publisher(*sender.stream);
    publisher.attachCamera(&camera);
    runFor(SECONDS * 1000);
    // Stops the supply before the results are read. The event loop is not run again in between, so
    // pictures still under way are not waited for.
    publisher.attachCamera(nullptr);
    return Run{meter.summary(), player.pipeline().statistics()};
}

// Works in the opposite order to throughOurServer: the receiver is already playing "anchor" when
// ffmpeg starts to publish it, so the start of the stream is not missed while subscribing.
std::optional<Run> throughFfmpegAndNginx(runtime::Runtime& rt, const QString& ffmpegPath)
{
    Nginx nginx;
    if (!nginx.start())
        return std::nullopt;
    Peer receiver(rt, nginx.url(QStringLiteral("live")));
    if (!receiver.stream)
        return std::nullopt;
    StreamPlayer player(rt, *receiver.stream, nullptr);
    StampMeter meter(rt.clock(), player.pipeline());
    receiver.stream->play(QStringLiteral("anchor"));
    if (!waitFor([&] { return receiver.has(rtmp::codes::PLAY_START); }))
        return std::nullopt;

    // ffmpeg counts in bits where BANDWIDTH counts in bytes: 65536 * 8 = 524288 bits per second,
    // used as both the average and the maximum rate.
    const QString rate = QString::number(BANDWIDTH * 8);
    // The rate times the buffer length in seconds, using our encoder's own constant so that both
    // paths get the same rate-control buffer. The cast drops any fraction, leaving a whole number
    // of bits.
    const QString buffer = QString::number(int(BANDWIDTH * 8 * H264Encoder::VBV_SECONDS));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Raw video has no header, so the options before -i must match what the feeder writes: a
    // 640x480 yuv420p picture is 640 * 480 * 3 / 2 = 460800 bytes, and another size would shift
    // every following picture. Preset, tune and profile come from H264Encoder, so changing them
    // there changes the anchor too. Equal keyint and min-keyint with scenecut=0 fix the key frame
    // spacing, while the small probe, nobuffer and flush_packets keep ffmpeg from adding delay of
    // its own.
    ffmpeg.start(ffmpegPath, {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-probesize"),
                              QStringLiteral("32"),
                              QStringLiteral("-fflags"),
                              QStringLiteral("nobuffer"),
                              QStringLiteral("-f"),
                              QStringLiteral("rawvideo"),
                              QStringLiteral("-pix_fmt"),
                              QStringLiteral("yuv420p"),
                              QStringLiteral("-s"),
                              QStringLiteral("%1x%2").arg(WIDTH).arg(HEIGHT),
                              QStringLiteral("-r"),
                              QString::number(FPS),
                              QStringLiteral("-i"),
                              QStringLiteral("-"),
                              QStringLiteral("-c:v"),
                              QStringLiteral("libx264"),
                              QStringLiteral("-preset"),
                              QString::fromLatin1(H264Encoder::PRESET),
                              QStringLiteral("-tune"),
                              QString::fromLatin1(H264Encoder::TUNE),
                              QStringLiteral("-profile:v"),
                              QString::fromLatin1(H264Encoder::PROFILE),
                              QStringLiteral("-b:v"),
                              rate,
                              QStringLiteral("-maxrate"),
                              rate,
                              QStringLiteral("-bufsize"),
                              buffer,
                              QStringLiteral("-x264-params"),
                              QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:log=0").arg(KEY_INTERVAL),
                              QStringLiteral("-flush_packets"),
                              QStringLiteral("1"),
                              QStringLiteral("-f"),
                              QStringLiteral("flv"),
                              nginx.url(QStringLiteral("live/anchor"))});
    if (!ffmpeg.waitForStarted(10'000))
        return std::nullopt;
    bench::RawFeeder feeder(rt.clock(), ffmpeg, WIDTH, HEIGHT, FPS);
    feeder.start();
    // QProcess passes buffered input on to the child from the event loop, so the loop has to keep
    // running while the feeder is active.
    runFor(SECONDS * 1000);
    feeder.stop();
    // Read before ffmpeg is shut down, so that the time it takes to drain and exit does not touch
    // the figures.
    const Run run{meter.summary(), player.pipeline().statistics()};
    // End of input lets ffmpeg finish by itself; it is killed only if it is still running ten
    // seconds later.
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(10'000))
        ffmpeg.kill();
    return run;
}

// Prints the medians over the runs; returns the median p50, if any picture arrived.
std::optional<double> report(const char* title, const std::vector<Run>& runs)
{
    std::vector<double> p50, p95, max, shown, lost;
    for (const Run& r : runs) {
        // This check also covers p95 and max, which are dereferenced below without one of their
        // own: the meter must set all three together. Skipping the whole run keeps the five
        // vectors the same length.
        if (!r.stamps.p50)
            continue;
        p50.push_back(*r.stamps.p50);
        p95.push_back(*r.stamps.p95);
        max.push_back(*r.stamps.max);
        shown.push_back(double(r.stamps.stamped));
        lost.push_back(double(r.played.lostFrames));
    }
    // Counts the runs that showed stamped pictures, not RUNS: if one of three failed, this says 2.
    std::printf("%s: %zu runs of %d s\n", title, p50.size(), SECONDS);
    if (p50.empty()) {
        std::printf("  no stamped pictures arrived\n");
        return std::nullopt;
    }
    // Each column has its own median, so the p50 and p95 printed side by side may stem from
    // different runs.
    std::printf("  median p50 %.0f ms, median p95 %.0f ms, median max %.0f ms; %.0f stamped pictures shown, %.0f lost "
                "per run\n",
                median(p50), median(p95), median(max), median(shown), median(lost));
    return median(p50);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the runtime and so destroyed after it: the storage directory exists for as
    // long as the runtime does and is then removed.
    QTemporaryDir dir;
    runtime::AppInfo info;
    info.storageDirectory = dir.path();
    runtime::QtRuntime rt(info);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("glass-to-glass on RTMP, synthetic camera %dx%d@%d, %d B/s, key frame every %d\n", WIDTH, HEIGHT, FPS,
                BANDWIDTH, KEY_INTERVAL);

    std::vector<Run> ours;
    for (int i = 0; i < RUNS; ++i)
        if (auto run = throughOurServer(rt))
            ours.push_back(*run);
    const auto oursP50 =
        report("ours: publish pipeline -> our server role -> play pipeline (goal p50 <= 100 ms)", ours);

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The anchor is optional. Without its tools the program still succeeds, with our figures alone
    // and no ratio.
    if (ffmpeg.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("nginx")).isEmpty() ||
        !QFile::exists(QString::fromLatin1(NGINX_RTMP_MODULE))) {
        std::printf("anchor: not run (ffmpeg, nginx or its RTMP module missing)\n");
        return 0;
    }
    std::vector<Run> anchor;
    for (int i = 0; i < RUNS; ++i)
        if (auto run = throughFfmpegAndNginx(rt, ffmpeg))
            anchor.push_back(*run);
    const auto anchorP50 = report("anchor: ffmpeg libx264 zerolatency -> nginx-rtmp -> play pipeline", anchor);
    // Needs a result from both paths and a divisor above zero. Below 1 our path is the faster one:
    // 80 ms against 100 ms prints 0.80.
    if (oursP50 && anchorP50 && *anchorP50 > 0)
        std::printf("ratio of median p50, ours/anchor: %.2f\n", *oursP50 / *anchorP50);
    return 0;
}
