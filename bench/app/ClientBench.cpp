// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The whole client's figures through the local facility, on a private Xvfb
// display with Mesa's software OpenGL and synthetic devices:
//  - launch to the other party's first picture on screen: from the moment
//    kivora-video is started to the first drawn frame that shows the other
//    party's picture (its screen trace), median of LAUNCH_RUNS after one
//    warm-up run, with the stages from its log lines: start-up (to the first
//    settings request), settings (to the first result), connect (to the
//    media server's "NetConnection.Connect.Success") and first picture;
//  - the peak memory of the client (its own VmHWM) during a visit of
//    VISIT_SECONDS, with its resident memory sampled on the way.
// Prints the machine's load average before and after each part.

#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The warm-up launch comes on top, so the client is started 11 times for 10 results, and once more
// for the memory part.
constexpr int LAUNCH_RUNS = 10;
constexpr int VISIT_SECONDS = 60;
constexpr int SAMPLE_MS = 1000;
constexpr int EVENT_TIMEOUT_MS = 60'000;
// Used by logMs to put a log line's time of day on the right date.
constexpr int DAY_MS = 24 * 3600 * 1000;

// Runs the event loop until done() holds or timeoutMs has passed.
bool waitFor(const std::function<bool()>& done, int timeoutMs = EVENT_TIMEOUT_MS)
{
    if (done())
        return true;
    // A nested event loop, so that process output and other timers, such as the memory sampler,
    // are still served during the wait.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is also the context object, so a timeout still pending when the wait ends early is
    // dropped with the loop and cannot touch a later one.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The polling step does not blur the launch figures: they are computed from times the client
    // itself wrote, not from the moment the wait ends.
    poll.start(2);
    loop.exec();
    // Asked once more, so the result tells whether the condition holds now, even if it came true
    // just as the time ran out.
    return done();
}

// A file that is missing or cannot be opened reads as empty. The callers rely on this: a trace not
// written yet has no picture, and a process that is gone has no fields.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps the first three fields: "0.52 0.58 0.59 1/467 12345" becomes "0.52 0.58 0.59".
QString loadAverage() { return readAll(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2); }

// A field of /proc/PID/status in kB, or -1.
qint64 statusKb(qint64 pid, const QString& field)
{
    // The colon makes the field name match as a whole. For "VmHWM:   153600 kB" the rest is
    // trimmed to "153600 kB" and cut at the space, giving 153600.
    for (const QString& line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
    return -1;
}

// The resident kB of a process's mappings of the files whose path holds one of names.
qint64 residentKbOf(qint64 pid, const QStringList& names)
{
    // Tells the header line of a mapping, which starts with its address range, from the detail
    // lines below it.
    static const QRegularExpression range(QStringLiteral("^[0-9a-f]+-[0-9a-f]+$"));
    qint64 kb = 0;
    bool counted = false;
    for (const QString& line : readAll(QStringLiteral("/proc/%1/smaps").arg(pid)).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A header has five parts, and a sixth with the path if a file is mapped. Its verdict in
        // counted holds for all detail lines up to the next header, so a matching header followed
        // by "Rss: 2048 kB" adds 2048, and an anonymous mapping adds nothing.
        if (parts.size() >= 5 && range.match(parts[0]).hasMatch()) {
            const QString path = parts.size() >= 6 ? parts[5] : QString();
            counted = std::any_of(names.begin(), names.end(), [&](const QString& n) { return path.contains(n); });
        } else if (counted && parts.size() >= 2 && parts[0] == QLatin1String("Rss:")) {
            kb += parts[1].toLongLong();
        }
    }
    return kb;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count takes the mean of the middle two, so ten runs use v[4] and v[5]. An empty list
    // gives 0.
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// kivora-facility with the example visit, running, and its launch URI.
class Facility {
public:
    bool start(const QString& messagesLog)
    {
        _process.setProgram(QStringLiteral(KIVORA_FACILITY_PATH));
        _process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-stdin"),
                               QStringLiteral("--visit"), QStringLiteral(KIVORA_EXAMPLE_VISIT),
                               QStringLiteral("--start-offset"), QStringLiteral("-60"), QStringLiteral("--end-offset"),
                               QStringLiteral("3600"), QStringLiteral("--log-file"), messagesLog});
        // Output may arrive in pieces, so it is gathered in _out and uri() searches the whole of
        // it each time.
        QObject::connect(&_process, &QProcess::readyReadStandardOutput,
                         [this] { _out += QString::fromUtf8(_process.readAllStandardOutput()); });
        _process.start();
        // The facility counts as started once it has printed its launch URI. False means that this
        // did not happen within EVENT_TIMEOUT_MS.
        return waitFor([&] { return uri().has_value(); });
    }
    ~Facility()
    {
        // The process is ended while _out still exists, because the handler that appends to it can
        // run during the wait.
        _process.kill();
        _process.waitForFinished();
    }
    // Empty until the launch line has been printed. main may dereference it only because start()
    // returned true before.
    std::optional<QString> uri() const
    {
        static const QRegularExpression line(QStringLiteral("^launch uri (\\S+)$"),
                                             QRegularExpression::MultilineOption);
        const auto m = line.match(_out);
        return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
    }

private:
    QProcess _process;
    QString _out;
};

