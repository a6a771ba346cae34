// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "e2e/WholeClient.h"

#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>

#include <cstdio>
#include <dlfcn.h>

namespace kivora::e2e {

namespace {

// Drives the client and the facility as separate processes and reads back what they leave:
// standard output, log files, the screen trace and X window properties. Client::launch starts a
// private display and then the client on it; states() parses the trace as it grows, and the wait
// methods poll that or the logs until a condition holds or time runs out. Key presses and window
// properties go through xdotool and xprop on the same display. The free functions at the end build
// launch input and check log text.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Missing keys count as 0, so an object without a size gives an empty rectangle, which
// remotePictureShown takes as no picture.
QRect rectOf(const QJsonObject& o)
{
    return QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                 o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
}

// Mesa's software rasteriser, which lies next to libc's folder; empty when absent.
QString softwareRasteriser()
{
    // dladdr names the loaded file that holds an address, which avoids a fixed library folder that
    // differs between distributions.
    Dl_info libc{};
    if (dladdr(reinterpret_cast<void*>(&std::fprintf), &libc) == 0 || !libc.dli_fname)
        return {};
    // canonicalPath resolves links and drops the file name: a libc.so.6 in
    // /usr/lib/x86_64-linux-gnu leads to /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so.
    const QString driver =
        QFileInfo(QString::fromLocal8Bit(libc.dli_fname)).canonicalPath() + QStringLiteral("/dri/swrast_dri.so");
    return QFileInfo::exists(driver) ? driver : QString();
}

// "{time} [{logLevel}] {shortName}: {message}" with the time as HH:mm:ss.zzz.
const QRegularExpression LOG_LINE(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) \\[[A-Z]+\\] [A-Za-z]+: "));

} // namespace

// Lists the bulletins marked as shown, each as "kind: text", in the order of the trace.
// bulletinShown builds the same form, so the separator must stay equal in both.
QStringList ScreenState::bulletins() const
{
    QStringList shown;
    for (const QJsonValue b : json.value(QStringLiteral("bulletins")).toArray())
        if (b.toObject().value(QStringLiteral("shown")).toBool())
            shown << b.toObject().value(QStringLiteral("kind")).toString() + QStringLiteral(": ") +
                         b.toObject().value(QStringLiteral("text")).toString();
    return shown;
}

// Compares the whole entry, so a part of the text does not match.
bool ScreenState::bulletinShown(const QString& kind, const QString& text) const
{
    return bulletins().contains(kind + QStringLiteral(": ") + text);
}

// Title and text must match exactly, and the dialog must be open; the same text in a closed dialog
// does not count.
bool ScreenState::dialogShows(const QString& title, const QString& text) const
{
    const QJsonObject d = dialog();
    return d.value(QStringLiteral("open")).toBool() && d.value(QStringLiteral("title")).toString() == title &&
           d.value(QStringLiteral("text")).toString() == text;
}

bool ScreenState::selfViewShown() const
{
    return json.value(QStringLiteral("selfView")).toObject().value(QStringLiteral("shown")).toBool();
}

// Needs a frame received, the item visible and a rectangle with an area, since any one of them can
// hold while nothing is seen.
bool ScreenState::remotePictureShown() const
{
    const QJsonObject r = json.value(QStringLiteral("remoteVideo")).toObject();
    return remoteFrames() > 0 && r.value(QStringLiteral("visible")).toBool() && !remoteRect().isEmpty();
}

qint64 ScreenState::remoteFrames() const
{
    return json.value(QStringLiteral("remoteVideo")).toObject().value(QStringLiteral("frames")).toInteger();
}

QRect ScreenState::remoteRect() const { return rectOf(json.value(QStringLiteral("remoteVideo")).toObject()); }

QRect ScreenState::selfViewRect() const { return rectOf(json.value(QStringLiteral("selfView")).toObject()); }

// Returns without waiting for the process. A program that fails to start shows up later, when
// line() finds nothing.
Facility::Facility(const QStringList& arguments)
{
    _process.setProgram(QStringLiteral(KIVORA_FACILITY_PATH));
    _process.setArguments(arguments);
    QObject::connect(&_process, &QProcess::readyReadStandardOutput,
                     [this] { _out += QString::fromUtf8(_process.readAllStandardOutput()); });
    QObject::connect(&_process, &QProcess::readyReadStandardError,
                     [this] { _err += QString::fromUtf8(_process.readAllStandardError()); });
    _process.start();
}

Facility::~Facility() { kill(); }

// Returns the rest of the first line with this prefix, or nullopt when the time runs out.
std::optional<QString> Facility::line(const QString& prefix, int timeoutMs)
{
    const auto find = [&]() -> std::optional<QString> {
        // Output arrives in pieces, so a line counts once its line break is there. "launch uri
        // kiv" without one is passed over until the rest has come, otherwise a caller could get
        // half a URI.
        for (const QString& l : _out.split(QLatin1Char('\n')))
            if (l.startsWith(prefix) && _out.contains(l + QLatin1Char('\n')))
                return l.mid(prefix.size());
        return std::nullopt;
    };
    test::waitFor([&] { return find().has_value(); }, timeoutMs);
    return find();
}

// Compares the whole line with the text, unlike line(), which takes a prefix.
bool Facility::waitForLine(const QString& text, int timeoutMs)
{
    return test::waitFor([&] { return _out.split(QLatin1Char('\n')).contains(text); }, timeoutMs);
}

// The line break ends the command on the facility's standard input.
void Facility::send(const QString& command) { _process.write(command.toUtf8() + '\n'); }

// Ends the process at once and waits until it is gone. The destructor calls this too, and after a
// test's own kill it finds nothing running and does nothing.
void Facility::kill()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished();
    }
}

