// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/ApplicationStateBridge.h"

#include <QGuiApplication>

namespace kivora::desktop {

// Reduces Qt's application states to one foreground flag and notifies the lifecycle only when that
// flag flips. attach feeds the current state and every later change into setApplicationState,
// which asks inForeground for the platform's verdict.
bool ApplicationStateBridge::inForeground(LifecyclePlatform platform, Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
        return false;
    case Qt::ApplicationHidden:
        return platform == LifecyclePlatform::Desktop;
    case Qt::ApplicationInactive:
    case Qt::ApplicationActive:
        return true;
    }
    // Reached only by a value outside the four enumerators, which counts as foreground.
    return true;
}

ApplicationStateBridge::ApplicationStateBridge(LifecyclePlatform platform, runtime::AppLifecycle& lifecycle,
                                               QObject* parent)
    : QObject(parent), _platform(platform), _lifecycle(lifecycle)
{}

void ApplicationStateBridge::attach(QGuiApplication& application)
{
    // Dropping the earlier connection keeps a second attach from delivering each change twice.
    disconnect(_applicationConnection);
    _applicationConnection = connect(&application, &QGuiApplication::applicationStateChanged, this,
                                     &ApplicationStateBridge::setApplicationState);
    setApplicationState(QGuiApplication::applicationState());
}

void ApplicationStateBridge::setApplicationState(Qt::ApplicationState state)
{
    const bool now = inForeground(_platform, state);
    if (now == _foreground)
        return;
    // Stored before the signal, so a slot that reads foreground() already sees the new state.
    _foreground = now;
    if (now)
        Q_EMIT _lifecycle.activate();
    else
        Q_EMIT _lifecycle.deactivate();
}

} // namespace kivora::desktop