// One run of kivora-video with its own storage and instance, cross-launched with the URI.
class ClientRun {
public:
    ClientRun(const QString& display, const QString& uri)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        // The data directory lies in this run's own temporary home, so logMs can only find log
        // lines of this run.
        env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
        const QString runtimeDir = _home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtimeDir);
        // The XDG rules want the runtime directory open to its owner alone, and mkpath leaves the
        // permissions to the umask.
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("KIVORA_INSTANCE_KEY"), _home.filePath(QStringLiteral("instance")));
        env.insert(QStringLiteral("KIVORA_SYNTHETIC_DEVICES"), QStringLiteral("on"));
        env.insert(QStringLiteral("KIVORA_CONNECTIVITY_PROBE"), QStringLiteral("http://127.0.0.1:9/"));
        // These two come along with the copied system environment and would let the client reach
        // the desktop session of whoever runs the benchmark.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        _process.setProcessEnvironment(env);
        _process.setStandardOutputFile(_home.filePath(QStringLiteral("client.out")));
        _process.setStandardErrorFile(_home.filePath(QStringLiteral("client.err")));
        // Taken just before the start, so that creating the process counts. It is wall-clock time
        // because it is compared with times written by another process.
        _startedMs = QDateTime::currentMSecsSinceEpoch();
        _process.start(QStringLiteral(KIVORA_VIDEO_PATH),
                       {QStringLiteral("--screen-trace"), _home.filePath(QStringLiteral("screen.jsonl")), uri});
    }
    ~ClientRun()
    {
        // The client must be gone before _home is removed, as it writes its trace, logs and output
        // there. It also keeps one run from taking CPU time from the next.
        _process.kill();
        _process.waitForFinished();
    }
    qint64 startedMs() const { return _startedMs; }
    qint64 pid() const { return _process.processId(); }
    // A process that is still starting counts as running, so a wait begun right after the
    // constructor does not take it for ended.
    bool running() const { return _process.state() != QProcess::NotRunning; }

    // The wall-clock time of the first drawn frame showing the other party's picture.
    std::optional<qint64> firstPictureMs() const
    {
        for (const QString& line : readAll(_home.filePath(QStringLiteral("screen.jsonl"))).split(QLatin1Char('\n'))) {
            // A line that is not complete JSON, such as one still being written, gives an empty
            // object; its frame count reads as 0 and the line is passed over until a later poll.
            const QJsonObject state = QJsonDocument::fromJson(line.toUtf8()).object();
            const QJsonObject remote = state.value(QStringLiteral("remoteVideo")).toObject();
            if (remote.value(QStringLiteral("frames")).toInteger() > 0 &&
                remote.value(QStringLiteral("visible")).toBool() && remote.value(QStringLiteral("width")).toInt() > 0 &&
                remote.value(QStringLiteral("height")).toInt() > 0)
                return state.value(QStringLiteral("wallMs")).toInteger();
        }
        return std::nullopt;
    }

    // The wall-clock time of the first log line holding text (the log has the local time of day).
    std::optional<qint64> logMs(const QString& text) const
    {
        static const QRegularExpression time(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "));
        const QDir logs(_home.filePath(QStringLiteral("data/kivora/kivora-video/logs")));
        // Files are taken in name order and lines from the top. A line that holds the text but
        // does not begin with a time is skipped.
        for (const QString& name : logs.entryList(QDir::Files))
            for (const QString& line : readAll(logs.filePath(name)).split(QLatin1Char('\n')))
                if (line.contains(text))
                    if (const auto m = time.match(line); m.hasMatch()) {
                        const QTime t = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss.zzz"));
                        // The log has no date, so the date of the start is assumed. For a start at
                        // 23:59:58 a line of 00:00:01.500 lands almost a day too early; being more
                        // than half a day before the start, it is moved on by a day and comes out
                        // 3.5 s after it.
                        qint64 ms = QDateTime(QDateTime::fromMSecsSinceEpoch(_startedMs).date(), t).toMSecsSinceEpoch();
                        if (ms < _startedMs - DAY_MS / 2)
                            ms += DAY_MS; // past midnight
                        return ms;
                    }
        return std::nullopt;
    }

private:
    QTemporaryDir _home;
    QProcess _process;
    qint64 _startedMs = 0;
};

