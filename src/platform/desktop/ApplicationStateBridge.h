// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/AppLifecycle.h"

#include <QObject>

class QGuiApplication;

namespace kivora::desktop {

// The kind of platform, as far as the application's lifecycle goes.
enum class LifecyclePlatform {
    // A window among others: minimising it, hiding it behind others or
    // leaving it for another window does not leave the visit.
    Desktop,
    // One application in front at a time: going to the background leaves.
    Phone,
};

// Turns Qt's application state into the runtime's activate and deactivate
// notifications, by the platform's rule: on a phone the client leaves the
// foreground when the system hides or suspends it; on a desktop only when the
// system suspends it. Each notification is raised once per change; the client
// starts out of the foreground, so its first foreground state raises activate.
class ApplicationStateBridge final : public QObject {
    Q_OBJECT
public:
    static bool inForeground(LifecyclePlatform platform, Qt::ApplicationState state);

    ApplicationStateBridge(LifecyclePlatform platform, runtime::AppLifecycle& lifecycle, QObject* parent = nullptr);

    // Follows the application's state from its current one on.
    void attach(QGuiApplication& application);

    void setApplicationState(Qt::ApplicationState state);
    bool foreground() const { return _foreground; }

private:
    LifecyclePlatform _platform;
    runtime::AppLifecycle& _lifecycle;
    QMetaObject::Connection _applicationConnection;
    bool _foreground = false;
};

} // namespace kivora::desktop
