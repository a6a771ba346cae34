// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// The whole client from outside: kivora-video on a private Xvfb display with
// synthetic devices, watched through its screen trace and its log files, and
// kivora-facility as the program, each on free loopback ports of its own.

#include "support/XvfbDisplay.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace kivora::e2e {

// Generous: a loaded two-core machine runs the sanitized client and its codecs.
constexpr int EVENT_TIMEOUT_MS = 90'000;

// One line of the client's screen trace.
struct ScreenState {
    QJsonObject json;

    QString title() const { return json.value(QStringLiteral("title")).toString(); }
    QString countdown() const { return json.value(QStringLiteral("countdown")).toString(); }
    qint64 wallMs() const { return json.value(QStringLiteral("wallMs")).toInteger(); }
    bool busy() const { return json.value(QStringLiteral("busy")).toBool(); }
    QString picture() const { return json.value(QStringLiteral("picture")).toString(); }
    // The texts of the bulletins shown, top to bottom, each as "kind: text".
    QStringList bulletins() const;
    bool bulletinShown(const QString& kind, const QString& text) const;
    QJsonObject dialog() const { return json.value(QStringLiteral("dialog")).toObject(); }
    bool dialogOpen() const { return dialog().value(QStringLiteral("open")).toBool(); }
    bool dialogShows(const QString& title, const QString& text) const;
    bool selfViewShown() const;
    // The other party's picture on screen: given frames, in a place with a size, visible.
    bool remotePictureShown() const;
    qint64 remoteFrames() const;
    // Where the other party's picture is drawn, in window pixels.
    QRect remoteRect() const;
    QRect selfViewRect() const;
};

// kivora-facility, its standard output gathered line by line.
class Facility {
public:
    explicit Facility(const QStringList& arguments);
    ~Facility();

    // The rest of the first output line that begins with prefix, once it came.
    std::optional<QString> line(const QString& prefix, int timeoutMs = EVENT_TIMEOUT_MS);
    // Whether a line equal to text has come, waiting for it.
    bool waitForLine(const QString& text, int timeoutMs = EVENT_TIMEOUT_MS);
    void send(const QString& command);
    void kill();
    QString out() const { return _out; }
    QString err() const { return _err; }

private:
    QProcess _process;
    QString _out;
    QString _err;
};

// kivora-video with its own storage, runtime folder and instance socket,
// synthetic devices, its connectivity probe on a closed port, no session bus,
// on a display of its own; its screen trace and pictures in its folder.
class Client {
public:
    Client();
    ~Client();

    // Starts the display and the client with the launch URI; false with the reason.
    bool launch(const QString& uri, QString* error);
    bool running() const { return _process.state() != QProcess::NotRunning; }

    // Every trace line written so far, in order.
    std::vector<ScreenState> states();
    // The first state from index `from` on that satisfies test, waiting for it.
    std::optional<ScreenState> waitForState(const std::function<bool(const ScreenState&)>& test, size_t from = 0,
                                            int timeoutMs = EVENT_TIMEOUT_MS);
    // How many trace lines there are now: a start for waits after an action.
    size_t stateCount() { return states().size(); }
    QImage picture(const ScreenState& state) const;

    // Every log file's text, and the log files' paths.
    QString log() const;
    QStringList logFiles() const;
    bool waitForLog(const QString& text, int timeoutMs = EVENT_TIMEOUT_MS) const;
    // What the client printed.
    QString output();

    // Presses Enter in the client's window, as the visitor would.
    bool pressEnter(QString* error);
    // The X11 property of the client's window as xprop prints it; empty with the reason in error.
    QString windowProperty(const QString& property, QString* error);
    // Sends SIGTERM, as a session's end or a service manager would.
    void terminate() { _process.terminate(); }
    QString instanceSocketPath() const { return _home.filePath(QStringLiteral("instance")); }
    // Waits for the client to end; its exit status, or -1 when it crashed or did not end.
    int waitForExit(int timeoutMs = EVENT_TIMEOUT_MS);
    QString tracePath() const { return _home.filePath(QStringLiteral("screen.jsonl")); }

private:
    QTemporaryDir _home;
    test::XvfbDisplay _display;
    QProcessEnvironment _environment;
    QProcess _process;
    QString _output;
    qint64 _traceRead = 0;
    std::vector<ScreenState> _states;
};

// The launch URI of a settings service at address ("127.0.0.1:PORT").
QString launchUri(const QString& address, const QString& login, const QString& password);

// The visit file of the settings service examples, as JSON.
QJsonObject exampleVisit();

// The facility's arguments for a visit that started a minute ago and ends in
// 30 minutes, on a free port: visit is written to folder's "visit.json", the
// messages the facility collects go to its "messages.log". Empty when the
// file cannot be written.
QStringList runningVisitArguments(const QString& folder, const QJsonObject& visit);

// Whether a log file's text is whole: it is UTF-8 throughout with no NUL,
// begins with the two header lines (as every later header is followed by
// its second line) and ends with a line break; the reason otherwise.
std::optional<QString> logIsWhole(const QString& text);

// The local time of day, in ms since midnight, of the first log line holding text.
std::optional<int> logTimeOfDay(const QString& log, const QString& text);

} // namespace kivora::e2e
