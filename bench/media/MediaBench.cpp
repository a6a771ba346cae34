// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Media benchmarks, run by `make bench`:
//  1. CPU time (user and system, every thread) per media second of our H.264
//     encoder and decoder at 320x240, 640x480 and 1280x720, 30 fps;
//  2. the same for encoding at 640x480, our encoder against the ffmpeg CLI
//     coding the same synthetic frames with the same x264 settings and threads;
//  3. glass-to-glass latency of synthetic frames through our publish and play
//     pipelines handed to each other in memory (over RTMP: bench_media_rtmp_latency);
//  4. peak memory of a process that publishes and plays, as that process's
//     own high-water mark.
// Prints medians over the runs, the ratio, the number of cores and the load
// average, since CPU time per media second grows on a loaded machine too.

#include "platform/media/CodingThreads.h"
#include "platform/media/FrameStamp.h"
#include "platform/media/H264Decoder.h"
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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn, so that a child sees the same environment as this process. POSIX leaves
// the declaration to the program.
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
// Counted in pictures: at 30 fps a key frame comes every 0.8 s.
constexpr int KEY_INTERVAL = 24;
constexpr int LATENCY_SECONDS = 10;
constexpr int MEMORY_SECONDS = 10;

// The sizes of the coding table, each with a bandwidth limit in proportion
// to its area around 64 KiB/s at 640x480.
struct CodingSize {
    int width;
    int height;
    int bandwidth;
};
// 320x240 has a quarter of the area of 640x480 and gets 65536 / 4 = 16384; 1280x720 has three
// times the area and gets 196608.
constexpr CodingSize CODING_SIZES[] = {{320, 240, 16384}, {640, 480, 65536}, {1280, 720, 196608}};

// What the peak-memory child prints last: its own VmHWM in kB.
constexpr const char* PEAK_MEMORY_TAG = "VmHWM-kB ";

// The list must not be empty. Five runs give the third value, 300 pictures the mean of the two
// middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Takes the nearest sample without interpolating. For 300 values p95 is 0.95 * 299 + 0.5 =
    // 284.55, cut to index 284. The list must not be empty.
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

// The clock decides what is counted: the process clock covers every thread, the thread clock only
// the calling one. codeOnce needs both.
double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The 1-, 5- and 15-minute load averages, as the kernel gives them.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString() : "unknown";
}

// This process's own peak resident memory in kB (VmHWM), or -1.
long ownPeakMemoryKb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A status of -1 means that the child was not started or not waited for. Otherwise it is the raw
// value from wait4, which is 0 only for a normal exit with code 0.
struct Child {
    int status = -1;
    double cpuSeconds = 0;
    std::string out;
};

// Runs a program to its end and reports its own CPU time and what it printed.
// (Its ru_maxrss is no measure of its memory: the kernel counts in the memory
// of the parent it was spawned from.)
Child runChild(const std::vector<std::string>& argv)
{
    // Holds pointers into the strings of argv, which must stay unchanged until the spawn, and ends
    // with the null pointer that marks the end of an argument list.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Child child;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes into the pipe; error messages of the child still appear where this
    // program's own do.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path. Both callers see
    // to that, with findExecutable and applicationFilePath.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end, or the read loop below would never see
    // the end of the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return child;
    }
    char buffer[4096];
    // The pipe is emptied before the child is waited for. The other way round, a child with more
    // output than the pipe holds would block while this process waits for it.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        child.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    rusage usage{};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all children
    // waited for so far.
    if (wait4(pid, &child.status, 0, &usage) != pid)
        return child;
    child.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return child;
}

struct CodingRun {
    double encodeCpu = 0; // CPU s per media s
    double decodeCpu = 0;
    double encodeWallMs = 0; // median per picture
    double decodeWallMs = 0;
    double bytesPerSecond = 0;
};

