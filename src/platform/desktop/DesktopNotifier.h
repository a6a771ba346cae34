// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QDBusPendingCallWatcher;

namespace kivora::desktop {

// Puts a short message (a title and a text) in the desktop's notifications.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    virtual void notify(const QString& title, const QString& text) = 0;
};

// Notifications through the session's notification service on D-Bus
// (org.freedesktop.Notifications Notify). Each message replaces the one sent
// before, so the visitor finds only the latest. The call is asynchronous;
// without a connected bus, or when the service fails the call, the message is
// logged and nothing else happens.
class FreedesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    static constexpr const char* SERVICE = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";
    static constexpr const char* INTERFACE = "org.freedesktop.Notifications";
    static constexpr int CALL_TIMEOUT_MS = 5'000;

    enum class Delivery {
        None, // nothing sent yet
        Pending, // Notify sent, no reply yet
        Shown, // the service took the message
        NoBus, // no session bus: notifications are a no-op
        Unavailable, // the bus refused or the service failed the call
    };

    // applicationName and desktopEntry say whose message it is; iconName names the application's icon.
    FreedesktopNotifier(QDBusConnection connection, QString applicationName, QString desktopEntry, QString iconName,
                        QObject* parent = nullptr);

    void notify(const QString& title, const QString& text) override;

    Delivery delivery() const { return _delivery; }
    // The service's id of the message shown last; 0 before the first.
    uint notificationId() const { return _notificationId; }

Q_SIGNALS:
    void deliveryChanged(kivora::desktop::FreedesktopNotifier::Delivery delivery);

private:
    void answered(QDBusPendingCallWatcher* watcher);
    void setDelivery(Delivery delivery);

    QDBusConnection _connection;
    QString _applicationName;
    QString _desktopEntry;
    QString _iconName;
    Delivery _delivery = Delivery::None;
    uint _notificationId = 0;
};

// A notifier on the session bus of this process (DBUS_SESSION_BUS_ADDRESS).
std::unique_ptr<FreedesktopNotifier> createSessionNotifier(const QString& applicationName, const QString& desktopEntry,
                                                           const QString& iconName);

} // namespace kivora::desktop
