// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/AppLifecycle.h"

#include <QObject>
#include <QWindow>

class QGuiApplication;

namespace kivora::desktop {

// Turns Qt's application state and the main window's visibility into the
// runtime's activate and deactivate notifications, as a desktop user expects:
// the client leaves the foreground when its window is minimised or hidden, or
// the system hides or suspends the application; a mere loss of focus
// (Qt::ApplicationInactive) does not count. Each notification is raised once
// per change; the client starts out of the foreground.
class ApplicationStateBridge final : public QObject {
    Q_OBJECT
public:
    static bool inForeground(Qt::ApplicationState state, QWindow::Visibility visibility);

    explicit ApplicationStateBridge(runtime::AppLifecycle& lifecycle, QObject* parent = nullptr);

    // Follows the application's state changes and the window's visibility
    // (the window may be null, or replaced by a later call).
    void attach(QGuiApplication& application, QWindow* window);

    void setApplicationState(Qt::ApplicationState state);
    void setWindowVisibility(QWindow::Visibility visibility);
    bool foreground() const { return _foreground; }

private:
    void update();

    runtime::AppLifecycle& _lifecycle;
    Qt::ApplicationState _state = Qt::ApplicationInactive;
    QWindow::Visibility _visibility = QWindow::Hidden;
    QMetaObject::Connection _windowConnection;
    QMetaObject::Connection _applicationConnection;
    bool _foreground = false;
};

} // namespace kivora::desktop