// All in milliseconds. Within one run the four stages add up to the total, since each begins where
// the one before it ends: marks at 400, 450, 700 and 1100 ms give 400, 50, 250 and 400.
struct Stages {
    double total, startup, settings, connect, picture;
};

std::optional<Stages> launchOnce(const QString& display, const QString& uri)
{
    ClientRun run(display, uri);
    // The end of the client also ends the wait, so a crash does not cost the full timeout. A true
    // result therefore does not prove that there is a picture; the check of all four times below
    // does.
    if (!waitFor([&] { return run.firstPictureMs().has_value() || !run.running(); })) {
        std::fprintf(stderr, "no picture of the other party within %d ms\n", EVENT_TIMEOUT_MS);
        return std::nullopt;
    }
    const auto picture = run.firstPictureMs();
    const auto requested = run.logMs(QStringLiteral("KivoraVideo: initialWebServiceRequest"));
    const auto result = run.logMs(QStringLiteral("VideoVisitController: initVisit"));
    const auto connected = run.logMs(QStringLiteral("VideoComponent: Connection: NetConnection.Connect.Success"));
    if (!picture || !requested || !result || !connected) {
        std::fprintf(stderr, "the client ended or its log lacks a stage\n");
        return std::nullopt;
    }
    const double start = double(run.startedMs());
    return Stages{double(*picture) - start, double(*requested) - start, double(*result - *requested),
                  double(*connected - *result), double(*picture - *connected)};
}

int benchLaunch(const QString& display, const QString& uri)
{
    std::printf("launch to the other party's first picture on screen (%d runs after one warm-up; load %s)\n",
                LAUNCH_RUNS, qPrintable(loadAverage()));
    // The times of the warm-up are thrown away, but its failure still ends the benchmark.
    if (!launchOnce(display, uri))
        return 1;
    std::vector<Stages> runs;
    for (int i = 0; i < LAUNCH_RUNS; ++i) {
        const auto stages = launchOnce(display, uri);
        // One failed run fails the whole part, so the medians are always taken over all
        // LAUNCH_RUNS.
        if (!stages)
            return 1;
        std::printf("  run %2d: %6.0f ms  (start-up %4.0f, settings %4.0f, connect %4.0f, first picture %4.0f)\n",
                    i + 1, stages->total, stages->startup, stages->settings, stages->connect, stages->picture);
        runs.push_back(*stages);
    }
    // Collects one stage over all runs, chosen by a pointer to member, and returns its median.
    const auto of = [&](double Stages::*field) {
        std::vector<double> v;
        for (const Stages& s : runs)
            v.push_back(s.*field);
        return median(v);
    };
    const double total = of(&Stages::total);
    const double parts[] = {of(&Stages::startup), of(&Stages::settings), of(&Stages::connect), of(&Stages::picture)};
    const char* names[] = {"start-up (process start to the settings request)", "settings (request to first result)",
                           "connect (result to NetConnection.Connect.Success)", "first picture (connected to drawn)"};
    // Medians of stages need not add up to the median total. Start-ups of 100, 200, 300 with
    // settings of 300, 100, 100 have medians 200 and 100, but a median total of 400. The shares
    // are taken of this sum so that they reach 100 %.
    const double sum = parts[0] + parts[1] + parts[2] + parts[3];
    std::printf("  median %.0f ms (goal 1500 ms: %s); stage medians and their share of their sum:\n", total,
                total <= 1500 ? "met" : "missed");
    for (int i = 0; i < 4; ++i)
        std::printf("    %-50s %6.0f ms  %5.1f %%\n", names[i], parts[i], 100.0 * parts[i] / sum);
    std::printf("  load after: %s\n", qPrintable(loadAverage()));
    return 0;
}

