// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

namespace kivora::desktop {

namespace {
// Sends a title and a text to the session's notification service and tracks what became of them.
// notify issues an asynchronous call and leaves the state at Pending; answered later turns it into
// Shown or Unavailable. The id from a successful reply goes into the next call, which asks the
// service to replace the earlier message. Without a connected bus the attempt ends at once as
// NoBus.
Q_LOGGING_CATEGORY(lcNotify, "kivora.desktop.notify")

// The service's default time on screen.
constexpr int DEFAULT_EXPIRY = -1;
// The urgency hint's "normal".
constexpr uchar NORMAL_URGENCY = 1;
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection connection, QString applicationName, QString desktopEntry,
                                         QString iconName, QObject* parent)
    : QObject(parent),
      _connection(std::move(connection)),
      _applicationName(std::move(applicationName)),
      _desktopEntry(std::move(desktopEntry)),
      _iconName(std::move(iconName))
{}

void FreedesktopNotifier::notify(const QString& title, const QString& text)
{
    if (!_connection.isConnected()) {
        qCInfo(lcNotify) << "no session bus; the notification" << title << "is not sent";
        setDelivery(Delivery::NoBus);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(INTERFACE), QStringLiteral("Notify"));
    // The urgency hint must travel as a D-Bus byte, which Qt derives from uchar; a plain int would
    // go out as a 32-bit integer.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), _desktopEntry},
                            {QStringLiteral("urgency"), QVariant::fromValue(NORMAL_URGENCY)}};
    // Order and types must match Notify's signature: application name, id to replace, icon, title,
    // text, actions, hints, expiry. An id of 0 replaces nothing, and the empty list offers no
    // actions.
    call << _applicationName << _notificationId << _iconName << title << text << QStringList{} << hints
         << DEFAULT_EXPIRY;
    auto* watcher = new QDBusPendingCallWatcher(_connection.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &FreedesktopNotifier::answered);
    setDelivery(Delivery::Pending);
}

void FreedesktopNotifier::answered(QDBusPendingCallWatcher* watcher)
{
    // Deletion is deferred because this slot runs from the watcher's own signal.
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        qCWarning(lcNotify) << "the notification service refused the message:" << reply.error().name()
                            << reply.error().message();
        setDelivery(Delivery::Unavailable);
        return;
    }
    // Updated on success only; a failed call leaves the previous id in place for the next message.
    _notificationId = reply.value();
    setDelivery(Delivery::Shown);
}

void FreedesktopNotifier::setDelivery(Delivery delivery)
{
    // Each answer is told, also a second one of the same kind.
    _delivery = delivery;
    Q_EMIT deliveryChanged(delivery);
}

std::unique_ptr<FreedesktopNotifier> createSessionNotifier(const QString& applicationName, const QString& desktopEntry,
                                                           const QString& iconName)
{
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus(), applicationName, desktopEntry,
                                                 iconName);
}

} // namespace kivora::desktop
