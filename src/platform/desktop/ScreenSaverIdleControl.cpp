// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/ScreenSaverIdleControl.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace kivora::desktop {

namespace {
// Keeps the desktop awake by sending Inhibit and UnInhibit over D-Bus without blocking.
// setIdleMode() records the mode wanted in _mode and starts a call if the current state needs one;
// inhibited() takes the reply, stores the cookie and looks at _mode again, since the wish may have
// changed meanwhile. _mode is thus what the caller wants and _inhibition what the screen saver is
// known to have granted, and the two can differ while a reply is pending.
Q_LOGGING_CATEGORY(lcIdle, "kivora.desktop.idle")

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QLatin1String(ScreenSaverIdleControl::SERVICE),
                                          QLatin1String(ScreenSaverIdleControl::PATH),
                                          QLatin1String(ScreenSaverIdleControl::INTERFACE), method);
}
} // namespace

ScreenSaverIdleControl::ScreenSaverIdleControl(QDBusConnection connection, QString applicationName, QString reason,
                                               QObject* parent)
    : QObject(parent),
      _connection(std::move(connection)),
      _applicationName(std::move(applicationName)),
      _reason(std::move(reason))
{}

ScreenSaverIdleControl::~ScreenSaverIdleControl()
{
    // The screen saver also drops an inhibition when its owner leaves the bus;
    // this only makes it prompt.
    if (_inhibition == Inhibition::Held) {
        // Only Held has a cookie to hand back. send() expects no reply, so nothing has to outlive
        // this object.
        QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
        call << _cookie;
        _connection.send(call);
    }
}

void ScreenSaverIdleControl::setIdleMode(runtime::IdleMode mode)
{
    // Repeating a mode is no retry: after Unavailable or NoBus, KeepAwake is tried again only once
    // Normal has been set in between.
    if (mode == _mode)
        return;
    _mode = mode;
    if (mode == runtime::IdleMode::KeepAwake) {
        if (!_connection.isConnected()) {
            qCInfo(lcIdle) << "no session bus; keep-awake does nothing";
            setInhibition(Inhibition::NoBus);
            return;
        }
        // A pending Inhibit serves the new request: its reply keeps the cookie.
        if (_inhibition != Inhibition::Pending && _inhibition != Inhibition::Held)
            inhibit();
        return;
    }
    if (!_connection.isConnected()) {
        qCInfo(lcIdle) << "no session bus; normal idle mode does nothing";
        setInhibition(Inhibition::NoBus);
        return;
    }
    // A pending Inhibit has no cookie to release yet, so it is left to inhibited(). KeepAwake,
    // Normal, KeepAwake before the reply therefore sends one Inhibit and ends in Held.
    if (_inhibition == Inhibition::Held)
        release();
    else if (_inhibition != Inhibition::Pending)
        setInhibition(Inhibition::Off);
}

void ScreenSaverIdleControl::inhibit()
{
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << _applicationName << _reason;
    // As a child of this object the watcher dies with it, so a late reply cannot reach a destroyed
    // control.
    auto* watcher = new QDBusPendingCallWatcher(_connection.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ScreenSaverIdleControl::inhibited);
    setInhibition(Inhibition::Pending);
}

void ScreenSaverIdleControl::inhibited(QDBusPendingCallWatcher* watcher)
{
    // Deferred, because this slot runs inside the watcher's own signal.
    watcher->deleteLater();
    // The typed reply also reports an error when the answer is not a single uint, so value() below
    // is read only from a well-formed one.
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        qCWarning(lcIdle) << "the screen saver refused to stay awake:" << reply.error().name()
                          << reply.error().message();
        setInhibition(Inhibition::Unavailable);
        return;
    }
    _cookie = reply.value();
    setInhibition(Inhibition::Held);
    // The mode went back to Normal during the call; listeners see Held, then Off.
    if (_mode == runtime::IdleMode::Normal)
        release();
}

void ScreenSaverIdleControl::release()
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << _cookie;
    // Nothing waits for the answer: a failed release leaves nothing to retry,
    // and the inhibition ends with this client's connection anyway.
    auto* watcher = new QDBusPendingCallWatcher(_connection.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            qCWarning(lcIdle) << "the screen saver failed to release the inhibition:" << w->error().message();
    });
    // Cleared without waiting for the reply, so a new KeepAwake can send its own Inhibit at once.
    _cookie = 0;
    setInhibition(Inhibition::Off);
}

void ScreenSaverIdleControl::setInhibition(Inhibition inhibition)
{
    if (inhibition == _inhibition)
        return;
    // Stored before the signal, so a slot that reads inhibition() sees the new state.
    _inhibition = inhibition;
    Q_EMIT inhibitionChanged(inhibition);
}

std::unique_ptr<ScreenSaverIdleControl> createSessionIdleControl(const QString& applicationName, const QString& reason)
{
    return std::make_unique<ScreenSaverIdleControl>(QDBusConnection::sessionBus(), applicationName, reason);
}

} // namespace kivora::desktop