// Codes SECONDS of synthetic pictures of one size and decodes them again,
// timing each side on its own. The pictures are painted on the fly; the CPU
// time of painting them is taken off the encoder's.
std::optional<CodingRun> codeOnce(const CodingSize& size)
{
    const int frames = FPS * SECONDS;
    std::vector<EncodedVideo> coded;
    std::vector<double> encodeWall;
    std::vector<double> decodeWall;
    CodingRun run;
    QByteArray configuration;
    {
        double paintCpu = 0;
        // Started before the encoder is set up, so opening it counts as coding time.
        const double start = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        H264Encoder encoder;
        if (!encoder.configure({size.width, size.height, double(FPS), {size.bandwidth, 0, KEY_INTERVAL}}))
            return std::nullopt;
        for (int i = 0; i < frames; ++i) {
            // Painting happens on this thread alone, so the thread clock measures it. The process
            // clock would also pick up encoder threads still at work on earlier pictures, and
            // their time would wrongly be taken off.
            const double paintStart = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const VideoFrame frame = SyntheticPattern::render(size.width, size.height, quint64(i), 0);
            paintCpu += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - paintStart;
            QElapsedTimer wall;
            wall.start();
            // The time stamps are whole milliseconds, rounded down: 0, 33, 66, 100. Multiplying
            // before dividing keeps the rounding from adding up.
            const auto pictures = encoder.encode(frame, qint64(i) * 1000 / FPS);
            encodeWall.push_back(double(wall.nsecsElapsed()) / 1e6);
            // Only a missing result is a failure. The loop below accepts any number of coded
            // pictures for one that went in.
            if (!pictures)
                return std::nullopt;
            for (const EncodedVideo& p : *pictures) {
                run.bytesPerSecond += double(p.data.size()) / SECONDS;
                coded.push_back(p);
            }
        }
        // Kept outside the block, because the decoder needs it after the encoder is gone.
        configuration = encoder.decoderConfiguration();
        // For example, 3.5 s of process time with 0.5 s of painting over 10 s of media give 0.3
        // CPU seconds per media second.
        run.encodeCpu = (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - start - paintCpu) / SECONDS;
    }
    {
        // The encoder was destroyed at the end of its block, so none of its work falls into this
        // process-wide measurement. The coded pictures were kept in memory for the same
        // separation.
        const double start = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        H264Decoder decoder;
        if (!decoder.configure(configuration))
            return std::nullopt;
        for (const EncodedVideo& p : coded) {
            QElapsedTimer wall;
            wall.start();
            const auto pictures = decoder.decode(p.data, p.ptsMs);
            decodeWall.push_back(double(wall.nsecsElapsed()) / 1e6);
            if (!pictures)
                return std::nullopt;
        }
        run.decodeCpu = (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - start) / SECONDS;
    }
    run.encodeWallMs = median(encodeWall);
    run.decodeWallMs = median(decodeWall);
    return run;
}

void codingBenchmark()
{
    std::printf("coding at 30 fps, %d runs of %d s of media each, key frame every %d; load average %s\n", RUNS, SECONDS,
                KEY_INTERVAL, loadAverage().c_str());
    std::printf("  %-9s %9s %8s %12s %12s %14s %14s\n", "size", "B/s limit", "threads", "encode CPU", "decode CPU",
                "encode ms/pic", "decode ms/pic");
    for (const CodingSize& size : CODING_SIZES) {
        std::vector<double> encodeCpu, decodeCpu, encodeWall, decodeWall;
        for (int run = 0; run < RUNS; ++run) {
            const auto r = codeOnce(size);
            if (!r)
                break;
            encodeCpu.push_back(r->encodeCpu);
            decodeCpu.push_back(r->decodeCpu);
            encodeWall.push_back(r->encodeWallMs);
            decodeWall.push_back(r->decodeWallMs);
        }
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        // A failed run ends the loop early. The size is then reported as failed, rather than with
        // a median over fewer runs, and the next size still gets its turn.
        if (encodeCpu.size() != size_t(RUNS)) {
            std::printf("  %-9s coding failed\n", name.c_str());
            continue;
        }
        std::printf("  %-9s %9d %8d %12.3f %12.3f %14.2f %14.2f\n", name.c_str(), size.bandwidth,
                    codingThreads(size.width, size.height), median(encodeCpu), median(decodeCpu), median(encodeWall),
                    median(decodeWall));
    }
    std::printf("  (CPU: medians of CPU s per media s; ms/pic: medians of each run's median wall time per picture)\n");
    std::printf("  load average after: %s\n", loadAverage().c_str());
}

