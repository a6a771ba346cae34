// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The visit's own figures, run by `make bench`, through the local facility on
// loopback with the media component on synthetic devices at the media
// settings' defaults (CIF):
//  1. launch to the other party's first decoded picture, the other party
//     already publishing: startup -> connect -> publish and play -> first
//     picture, median of RUNS; the anchor in the same run: a no-probe player
//     on libavformat (kivora-first-picture-reader), timed the same way inside
//     its process from opening the URL to its first decoded picture, against
//     kivora-facility's other party and against nginx-rtmp with ffmpeg
//     publishing the same kind of stream (320x240, 15 fps, 40000 B/s, a key
//     frame every 15);
//  2. glass-to-glass latency of the other party's stamped pictures during a
//     visit, p50 and p95;
//  3. recovery: the facility stops reading the visitor's connection; from the
//     judgement that reports no outgoing video to both streams flowing again
//     on a new connection, median of RUNS, each stage's share, and the time
//     from the stall to the judgement.

#include "VisitRig.h"

#include "platform/media/H264Encoder.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/StampMeter.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"

#include "common/RawFeeder.h"
#include "interop/rtmp/InteropPeers.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTimer>

using namespace kivora;
using namespace kivora::bench;

namespace {

constexpr int RUNS = 10;
constexpr int LAUNCH_TIMEOUT_MS = 15'000;
constexpr int LATENCY_SECONDS = 30;
// The first pictures of a late player come from the server's newest group
// of pictures, captured up to a group's length before: left out of the latency.
constexpr int LATENCY_SETTLE_MS = 3000;
// The socket buffers of loopback take minutes of video before the client's
// sends stall (tcp_wmem and tcp_rmem grow to megabytes).
constexpr int JUDGEMENT_TIMEOUT_MS = 300'000;
constexpr int RECOVERY_TIMEOUT_MS = 30'000;
// Between recoveries: both streams flowing, and the monitor's first judgement due again.
constexpr int STEADY_MS = 3000;

// The other party's stream, for the anchor.
constexpr int PARTY_WIDTH = 320;
constexpr int PARTY_HEIGHT = 240;
constexpr int PARTY_FPS = 15;
constexpr int PARTY_BANDWIDTH = 40'000;
constexpr int PARTY_KEY_INTERVAL = 15;

const QString COMPONENT = QStringLiteral("VideoComponent");
const QString CONNECTION_STATUS = QStringLiteral("Connection: {0}: {1}");

void printFigure(const char* what, const std::vector<double>& values, const char* unit = "ms")
{
    if (values.empty()) {
        std::printf("  %s: no runs\n", what);
        return;
    }
    std::printf("  %s: median %.1f %s (min %.1f, max %.1f, %zu runs)\n", what, median(values), unit,
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                values.size());
}

// --- 1. Launch ---------------------------------------------------------------

struct Launch {
    std::optional<double> connected, published, playing, firstPicture;
};

// One launch of the component on a visit's server; settle waits until the
// server let the visitor go.
std::optional<Launch> launchOnce(const util::VisitParameters& visit, Visitor& visitor,
                                 const std::function<void()>& settle)
{
    auto component = visitor.makeComponent();
    Launch l;
    bool failed = false;
    QObject::connect(component.get(), &videovisit::VisitMedia::internalErrorEvent, [&](const auto&) { failed = true; });
    const double t0 = nowMs();
    const auto since = [t0] { return nowMs() - t0; };
    component->startup(visit);
    rtmp::Connection* connection = component->connection();
    if (!connection)
        return std::nullopt;
    videovisit::VideoComponent* c = component.get();
    // After the component's own handler: the streams and the player exist.
    QObject::connect(connection, &rtmp::Connection::status, c, [&, c](const rtmp::Status& s) {
        if (s.code != rtmp::codes::CONNECT_SUCCESS)
            return;
        l.connected = since();
        if (rtmp::Stream* p = c->publishStream())
            QObject::connect(p, &rtmp::Stream::status, c, [&](const rtmp::Status& st) {
                if (st.code == rtmp::codes::PUBLISH_START && !l.published)
                    l.published = since();
            });
        if (rtmp::Stream* r = c->remoteStream())
            QObject::connect(r, &rtmp::Stream::status, c, [&](const rtmp::Status& st) {
                if (st.code == rtmp::codes::PLAY_START && !l.playing)
                    l.playing = since();
            });
        if (media::PlayPipeline* playback = c->remotePlayback())
            QObject::connect(playback, &media::PlayPipeline::pictureJudged, c,
                             [&](media::PlayPipeline::PictureFate fate) {
                                 if (fate != media::PlayPipeline::PictureFate::Dropped && !l.firstPicture)
                                     l.firstPicture = since();
                             });
    });
    waitFor([&] { return l.firstPicture.has_value() || failed; }, LAUNCH_TIMEOUT_MS);
    component->shutdown();
    component.reset();
    settle();
    if (!l.firstPicture)
        return std::nullopt;
    return l;
}

// The anchor's figures from RUNS reads of a stream's first picture, each by a
// process of its own: inside it, from opening the URL to the first decoded
// picture (as ours is timed), and the whole process from its start to its exit.
struct ReaderTimes {
    std::vector<double> firstPicture;
    std::vector<double> wholeProcess;
    int failures = 0;
};

ReaderTimes readerLaunches(const QString& url)
{
    ReaderTimes times;
    // "first picture WxH ms OPEN FIRST_PACKET FIRST_PICTURE"
    static const QRegularExpression line(QStringLiteral("^first picture \\d+x\\d+ ms [0-9.]+ [0-9.]+ ([0-9.]+)$"),
                                         QRegularExpression::MultilineOption);
    for (int i = 0; i < RUNS; ++i) {
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double t0 = nowMs();
        reader.start(QStringLiteral(KIVORA_FIRST_PICTURE_READER_PATH), {url, QString::number(LAUNCH_TIMEOUT_MS)});
        const bool ended = waitFor([&] { return reader.state() == QProcess::NotRunning; }, LAUNCH_TIMEOUT_MS + 5000);
        const double took = nowMs() - t0;
        const auto m = line.match(QString::fromLatin1(reader.readAllStandardOutput()));
        if (ended && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0 && m.hasMatch()) {
            times.firstPicture.push_back(m.captured(1).toDouble());
            times.wholeProcess.push_back(took);
        } else {
            ++times.failures;
        }
        kivora::testing::stopProcess(reader);
        // Spread over a group of pictures, so that no run keeps the same
        // place in it (nginx-rtmp holds a new player to the next key frame).
        runFor(300 + (i * 379) % 1000);
    }
    return times;
}

struct NginxLaunches {
    std::vector<double> ours;
    int oursFailed = 0;
    ReaderTimes reader;
};

// ffmpeg publishing the other party's kind of stream into nginx-rtmp, under
// the name the component plays; the component launched on it RUNS times,
// playing only (the facility's commands do not come: only the stream
// counts here), then the anchor.
NginxLaunches nginxLaunches(runtime::Runtime& rt, const QString& ffmpegPath, Visitor& visitor)
{
    NginxLaunches none;
    none.oursFailed = RUNS;
    none.reader.failures = RUNS;
    kivora::testing::NginxRtmp nginx;
    if (!nginx.start())
        return none;
    const QString rate = QString::number(PARTY_BANDWIDTH * 8);
    const QString buffer = QString::number(int(PARTY_BANDWIDTH * 8 * media::H264Encoder::VBV_SECONDS));
    const QString playName = QStringLiteral("anchor");
    const QString url = nginx.url(QStringLiteral("live/mp4:%1.f4v").arg(playName));
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(
        ffmpegPath,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-s"),
         QStringLiteral("%1x%2").arg(PARTY_WIDTH).arg(PARTY_HEIGHT), QStringLiteral("-r"), QString::number(PARTY_FPS),
         QStringLiteral("-i"), QStringLiteral("-"),
         // Sound too, as the facility's other party sends.
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=16000"), QStringLiteral("-c:a"), QStringLiteral("libspeex"),
         QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QString::fromLatin1(media::H264Encoder::PRESET), QStringLiteral("-tune"),
         QString::fromLatin1(media::H264Encoder::TUNE), QStringLiteral("-profile:v"),
         QString::fromLatin1(media::H264Encoder::PROFILE), QStringLiteral("-b:v"), rate, QStringLiteral("-maxrate"),
         rate, QStringLiteral("-bufsize"), buffer, QStringLiteral("-x264-params"),
         QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:log=0").arg(PARTY_KEY_INTERVAL),
         QStringLiteral("-flush_packets"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("flv"), url});
    if (!publisher.waitForStarted(10'000))
        return none;
    RawFeeder feeder(rt.clock(), publisher, PARTY_WIDTH, PARTY_HEIGHT, PARTY_FPS);
    feeder.start();
    runFor(3000); // publishing, as the other party is before a launch
    NginxLaunches launches;
    // nginx-rtmp keeps one live stream per connection: here ours only plays, as the anchor does.
    const util::VisitParameters visit = defaultVisit(nginx.url(QStringLiteral("live")), std::nullopt, playName);
    for (int i = 0; i < RUNS; ++i) {
        // Spread over a group of pictures, as the anchor's runs are.
        const auto l = launchOnce(visit, visitor, [i] { runFor(300 + (i * 379) % 1000); });
        if (l)
            launches.ours.push_back(*l->firstPicture);
        else
            ++launches.oursFailed;
    }
    launches.reader = readerLaunches(url);
    feeder.stop();
    publisher.closeWriteChannel();
    if (!publisher.waitForFinished(10'000))
        publisher.kill();
    return launches;
}

void printRatio(const char* against, const std::vector<double>& ours, const std::vector<double>& anchor)
{
    if (ours.empty() || anchor.empty())
        return;
    std::printf(" ratio of the medians, ours/anchor %s: %.2f\n", against, median(ours) / median(anchor));
}

void launchBenchmark(runtime::QtRuntime& rt, LocalFacility& facility, Visitor& visitor)
{
    std::printf("launch to the other party's first decoded picture, the other party already publishing "
                "(goal: median <= 300 ms)\n");
    std::vector<double> connected, published, playing, first;
    int failures = 0;
    for (int i = 0; i < RUNS; ++i) {
        const auto l = launchOnce(facility.visit(), visitor, [&facility] {
            // The facility lets the visitor go before the next launch.
            waitFor([&] { return facility.facility->server().visitors().empty(); }, 10'000);
            runFor(300);
        });
        if (!l) {
            ++failures;
            continue;
        }
        first.push_back(*l->firstPicture);
        if (l->connected)
            connected.push_back(*l->connected);
        if (l->published)
            published.push_back(*l->published);
        if (l->playing)
            playing.push_back(*l->playing);
    }
    std::printf(" ours: startup -> kivora-facility on loopback -> VideoComponent's player (%d failed)\n", failures);
    printFigure("NetConnection.Connect.Success", connected);
    printFigure("NetStream.Publish.Start", published);
    printFigure("NetStream.Play.Start", playing);
    printFigure("first decoded picture", first);

    std::printf(
        " anchor: kivora-first-picture-reader, libavformat and libavcodec with nothing probed (nobuffer, no "
        "stream-info pass, the FLV format given, the decoder opened on the first video packet), a process per run, "
        "timed inside from "
        "opening the URL to its first decoded picture as ours is from startup (it connects and plays; ours also "
        "publishes)\n");
    const QString facilityUrl = facility.facility->visitUrl() + QLatin1Char('/') + facility.facility->playWireName();
    const ReaderTimes onFacility = readerLaunches(facilityUrl);
    std::printf("  against kivora-facility's other party, %s (%d failed):\n", qPrintable(facilityUrl),
                onFacility.failures);
    printFigure("first decoded picture", onFacility.firstPicture);
    printFigure("the whole process, start to exit", onFacility.wholeProcess);

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    std::optional<NginxLaunches> onNginx;
    if (ffmpeg.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("nginx")).isEmpty() ||
        !QFile::exists(QString::fromLatin1(kivora::testing::NGINX_RTMP_MODULE))) {
        std::printf("  against nginx-rtmp: not run (ffmpeg, nginx or its RTMP module missing)\n");
    } else {
        onNginx = nginxLaunches(rt, ffmpeg, visitor);
        std::printf(" nginx-rtmp, ffmpeg publishing (libx264 %dx%d@%d, %d B/s, key frame every %d; Speex 16 kHz); it "
                    "holds a new player to the next key frame\n",
                    PARTY_WIDTH, PARTY_HEIGHT, PARTY_FPS, PARTY_BANDWIDTH, PARTY_KEY_INTERVAL);
        std::printf("  ours (%d failed):\n", onNginx->oursFailed);
        printFigure("first decoded picture", onNginx->ours);
        std::printf("  the anchor (%d failed):\n", onNginx->reader.failures);
        printFigure("first decoded picture", onNginx->reader.firstPicture);
        printFigure("the whole process, start to exit", onNginx->reader.wholeProcess);
    }
    printRatio("on kivora-facility", first, onFacility.firstPicture);
    if (onNginx)
        printRatio("on nginx-rtmp", onNginx->ours, onNginx->reader.firstPicture);
}

// --- 2. Latency --------------------------------------------------------------

void latencyBenchmark(LocalFacility& facility, Visitor& visitor)
{
    std::printf("glass-to-glass latency of the other party's stamped pictures during a visit, %d s "
                "(goal: p50 <= 100 ms)\n",
                LATENCY_SECONDS);
    auto component = visitor.makeComponent();
    component->startup(facility.visit());
    if (!waitFor(
            [&] {
                const media::PlayPipeline* p = component->remotePlayback();
                return p && p->statistics().shownFrames > 0;
            },
            LAUNCH_TIMEOUT_MS)) {
        std::printf("  no picture of the other party\n");
        component->shutdown();
        return;
    }
    runFor(LATENCY_SETTLE_MS);
    QPointer<media::PlayPipeline> playback = component->remotePlayback();
    const auto before = playback->statistics();
    media::StampMeter meter(visitor.runtime.clock(), *playback);
    runFor(LATENCY_SECONDS * 1000);
    if (!playback || playback != component->remotePlayback()) {
        std::printf("  the played stream was replaced during the measurement; no figure\n");
        component->shutdown();
        return;
    }
    const auto summary = meter.summary();
    const auto after = playback->statistics();
    component->shutdown();
    component.reset();
    waitFor([&] { return facility.facility->server().visitors().empty(); }, 10'000);
    if (!summary.p50) {
        std::printf("  no stamped picture shown\n");
        return;
    }
    std::printf("  p50 %.0f ms, p95 %.0f ms, max %.0f ms over %llu stamped pictures shown; %llu lost, %llu "
                "stamped numbers skipped\n",
                *summary.p50, *summary.p95, *summary.max, static_cast<unsigned long long>(summary.stamped),
                static_cast<unsigned long long>(after.lostFrames - before.lostFrames),
                static_cast<unsigned long long>(summary.sequenceGaps));
}

// --- 3. Recovery -------------------------------------------------------------

struct Recovery {
    double stallToJudgement = 0;
    double judgementToLost = 0; // the ping's time-out
    double lostToConnected = 0; // the reconnection wait and the new connect
    double connectedToFlowing = 0; // publish and play again, both pictures through
    double total() const { return judgementToLost + lostToConnected + connectedToFlowing; }
};

std::optional<Recovery> recoverOnce(LocalFacility& facility, Visitor& visitor, videovisit::VideoComponent& component,
                                    QString& why)
{
    std::optional<double> judged, lost, connected;
    QObject context;
    QObject::connect(&component, &videovisit::VisitMedia::publishVideoQualityEvent, &context, [&](const auto&) {
        if (!judged)
            judged = nowMs();
    });
    visitor.target.listener = [&](const log::LogRecord& r) {
        if (r.shortName != COMPONENT)
            return;
        if (judged && !lost && r.message == QLatin1String("Connection lost"))
            lost = nowMs();
        else if (lost && !connected && r.message == CONNECTION_STATUS && !r.values.isEmpty() &&
                 r.values.first().toText() == rtmp::codes::CONNECT_SUCCESS)
            connected = nowMs();
    };
    const auto done = [&] { visitor.target.listener = {}; };

    const double stalled = nowMs();
    if (!facility.facility->execute(QStringLiteral("read off")).ok()) {
        why = QStringLiteral("the facility cannot stop reading the visitor");
        return done(), std::nullopt;
    }
    if (!waitFor([&] { return judged.has_value(); }, JUDGEMENT_TIMEOUT_MS)) {
        why = QStringLiteral("no judgement of no outgoing video within %1 s").arg(JUDGEMENT_TIMEOUT_MS / 1000);
        return done(), std::nullopt;
    }
    if (!waitFor([&] { return connected.has_value(); }, RECOVERY_TIMEOUT_MS)) {
        why = lost ? QStringLiteral("no new connection") : QStringLiteral("the ping did not time out");
        return done(), std::nullopt;
    }
    // Both streams flowing on the new connection: a picture of the other
    // party decoded here, and one of the visitor decoded by the other party.
    // (Decoded, not shown: the other party plays on across the visitor's
    // republish, and its player shows no picture of the new stream until its
    // timestamps pass the old stream's.)
    const quint64 partyDecoded = facility.partyDecoded();
    std::optional<double> played, published;
    waitFor(
        [&] {
            const media::PlayPipeline* p = component.remotePlayback();
            if (!played && p && p->statistics().decodedFrames > 0)
                played = nowMs();
            if (!published && facility.partyDecoded() > partyDecoded)
                published = nowMs();
            return played && published;
        },
        RECOVERY_TIMEOUT_MS);
    done();
    facility.facility->execute(QStringLiteral("read on"));
    if (!played || !published) {
        why =
            played ? QStringLiteral("the other party got no picture") : QStringLiteral("no picture of the other party");
        return std::nullopt;
    }
    Recovery r;
    r.stallToJudgement = *judged - stalled;
    r.judgementToLost = *lost - *judged;
    r.lostToConnected = *connected - *lost;
    r.connectedToFlowing = std::max(*played, *published) - *connected;
    return r;
}

void recoveryBenchmark(LocalFacility& facility, Visitor& visitor)
{
    std::printf("recovery from a connection the facility stopped reading: from the judgement of no outgoing "
                "video to both streams flowing on a new connection (goal: median <= 4000 ms)\n");
    auto component = visitor.makeComponent();
    bool ended = false;
    QObject::connect(component.get(), &videovisit::VisitMedia::internalErrorEvent, [&](const auto&) { ended = true; });
    component->startup(facility.visit());
    std::vector<Recovery> runs;
    int failures = 0;
    for (int i = 0; i < RUNS && !ended; ++i) {
        // Steady first: both pictures flowing, then a moment more.
        const quint64 partyDecoded = facility.partyDecoded();
        waitFor(
            [&] {
                const media::PlayPipeline* p = component->remotePlayback();
                return p && p->statistics().decodedFrames > 0 && facility.partyDecoded() > partyDecoded;
            },
            RECOVERY_TIMEOUT_MS);
        runFor(STEADY_MS);
        QString why;
        if (const auto r = recoverOnce(facility, visitor, *component, why)) {
            runs.push_back(*r);
        } else {
            ++failures;
            std::printf("  run %d failed: %s\n", i + 1, qPrintable(why));
        }
    }
    if (ended)
        std::printf("  the visit ended with an internal error after %zu runs\n", runs.size());
    component->shutdown();
    component.reset();
    std::vector<double> total, stall, ping, wait, back;
    for (const Recovery& r : runs) {
        total.push_back(r.total());
        stall.push_back(r.stallToJudgement);
        ping.push_back(r.judgementToLost);
        wait.push_back(r.lostToConnected);
        back.push_back(r.connectedToFlowing);
    }
    std::printf("  %zu runs, %d failed\n", runs.size(), failures);
    printFigure("judgement -> both streams flowing", total);
    if (!runs.empty()) {
        const double m = median(total);
        std::printf("  stages (median, share of the median total): ping time-out %.0f ms (%.0f %%), "
                    "reconnection wait and connect %.0f ms (%.0f %%), publish and play to both pictures %.0f ms "
                    "(%.0f %%)\n",
                    median(ping), 100 * median(ping) / m, median(wait), 100 * median(wait) / m, median(back),
                    100 * median(back) / m);
    }
    printFigure("stall (facility stops reading) -> judgement", stall);
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_visit"));
    QTemporaryDir storage;
    runtime::AppInfo info = runtime::currentAppInfo();
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info, storage.filePath(QStringLiteral("store.ini")));
    printMachine();

    LocalFacility facility(rt);
    if (!facility.started) {
        std::printf("the facility did not start: %s\n", qPrintable(facility.errText));
        return 1;
    }
    Visitor visitor(rt);
    // The parts to run, by name; all of them without arguments.
    QStringList parts = QCoreApplication::arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("launch"), QStringLiteral("latency"), QStringLiteral("recovery")};
    if (parts.contains(QStringLiteral("launch")))
        launchBenchmark(rt, facility, visitor);
    if (parts.contains(QStringLiteral("latency")))
        latencyBenchmark(facility, visitor);
    if (parts.contains(QStringLiteral("recovery")))
        recoveryBenchmark(facility, visitor);
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
