// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/WindowAttention.h"

namespace kivora::desktop {

// Turns a request for attention into a window alert plus a desktop notification, provided the
// window has been active once and is now out of sight. setWindow() keeps the activation flag that
// requestAttention() checks.
bool WindowAttention::outOfSight(QWindow::Visibility visibility, bool active)
{
    return visibility == QWindow::Hidden || visibility == QWindow::Minimized || !active;
}

void WindowAttention::setWindow(QWindow* window)
{
    // Otherwise a later activation of the previous window would mark the new one as having been
    // active.
    QObject::disconnect(_activeConnection);
    _window = window;
    _beenActive = window != nullptr && window->isActive();
    if (window != nullptr)
        _activeConnection = QObject::connect(window, &QWindow::activeChanged, window, [this, window] {
            if (window->isActive())
                _beenActive = true;
        });
}

void WindowAttention::requestAttention(const QString& title, const QString& text)
{
    if (!_window || !_beenActive || !outOfSight(_window->visibility(), _window->isActive()))
        return;
    // Until the window is activated.
    _window->alert(0);
    _notifier.notify(title, text);
}

} // namespace kivora::desktop