// Prepares an environment that keeps the client's files in the temporary _home and cuts it off
// from the developer's own session. Nothing starts before launch(), which adds the display's name.
Client::Client() : _environment(QProcessEnvironment::systemEnvironment())
{
    const QString runtimeDir = _home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtimeDir);
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns about other
    // permissions.
    QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    _environment.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    _environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    _environment.insert(QStringLiteral("KIVORA_INSTANCE_KEY"), _home.filePath(QStringLiteral("instance")));
    _environment.insert(QStringLiteral("KIVORA_SYNTHETIC_DEVICES"), QStringLiteral("on"));
    _environment.insert(QStringLiteral("KIVORA_CONNECTIVITY_PROBE"), QStringLiteral("http://127.0.0.1:9/"));
    // The display is an X server, and xdotool and xprop can reach X windows alone, so Qt must not
    // choose Wayland.
    _environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    _environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    // Together with removing QT_SCALE_FACTOR below, this keeps sizes on the screen independent of
    // the developer's settings.
    _environment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    _environment.insert(QStringLiteral("LSAN_OPTIONS"),
                        QStringLiteral("suppressions=" KIVORA_CLIENT_LSAN_SUPPRESSIONS));
    // As in the test programs (tests/support/SanitizerDefaults.cpp): no
    // tracking of dynamic TLS, whose stale blocks crashed the leak checker.
    QString asanOptions = QStringLiteral("intercept_tls_get_addr=0");
    // Mesa unloads its rasteriser when the display closes, and the leak
    // checker then cannot name the library behind what it still held at the
    // exit. Preloaded, the rasteriser stays for the client's life (as the
    // render tests keep it), ahead of the sanitizer's runtime, which is told
    // not to mind.
    if (const QString driver = softwareRasteriser(); !driver.isEmpty()) {
        _environment.insert(QStringLiteral("LD_PRELOAD"), driver);
        asanOptions += QStringLiteral(":verify_asan_link_order=0");
    }
    _environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions);
    _environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    _environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    _environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Sanitizer reports go to standard error, so merging the channels puts them into output()
    // beside the client's own text.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&_process, &QProcess::readyRead, [this] { _output += QString::fromUtf8(_process.readAll()); });
}

// The client goes first, while its display still exists; the display is stopped after that.
Client::~Client()
{
    if (running()) {
        _process.kill();
        _process.waitForFinished();
    }
    _display.stop();
}

// Returns false with the reason in error, which must not be null. True means that the process has
// started, not that its window is there; for that, wait for a state.
bool Client::launch(const QString& uri, QString* error)
{
    if (!_display.start(error, QSize(1024, 768)))
        return false;
    // QProcess takes its own copy of the environment, so DISPLAY has to be inserted before it is
    // handed over.
    _environment.insert(QStringLiteral("DISPLAY"), _display.name());
    _process.setProcessEnvironment(_environment);
    _process.start(QStringLiteral(KIVORA_VIDEO_PATH),
                   {QStringLiteral("--screen-trace"), tracePath(), QStringLiteral("--screen-pictures"),
                    _home.filePath(QStringLiteral("pictures")), uri});
    if (!_process.waitForStarted()) {
        *error = _process.errorString();
        return false;
    }
    return true;
}