int benchMemory(const QString& display, const QString& uri)
{
    std::printf("peak memory of the client during a %d s visit (load %s)\n", VISIT_SECONDS, qPrintable(loadAverage()));
    ClientRun run(display, uri);
    // The second look at the picture is needed because the wait also succeeds when the client
    // ends.
    if (!waitFor([&] { return run.firstPictureMs().has_value() || !run.running(); }) || !run.firstPictureMs()) {
        std::fprintf(stderr, "no picture of the other party\n");
        return 1;
    }
    const qint64 pid = run.pid();
    // The visit is counted from the first picture on, whereas VmHWM covers the client's whole
    // life, its start-up included.
    const qint64 visitStart = QDateTime::currentMSecsSinceEpoch();
    std::vector<qint64> rss;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rss.push_back(statusKb(pid, QStringLiteral("VmRSS"))); });
    sampler.start(SAMPLE_MS);
    // The limit lies 10 s beyond the visit, so that normally the condition ends the wait and the
    // limit is only a backstop.
    waitFor([&] { return !run.running() || QDateTime::currentMSecsSinceEpoch() - visitStart >= VISIT_SECONDS * 1000; },
            (VISIT_SECONDS + 10) * 1000);
    sampler.stop();
    // Read while the client still runs, because its memory figures in /proc go away when it ends.
    // The check below discards the figures if it ended after all.
    const qint64 hwm = statusKb(pid, QStringLiteral("VmHWM"));
    const qint64 rasteriser = residentKbOf(pid, {QStringLiteral("/libLLVM"), QStringLiteral("/dri/")});
    const qint64 anonymous = statusKb(pid, QStringLiteral("RssAnon"));
    const qint64 files = statusKb(pid, QStringLiteral("RssFile"));
    if (!run.running() || hwm < 0) {
        std::fprintf(stderr, "the client ended during the visit\n");
        return 1;
    }
    std::printf("  resident memory every 10 s (MB):");
    // With one sample a second the step is 10, so samples 0, 10, 20 and so on are printed,
    // followed by the very last one.
    for (size_t i = 0; i < rss.size(); i += 10'000 / SAMPLE_MS)
        std::printf(" %.1f", double(rss[i]) / 1024);
    std::printf(" %.1f\n", double(rss.back()) / 1024);
    // The kernel counts in units of 1024 bytes: 153600 kB are 150.0 MB here and just meet the
    // goal.
    const double peakMb = double(hwm) / 1024;
    std::printf("  peak (VmHWM) %.1f MB (goal 150 MB: %s)\n", peakMb, peakMb <= 150 ? "met" : "missed");
    std::printf("  at the end: %.1f MB anonymous, %.1f MB of files, of which %.1f MB are the code of Mesa's software\n"
                "  rasteriser (libLLVM, the DRI driver), which a display without a GPU makes the client load\n",
                double(anonymous) / 1024, double(files) / 1024, double(rasteriser) / 1024);
    std::printf("  load after: %s\n", qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    kivora::test::XvfbDisplay display;
    QString error;
    if (!display.start(&error, QSize(1024, 768))) {
        std::fprintf(stderr, "bench_client: %s\n", qPrintable(error));
        return 1;
    }
    // Declared before the facility and so removed after it: the message log lies in this
    // directory, and the process writing it has to be ended first.
    QTemporaryDir dir;
    Facility facility;
    if (!facility.start(dir.filePath(QStringLiteral("messages.log")))) {
        std::fprintf(stderr, "bench_client: the facility did not start\n");
        return 1;
    }
    std::printf("kivora-video (release) through kivora-facility on loopback, Xvfb with Mesa's software OpenGL, "
                "synthetic devices\n");
    const int status = benchLaunch(display.name(), *facility.uri());
    // The memory part runs only after a successful launch part, against the same facility. The
    // last launch client has been killed by then.
    return status != 0 ? status : benchMemory(display.name(), *facility.uri());
}