std::vector<VideoFrame> syntheticFrames()
{
    // Painted in advance, so that painting counts for neither side. All 300 pictures stay in
    // memory, at 460800 bytes each about 138 million bytes.
    std::vector<VideoFrame> frames;
    for (int i = 0; i < FPS * SECONDS; ++i)
        frames.push_back(SyntheticPattern::render(WIDTH, HEIGHT, quint64(i), 0));
    return frames;
}

double ourEncodeCpu(const std::vector<VideoFrame>& frames, qint64& bytes)
{
    H264Encoder encoder;
    // Set-up is included here because the CPU time of the ffmpeg process includes its own.
    const double start = processCpuSeconds();
    if (!encoder.configure({WIDTH, HEIGHT, double(FPS), {BANDWIDTH, 0, KEY_INTERVAL}})) {
        std::fprintf(stderr, "cannot open our encoder\n");
        return -1;
    }
    // Starts anew in every run, so the rate printed at the end is that of the last run.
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
    // Empty if there is no ffmpeg; our encoder is then measured alone.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const std::vector<VideoFrame> frames = syntheticFrames();
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.yuv"));
    {
        // The block closes the file, and so writes out what is buffered, before ffmpeg reads it.
        // The directory stays until the function returns.
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (const VideoFrame& f : frames)
            file.write(f.bytes());
    }
    // The limit is in bytes per second, while ffmpeg wants bits: 65536 * 8 = 524288.
    const std::string rate = std::to_string(BANDWIDTH * 8);
    const std::string buffer = std::to_string(int(BANDWIDTH * 8 * H264Encoder::VBV_SECONDS));
    // Equal upper and lower key frame distances, with scene cuts off, fix the key frames at
    // pictures 0, 24, 48 and so on, whatever the pictures show.
    const std::string params =
        "keyint=" + std::to_string(KEY_INTERVAL) + ":min-keyint=" + std::to_string(KEY_INTERVAL) + ":scenecut=0:log=0";
    // Raw video has no header, so size, rate and pixel format must be given ahead of the input.
    // Preset, tune and profile are H264Encoder's own constants, so a change there reaches both
    // sides. The null output keeps writing a file out of the measurement.
    const std::vector<std::string> command = {ffmpeg.toStdString(),
                                              "-nostdin",
                                              "-v",
                                              "error",
                                              "-f",
                                              "rawvideo",
                                              "-pix_fmt",
                                              "yuv420p",
                                              "-s",
                                              std::to_string(WIDTH) + "x" + std::to_string(HEIGHT),
                                              "-r",
                                              std::to_string(FPS),
                                              "-i",
                                              raw.toStdString(),
                                              "-c:v",
                                              "libx264",
                                              "-preset",
                                              H264Encoder::PRESET,
                                              "-tune",
                                              H264Encoder::TUNE,
                                              "-profile:v",
                                              H264Encoder::PROFILE,
                                              "-threads",
                                              std::to_string(codingThreads(WIDTH, HEIGHT)),
                                              "-b:v",
                                              rate,
                                              "-maxrate",
                                              rate,
                                              "-bufsize",
                                              buffer,
                                              "-x264-params",
                                              params,
                                              "-f",
                                              "null",
                                              "-"};

    std::vector<double> ours;
    std::vector<double> theirs;
    qint64 bytes = 0;
    // The two sides take turns within each run, so that a change in the machine's load affects
    // both.
    for (int run = 0; run < RUNS; ++run) {
        ours.push_back(ourEncodeCpu(frames, bytes) / SECONDS);
        if (!ffmpeg.isEmpty()) {
            const Child child = runChild(command);
            // A failed ffmpeg run adds no value; the median is then taken over those that worked.
            if (child.status == 0)
                theirs.push_back(child.cpuSeconds / SECONDS);
        }
    }
    std::printf("encode %dx%d@%d, %d B/s limit, %d runs of %d s of media\n", WIDTH, HEIGHT, FPS, BANDWIDTH, RUNS,
                SECONDS);
    std::printf("  ours:   median %.3f CPU s per media s (produced %.0f B/s)\n", median(ours), double(bytes) / SECONDS);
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
    // The publisher calls this as its sink, and the player hears the signal as its source. Body
    // and time stamp pass unchanged, and nothing is queued here.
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
    // Camera, microphone and the latency sum below share the clock of one runtime, so capture and
    // arrival times can be subtracted.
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
    // Connected before the camera is attached, so the first pictures are not missed.
    QObject::connect(&player, &PlayPipeline::frameReady, [&](const VideoFrame& f) {
        // The stamp is read from the decoded picture itself, so it has been through the coding
        // too. Pictures without a readable stamp are left out of the latencies.
        const auto stamp = FrameStampStripe::read(f);
        // A picture captured at 1000 and ready at 1062 counts as 62 ms. The measurement ends when
        // the player hands the picture over; drawing it is not included.
        if (stamp)
            latencies.push_back(double(rt.clock().currentTimeMs() - stamp->captureWallMs));
    });
    PublishPipeline publisher(stream);
    publisher.attachCamera(&camera);
    publisher.attachMicrophone(&microphone);
    QElapsedTimer elapsed;
    elapsed.start();
    // Drives the timers and signals of both pipelines by hand for the given time. The short sleep
    // keeps the loop from using a whole core, at the price of up to about half a millisecond of
    // added latency.
    while (elapsed.elapsed() < qint64(secondsToRun) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    // The devices are detached before the counters are read and while both still exist.
    publisher.attachCamera(nullptr);
    publisher.attachMicrophone(nullptr);
    // Either pointer may be null; the memory run asks for no counters.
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
    // Needed before the figures below: percentile and max_element have no value to give for an
    // empty list.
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
    // The program starts itself with this option to measure memory in a fresh process. VmHWM is a
    // high-water mark, so in the main process it would still show the raw pictures kept for the
    // encoder comparison.
    if (argc > 1 && std::string(argv[1]) == "--publish-and-play") {
        publishAndPlay(MEMORY_SECONDS, nullptr, nullptr);
        std::printf("%s%ld\n", PEAK_MEMORY_TAG, ownPeakMemoryKb());
        return 0;
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    codingBenchmark();
    encodeBenchmark();
    latencyBenchmark();
    // Runs after the other benchmarks, and runChild returns only when it has ended, so it does not
    // compete with them for the cores.
    const Child child = runChild({QCoreApplication::applicationFilePath().toStdString(), "--publish-and-play"});
    // Searched from the end, so anything the child printed earlier does not matter. "VmHWM-kB
    // 81920" gives 81920, printed as 80.0 MiB.
    const size_t tag = child.out.rfind(PEAK_MEMORY_TAG);
    const long peakKb =
        tag == std::string::npos ? -1 : std::atol(child.out.c_str() + tag + std::strlen(PEAK_MEMORY_TAG));
    // Refuses a child that failed as well as one that printed no usable figure: a missing tag and
    // an unreadable status file both come out as -1.
    if (child.status == 0 && peakKb > 0)
        std::printf("peak memory of a process publishing and playing %dx%d@%d for %d s: %.1f MiB (its own VmHWM)\n",
                    WIDTH, HEIGHT, FPS, MEMORY_SECONDS, double(peakKb) / 1024.0);
    else
        std::printf("peak memory: the publishing and playing process failed\n");
    return 0;
}
