// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/IdleModeControl.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QDBusPendingCallWatcher;

namespace kivora::desktop {

// Keep-awake through the session's screen saver on D-Bus
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit). The calls are asynchronous:
// the cookie of an Inhibit is kept until UnInhibit hands it back, and a return
// to normal while an Inhibit is pending releases the cookie once it arrives.
// Without a connected bus, or without the service on it, a mode change is
// logged and does nothing else; idleMode() still tells the mode asked for.
class ScreenSaverIdleControl final : public QObject, public runtime::IdleModeControl {
    Q_OBJECT
public:
    static constexpr const char* SERVICE = "org.freedesktop.ScreenSaver";
    static constexpr const char* PATH = "/org/freedesktop/ScreenSaver";
    static constexpr const char* INTERFACE = "org.freedesktop.ScreenSaver";
    static constexpr int CALL_TIMEOUT_MS = 5'000;

    enum class Inhibition {
        Off, // no inhibition held or asked for
        Pending, // Inhibit sent, no reply yet
        Held, // the screen saver gave a cookie
        NoBus, // no session bus: keep-awake is a no-op
        Unavailable, // the bus refused or the service failed the call
    };

    // applicationName and reason are what the screen saver shows about the inhibition.
    ScreenSaverIdleControl(QDBusConnection connection, QString applicationName, QString reason,
                           QObject* parent = nullptr);
    ~ScreenSaverIdleControl() override;

    void setIdleMode(runtime::IdleMode mode) override;
    runtime::IdleMode idleMode() const override { return _mode; }

    Inhibition inhibition() const { return _inhibition; }
    // The cookie of the inhibition held; 0 when none is held.
    uint cookie() const { return _cookie; }

Q_SIGNALS:
    // The inhibition changed state (a reply arrived, a call failed).
    void inhibitionChanged(kivora::desktop::ScreenSaverIdleControl::Inhibition inhibition);

private:
    void inhibit();
    void release();
    void inhibited(QDBusPendingCallWatcher* watcher);
    void setInhibition(Inhibition inhibition);

    QDBusConnection _connection;
    QString _applicationName;
    QString _reason;
    runtime::IdleMode _mode = runtime::IdleMode::Normal;
    Inhibition _inhibition = Inhibition::Off;
    uint _cookie = 0;
};

// A control on the session bus of this process (DBUS_SESSION_BUS_ADDRESS).
std::unique_ptr<ScreenSaverIdleControl> createSessionIdleControl(const QString& applicationName, const QString& reason);

} // namespace kivora::desktop
