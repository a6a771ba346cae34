// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QStringList>

namespace kivora::runtime {

// The cancellable "exiting" notification: any listener may cancel the exit.
class ExitRequest {
public:
    void cancel() { _cancelled = true; }
    bool cancelled() const { return _cancelled; }

private:
    bool _cancelled = false;
};

// Application-wide notifications of the runtime. A platform backend raises
// the lifecycle and invocation notifications; tests raise them by hand.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends "exiting" to every listener; true when no listener cancelled it.
    bool notifyExiting();

Q_SIGNALS:
    void exiting(kivora::runtime::ExitRequest& request);

    // Once, after the application object exists.
    void initialize();
    // Once, after the first screen has been set up.
    void applicationComplete();
    // The client came to the foreground, or left it (minimised, hidden).
    void activate();
    void deactivate();
    // The launch, and every later cross-launch while the client runs, with
    // the argument list (the launch URI first).
    void invoke(const QStringList& arguments);
};

} // namespace kivora::runtime
