// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/ApplicationStateBridge.h"

#include <QGuiApplication>

namespace kivora::desktop {

bool ApplicationStateBridge::inForeground(Qt::ApplicationState state, QWindow::Visibility visibility)
{
    const bool applicationShown = state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
    const bool windowShown = visibility != QWindow::Hidden && visibility != QWindow::Minimized;
    return applicationShown && windowShown;
}

ApplicationStateBridge::ApplicationStateBridge(runtime::AppLifecycle& lifecycle, QObject* parent)
    : QObject(parent), _lifecycle(lifecycle)
{}

void ApplicationStateBridge::attach(QGuiApplication& application, QWindow* window)
{
    disconnect(_applicationConnection);
    disconnect(_windowConnection);
    _applicationConnection = connect(&application, &QGuiApplication::applicationStateChanged, this,
                                     &ApplicationStateBridge::setApplicationState);
    if (window != nullptr)
        _windowConnection =
            connect(window, &QWindow::visibilityChanged, this, &ApplicationStateBridge::setWindowVisibility);
    _state = QGuiApplication::applicationState();
    _visibility = window != nullptr ? window->visibility() : QWindow::Hidden;
    update();
}

void ApplicationStateBridge::setApplicationState(Qt::ApplicationState state)
{
    _state = state;
    update();
}

void ApplicationStateBridge::setWindowVisibility(QWindow::Visibility visibility)
{
    _visibility = visibility;
    update();
}

void ApplicationStateBridge::update()
{
    const bool now = inForeground(_state, _visibility);
    if (now == _foreground)
        return;
    _foreground = now;
    if (now)
        Q_EMIT _lifecycle.activate();
    else
        Q_EMIT _lifecycle.deactivate();
}

} // namespace kivora::desktop
