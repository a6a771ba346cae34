// Media benchmarks, run by `make bench`:
//  1. CPU time per media second of H.264 encoding at 640x480 and 30 fps, our
//     encoder against the ffmpeg CLI coding the same synthetic frames with the
//     same x264 settings;
//  2. glass-to-glass latency of synthetic frames through our publish and play
//     pipelines handed to each other in memory (over RTMP: bench_media_rtmp_latency);
//  3. peak memory of a process that publishes and plays.
// Prints medians over the runs, the ratio, and the number of cores.

#include "platform/media/FrameStamp.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace kivora;
using namespace kivora::media;

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int FPS = 30;
constexpr int SECONDS = 10;
constexpr int RUNS = 5;
constexpr int BANDWIDTH = 65536; // bytes per second
constexpr int KEY_INTERVAL = 24;
constexpr int LATENCY_SECONDS = 10;
constexpr int MEMORY_SECONDS = 10;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double seconds(const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; }

// CPU time of this process, every thread counted.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Child {
    int status = -1;
    double cpuSeconds = 0;
    long maxRssKb = 0;
};

// Runs a program to its end and reports its own CPU time and peak memory.
Child runChild(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Child child;
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return child;
    rusage usage{};
    if (wait4(pid, &child.status, 0, &usage) != pid)
        return child;
    child.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    child.maxRssKb = usage.ru_maxrss;
    return child;
}

std::vector<VideoFrame> syntheticFrames()
{
    std::vector<VideoFrame> frames;
    for (int i = 0; i < FPS * SECONDS; ++i)
        frames.push_back(SyntheticPattern::render(WIDTH, HEIGHT, quint64(i), 0));
    return frames;
}

double ourEncodeCpu(const std::vector<VideoFrame>& frames, qint64& bytes)
{
    H264Encoder encoder;
    const double start = processCpuSeconds();
    if (!encoder.configure({WIDTH, HEIGHT, double(FPS), {BANDWIDTH, 0, KEY_INTERVAL}})) {
        std::fprintf(stderr, "cannot open our encoder\n");
        return -1;
    }
    bytes = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto coded = encoder.encode(frames[i], qint64(i) * 1000 / FPS);
        if (coded)
            for (const auto& c : *coded)
                bytes += c.data.size();
    }
    return processCpuSeconds() - start;
}

void encodeBenchmark()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const std::vector<VideoFrame> frames = syntheticFrames();
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.yuv"));
    {
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (const VideoFrame& f : frames)
            file.write(f.bytes());
    }
    const std::string rate = std::to_string(BANDWIDTH * 8);
    const std::string buffer = std::to_string(int(BANDWIDTH * 8 * H264Encoder::VBV_SECONDS));
    const std::string params = "keyint=" + std::to_string(KEY_INTERVAL) + ":min-keyint=" +
                               std::to_string(KEY_INTERVAL) + ":scenecut=0:log=0";
    const std::vector<std::string> command = {
        ffmpeg.toStdString(), "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
        "-s", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "-r", std::to_string(FPS), "-i",
        raw.toStdString(), "-c:v", "libx264", "-preset", H264Encoder::PRESET, "-tune", H264Encoder::TUNE,
        "-profile:v", H264Encoder::PROFILE, "-b:v", rate, "-maxrate", rate, "-bufsize", buffer,
        "-x264-params", params, "-f", "null", "-"};

    std::vector<double> ours;
    std::vector<double> theirs;
    qint64 bytes = 0;
    for (int run = 0; run < RUNS; ++run) {
        ours.push_back(ourEncodeCpu(frames, bytes) / SECONDS);
        if (!ffmpeg.isEmpty()) {
            const Child child = runChild(command);
            if (child.status == 0)
                theirs.push_back(child.cpuSeconds / SECONDS);
        }
    }
    std::printf("encode %dx%d@%d, %d B/s limit, %d runs of %d s of media\n", WIDTH, HEIGHT, FPS, BANDWIDTH, RUNS,
                SECONDS);
    std::printf("  ours:   median %.3f CPU s per media s (produced %.0f B/s)\n", median(ours),
                double(bytes) / SECONDS);
    if (theirs.empty()) {
        std::printf("  ffmpeg: not run (ffmpeg CLI missing or failed)\n");
        return;
    }
    std::printf("  ffmpeg: median %.3f CPU s per media s\n", median(theirs));
    std::printf("  ratio ours/ffmpeg: %.3f (goal <= 1.05)\n", median(ours) / median(theirs));
}