// Reads what the trace has gained since the last call and returns all states so far. A trace that
// does not exist yet adds nothing.
std::vector<ScreenState> Client::states()
{
    QFile file(tracePath());
    if (file.open(QIODevice::ReadOnly) && file.seek(_traceRead)) {
        const QByteArray rest = file.readAll();
        // Only whole lines: the last one may still be being written.
        const qsizetype end = rest.lastIndexOf('\n');
        // With 250 new bytes and the last line break at offset 199, the first 200 bytes are parsed
        // and _traceRead grows by 200; the other 50 are read again next time. left(end) leaves out
        // that last break, so split gives no empty line.
        if (end >= 0) {
            for (const QByteArray& line : rest.left(end).split('\n'))
                _states.push_back({QJsonDocument::fromJson(line).object()});
            _traceRead += end + 1;
        }
    }
    return _states;
}

// Returns the first state at index from or later that passes the test. Nullopt means that the time
// ran out or that the client exited without such a state; the log and output tell which.
std::optional<ScreenState> Client::waitForState(const std::function<bool(const ScreenState&)>& test, size_t from,
                                                int timeoutMs)
{
    std::optional<ScreenState> found;
    // The parameter test does not hide the namespace test here, because a name before :: is not
    // looked up among variables.
    test::waitFor(
        [&] {
            const auto all = states();
            for (size_t i = from; i < all.size(); ++i)
                if (test(all[i])) {
                    found = all[i];
                    return true;
                }
            // A client that has exited writes no more states, so the wait ends here instead of
            // using up its time.
            return !running();
        },
        timeoutMs);
    return found;
}

// Gives a null image when the file is missing or cannot be read.
QImage Client::picture(const ScreenState& state) const
{
    return QImage(_home.filePath(QStringLiteral("pictures/") + state.picture()));
}

// Sorted by name, which is also the order in which log() joins them. The folder lies under the
// XDG_DATA_HOME set in the constructor; the list is empty while it does not exist.
QStringList Client::logFiles() const
{
    const QDir logs(_home.filePath(QStringLiteral("data/kivora/kivora-video/logs")));
    QStringList paths;
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name))
        paths << logs.filePath(name);
    return paths;
}

QString Client::log() const
{
    QString text;
    for (const QString& path : logFiles())
        text += readAll(path);
    return text;
}

// Reads the log files afresh at each poll. Unlike waitForState, it does not stop early when the
// client exits.
bool Client::waitForLog(const QString& text, int timeoutMs) const
{
    return test::waitFor([&] { return log().contains(text); }, timeoutMs);
}

// Also takes what the process has written but the readyRead handler has not yet fetched.
QString Client::output()
{
    _output += QString::fromUtf8(_process.readAll());
    return _output;
}

namespace {

// The id of the client's window on the display, found by its title; empty with the reason in error.
QString findWindow(const QProcessEnvironment& environment, QString* error)
{
    QProcess search;
    search.setProcessEnvironment(environment);
    // With --sync xdotool itself waits for the window to appear, so a client still starting is no
    // error; the time limit comes from waitFor below.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--limit"), QStringLiteral("1"),
                  QStringLiteral("--name"), QStringLiteral("^Kivora Video$")});
    if (!test::waitFor([&] { return search.state() == QProcess::NotRunning; }, EVENT_TIMEOUT_MS) ||
        search.exitCode() != 0) {
        *error = QStringLiteral("xdotool found no client window: ") + QString::fromUtf8(search.readAllStandardError());
        return {};
    }
    // The id comes with a line break, which would spoil it as an argument for the next command.
    return QString::fromUtf8(search.readAllStandardOutput()).trimmed();
}

} // namespace

