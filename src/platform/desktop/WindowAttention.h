// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/desktop/DesktopNotifier.h"
#include "platform/runtime/VisitorAttention.h"

#include <QPointer>
#include <QWindow>

namespace kivora::desktop {

// Reaches a visitor who does not see the client's window: while the window is
// minimised, hidden, or not the active window (another window is in front or
// has the focus), a request raises the window's urgency (QWindow::alert) and
// sends the title and text as a desktop notification. While it is the active
// window nothing happens; nor before it has first been active (the client is
// still coming up in front of the visitor who launched it), nor without a window.
class WindowAttention final : public runtime::VisitorAttention {
public:
    static bool outOfSight(QWindow::Visibility visibility, bool active);

    explicit WindowAttention(DesktopNotifier& notifier) : _notifier(notifier) {}
    ~WindowAttention() override { QObject::disconnect(_activeConnection); }
    WindowAttention(const WindowAttention&) = delete;
    WindowAttention& operator=(const WindowAttention&) = delete;

    // The window to watch; it may come after the requests begin, or go.
    void setWindow(QWindow* window);

    void requestAttention(const QString& title, const QString& text) override;

private:
    DesktopNotifier& _notifier;
    QPointer<QWindow> _window;
    QMetaObject::Connection _activeConnection;
    bool _beenActive = false;
};

} // namespace kivora::desktop