// Loops the published stream straight into a played one.
class Loopback final : public MediaSource, public MediaSink {
public:
    void sendVideoMessage(quint32 ts, const QByteArray& body, bool) override { Q_EMIT videoMessage(ts, body); }
    void sendAudioMessage(quint32 ts, const QByteArray& body) override { Q_EMIT audioMessage(ts, body); }
};

// Publishes and plays synthetic devices for a while; returns each picture's latency in ms.
std::vector<double> publishAndPlay(int secondsToRun, PublishPipeline::Statistics* sent,
                                   PlayPipeline::Statistics* played)
{
    QTemporaryDir dir;
    runtime::AppInfo info;
    info.storageDirectory = dir.path();
    runtime::QtRuntime rt(info);
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt.clock());
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Speech,
                                   rt.clock());
    camera.setMode(WIDTH, HEIGHT, FPS);
    camera.setQuality(BANDWIDTH, 0);
    camera.setKeyFrameInterval(KEY_INTERVAL);
    Loopback stream;
    SoundOutput speaker{QAudioDevice()};
    PlayPipeline player(rt, stream, &speaker);
    std::vector<double> latencies;
    QObject::connect(&player, &PlayPipeline::frameReady, [&](const VideoFrame& f) {
        const auto stamp = FrameStampStripe::read(f);
        if (stamp)
            latencies.push_back(double(rt.clock().currentTimeMs() - stamp->captureWallMs));
    });
    PublishPipeline publisher(stream);
    publisher.attachCamera(&camera);
    publisher.attachMicrophone(&microphone);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < qint64(secondsToRun) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    publisher.attachCamera(nullptr);
    publisher.attachMicrophone(nullptr);
    if (sent)
        *sent = publisher.statistics();
    if (played)
        *played = player.statistics();
    return latencies;
}

void latencyBenchmark()
{
    PublishPipeline::Statistics sent;
    PlayPipeline::Statistics played;
    const std::vector<double> latencies = publishAndPlay(LATENCY_SECONDS, &sent, &played);
    std::printf("glass-to-glass in memory, synthetic camera %dx%d@%d, %d s\n", WIDTH, HEIGHT, FPS, LATENCY_SECONDS);
    if (latencies.empty()) {
        std::printf("  no stamped pictures arrived\n");
        return;
    }
    std::printf("  p50 %.0f ms, p95 %.0f ms, max %.0f ms over %zu pictures (goal p50 <= 100 ms)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.95),
                *std::max_element(latencies.begin(), latencies.end()), latencies.size());
    std::printf("  sent %llu pictures (%llu dropped before coding), %llu B/s of video; shown %llu, lost %llu\n",
                (unsigned long long)sent.videoFramesSent, (unsigned long long)sent.videoFramesDropped,
                (unsigned long long)(sent.videoBytesSent / LATENCY_SECONDS), (unsigned long long)played.shownFrames,
                (unsigned long long)played.lostFrames);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--publish-and-play") {
        publishAndPlay(MEMORY_SECONDS, nullptr, nullptr);
        return 0;
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    encodeBenchmark();
    latencyBenchmark();
    const Child child = runChild({QCoreApplication::applicationFilePath().toStdString(), "--publish-and-play"});
    if (child.status == 0)
        std::printf("peak memory of a process publishing and playing %dx%d@%d for %d s: %.1f MiB\n", WIDTH, HEIGHT,
                    FPS, MEMORY_SECONDS, double(child.maxRssKb) / 1024.0);
    else
        std::printf("peak memory: the publishing and playing process failed\n");
    return 0;
}