QString Client::windowProperty(const QString& property, QString* error)
{
    // The tools get the system's environment and not _environment, whose LD_PRELOAD and sanitizer
    // options are meant for the client.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _display.name());
    const QString window = findWindow(environment, error);
    if (window.isEmpty())
        return {};
    QProcess xprop;
    xprop.setProcessEnvironment(environment);
    // -len: the whole property, not xprop's first 64 KiB.
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-len"), QStringLiteral("16777216"), QStringLiteral("-id"), window, property});
    if (!test::waitFor([&] { return xprop.state() == QProcess::NotRunning; }, EVENT_TIMEOUT_MS) ||
        xprop.exitCode() != 0) {
        *error = QStringLiteral("xprop failed: ") + QString::fromUtf8(xprop.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// Finds the window, gives it the focus and presses Return there. False comes with the reason in
// error and says nothing about how the client took the key.
bool Client::pressEnter(QString* error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _display.name());
    const QString window = findWindow(environment, error);
    if (window.isEmpty())
        return false;
    QProcess key;
    key.setProcessEnvironment(environment);
    // The key goes to the window that has the focus, so the focus is set first, and --sync waits
    // until it has arrived.
    key.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                          QStringLiteral("key"), QStringLiteral("Return")});
    if (!test::waitFor([&] { return key.state() == QProcess::NotRunning; }, EVENT_TIMEOUT_MS) || key.exitCode() != 0) {
        *error = QStringLiteral("xdotool could not press Enter: ") + QString::fromUtf8(key.readAllStandardError());
        return false;
    }
    return true;
}

// Gives the exit code, or -1 when the client is still running at the end of the time or has
// crashed. Comparing with 0 therefore covers all three cases.
int Client::waitForExit(int timeoutMs)
{
    if (!test::waitFor([&] { return !running(); }, timeoutMs))
        return -1;
    // Fetches the last output, so that a failure message printed afterwards is complete.
    output();
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

// The values go in without percent-encoding, so they must already be valid in a URI. The one arg
// call with three values replaces all places in a single pass, so a "%1" inside a password stays
// as it is.
QString launchUri(const QString& address, const QString& login, const QString& password)
{
    return QStringLiteral("kivora://%1/start?protocol=http&visitorLogin=%2&visitorPassword=%3")
        .arg(address, login, password);
}

// An unreadable or malformed file gives an empty object.
QJsonObject exampleVisit()
{
    return QJsonDocument::fromJson(readAll(QStringLiteral(KIVORA_EXAMPLE_VISIT)).toUtf8()).object();
}

// Writes the visit into the folder, which must exist, and returns the facility's arguments, or an
// empty list if writing fails. The file is flushed and closed when out goes out of scope, before
// the caller can start the facility. The offsets put the start before now and the end after it.
QStringList runningVisitArguments(const QString& folder, const QJsonObject& visit)
{
    const QDir dir(folder);
    const QString visitFile = dir.filePath(QStringLiteral("visit.json"));
    QFile out(visitFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(visit).toJson()) < 0)
        return {};
    return {QStringLiteral("--port"),         QStringLiteral("0"),
            QStringLiteral("--visit"),        visitFile,
            QStringLiteral("--start-offset"), QStringLiteral("-60"),
            QStringLiteral("--end-offset"),   QStringLiteral("1800"),
            QStringLiteral("--log-file"),     dir.filePath(QStringLiteral("messages.log"))};
}

// Returns the first thing found wrong, or nullopt for a whole log, so a value here means failure.
std::optional<QString> logIsWhole(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("the log is empty");
    if (!text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("the last line has no line break: ") + text.section(QLatin1Char('\n'), -1);
    // fromUtf8 puts this character in place of bytes it cannot decode, so it betrays a damaged
    // file after the conversion.
    if (text.contains(QChar::ReplacementCharacter))
        return QStringLiteral("the log is not UTF-8 throughout");
    // The final line break is cut off first, so that "a\nb\n" gives two lines and no empty third.
    const QStringList lines = text.left(text.size() - 1).split(QLatin1Char('\n'));
    if (!lines.first().startsWith(QLatin1String("#Date: ")))
        return QStringLiteral("the first line is not the header: ") + lines.first();
    // Checks each header in the file, not just the first. One on the last line fails as well,
    // since nothing follows it.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("#Date: ")) &&
            (i + 1 >= lines.size() || !lines[i + 1].contains(QLatin1String(" version: "))))
            return QStringLiteral("a header without its second line at line %1").arg(i + 1);
    // NUL is valid UTF-8, so the check for replacement characters does not notice it.
    if (text.contains(QChar(0)))
        return QStringLiteral("the log holds NUL bytes");
    return std::nullopt;
}

// Milliseconds since midnight of the first log line that holds the text: "10:15:30.250 [INFO]
// KivoraVideo: x" gives 36,930,250. Lines with the text but without the usual beginning are
// skipped. There is no date, so callers comparing times must allow for midnight.
std::optional<int> logTimeOfDay(const QString& log, const QString& text)
{
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(text))
            if (const auto m = LOG_LINE.match(line); m.hasMatch())
                return QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
    return std::nullopt;
}

} // namespace kivora::e2e
