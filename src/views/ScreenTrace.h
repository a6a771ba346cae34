// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QQuickWindow;

namespace kivora {
class KivoraVideo;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::views {

// What the client's window shows, for programs that watch it from outside
// (end-to-end tests, the demo, benchmarks). After each drawn frame whose
// state differs from the last one written, it appends one JSON line to a
// file: the wall-clock time, the title and labels, the countdown, the
// bulletins shown, the quality icon, the self view, the dialog box, the busy
// popup and the other party's picture (frames given to its display, its
// place). With a picture folder it also saves the window as a PNG once each
// new sight has held still for SETTLE_MS (fades done, a blinking icon caught
// lit), and names the file in that line.
class ScreenTrace : public QObject {
    Q_OBJECT
public:
    // Longer than the bulletins' fades.
    static constexpr int SETTLE_MS = 400;
    // How often a picture that waits for the blinking icon to be lit looks again.
    static constexpr int RETRY_MS = 50;

    // application, window and runtime are observed and must outlive the trace.
    ScreenTrace(KivoraVideo& application, QQuickWindow& window, runtime::Runtime& runtime, QObject* parent = nullptr);
    ~ScreenTrace() override;

    // Creates (or empties) the trace file and, when given, the picture folder;
    // false with the reason when either cannot be made. Lines start with the next frame.
    bool open(const QString& traceFile, const std::optional<QString>& pictureFolder, QString* error);

    // The state the window shows now, as written in a line (without the time and the picture).
    QJsonObject state() const;

private:
    void frameDrawn();
    // Also what the next frame's state is compared with.
    void writeLine(const QJsonObject& state, const QString& picture, const QString& pictureError = {});
    static QJsonObject withoutFrameCount(const QJsonObject& state);
    // The parts of a state that make it a different sight: no clock digits,
    // no frame counts, and the blinking icon as one sight.
    static QJsonObject sight(const QJsonObject& state);
    void takePictureWhenSettled();

    KivoraVideo& _application;
    QPointer<QQuickWindow> _window;
    runtime::Runtime& _runtime;
    QFile _file;
    std::optional<QString> _pictureFolder;
    QJsonObject _lastWritten;
    QJsonObject _lastSight;
    QJsonObject _pictured;
    std::unique_ptr<runtime::Timer> _settleTimer;
    int _pictures = 0;
};

} // namespace kivora::views
