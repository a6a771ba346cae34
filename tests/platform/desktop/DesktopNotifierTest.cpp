// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PrivateSessionBus.h"

#include "platform/desktop/DesktopNotifier.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

using kivora::desktop::FreedesktopNotifier;
using kivora::test::waitFor;
using Delivery = FreedesktopNotifier::Delivery;

namespace {

// The notification service's side of the interface, as a desktop session offers it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One call of Notify as it arrived. Notify fills it by position, so the fields must keep the
    // order of its parameters; two swapped strings would still compile.
    struct Notification {
        QString application;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expiry;
    };
    QList<Notification> received;
    // Not zero, because a replaced id of 0 means that nothing is replaced.
    uint nextId = 31;

public Q_SLOTS:
    // The slot's name and parameter types make up the D-Bus method, so changing one changes what
    // callers can reach. Q_SCRIPTABLE is needed because offerService exports scriptable slots
    // only.
    Q_SCRIPTABLE uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int expiry)
    {
        received.append({application, replaces, icon, summary, body, actions, hints, expiry});
        // A replacement keeps its id: the first message with replaces 0 gets 31, and one that
        // replaces 31 gets 31 again, leaving nextId at 32.
        return replaces != 0 ? replaces : nextId++;
    }
};

// Service and client each have their own connection to a private bus, so messages cross a real bus
// without reaching the desktop of whoever runs the tests.
class NotificationsOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << bus.failure().toStdString();
        // Qt keeps connections in a table by name, so a fresh name for each keeps the two, and
        // those of other tests, apart.
        serviceConnection = bus.connect(QUuid::createUuid().toString());
        clientConnection = bus.connect(QUuid::createUuid().toString());
        ASSERT_TRUE(serviceConnection.isConnected());
        ASSERT_TRUE(clientConnection.isConnected());
    }
    void TearDown() override
    {
        // Qt holds a named connection open until it is told to drop it; this happens before the
        // members, the bus among them, are destroyed.
        QDBusConnection::disconnectFromBus(serviceConnection.name());
        QDBusConnection::disconnectFromBus(clientConnection.name());
    }
    void offerService()
    {
        // The object comes before the name: once the service name is taken, a call can arrive and
        // has to find the object.
        ASSERT_TRUE(serviceConnection.registerObject(QLatin1String(FreedesktopNotifier::PATH), &service,
                                                     QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(serviceConnection.registerService(QLatin1String(FreedesktopNotifier::SERVICE)));
    }

    kivora::test::PrivateSessionBus bus;
    // QDBusConnection has no default constructor, so both start as placeholders that SetUp
    // replaces.
    QDBusConnection serviceConnection{QString()};
    QDBusConnection clientConnection{QString()};
    FakeNotifications service;
};

TEST_F(NotificationsOnBus, EachMessageGoesOutWithItsTitleAndTextAndReplacesTheOneBefore)
{
    offerService();
    FreedesktopNotifier sender(clientConnection, QStringLiteral("Kivora Video"), QStringLiteral("kivora-video"),
                               QStringLiteral("kivora-video"));
    sender.notify(QStringLiteral("Info"), QStringLiteral("Thank you for your visit."));
    // notify does not wait for the service's answer; the state changes to Shown once the reply is
    // in.
    EXPECT_EQ(sender.delivery(), Delivery::Pending);
    ASSERT_TRUE(waitFor([&] { return sender.delivery() == Delivery::Shown; }, 30'000));
    ASSERT_EQ(service.received.size(), 1);
    // Refers into the service's list, so it must not be used after the second message is appended.
    const FakeNotifications::Notification& first = service.received.first();
    EXPECT_EQ(first.application, QStringLiteral("Kivora Video"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.icon, QStringLiteral("kivora-video"));
    EXPECT_EQ(first.summary, QStringLiteral("Info"));
    EXPECT_EQ(first.body, QStringLiteral("Thank you for your visit."));
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("kivora-video"));
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(first.expiry, -1);
    // The id comes from the service's reply, and the next notify has to send it back as the one to
    // replace.
    EXPECT_EQ(sender.notificationId(), 31u);

    sender.notify(QStringLiteral("Error"), QStringLiteral("An internal error occurred."));
    ASSERT_TRUE(waitFor([&] { return service.received.size() == 2; }, 30'000));
    EXPECT_EQ(service.received.last().replaces, 31u) << "the latest message stands in for the one before";
    EXPECT_EQ(service.received.last().summary, QStringLiteral("Error"));
    EXPECT_EQ(service.received.last().body, QStringLiteral("An internal error occurred."));
}

TEST_F(NotificationsOnBus, WithoutTheServiceTheMessageIsLoggedAsUnavailable)
{
    FreedesktopNotifier sender(clientConnection, QStringLiteral("Kivora Video"), QStringLiteral("kivora-video"),
                               QStringLiteral("kivora-video"));
    sender.notify(QStringLiteral("Info"), QStringLiteral("text"));
    // Nothing owns the service name on the private bus yet, so the call fails and no id is
    // received.
    ASSERT_TRUE(waitFor([&] { return sender.delivery() == Delivery::Unavailable; }, 30'000));
    EXPECT_EQ(sender.notificationId(), 0u);
    // The service comes later: the next message reaches it.
    offerService();
    // The same sender is used again, so one failure must not stop later messages. The single entry
    // received shows that the failed message is not sent a second time.
    sender.notify(QStringLiteral("Info"), QStringLiteral("again"));
    ASSERT_TRUE(waitFor([&] { return sender.delivery() == Delivery::Shown; }, 30'000));
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received.first().body, QStringLiteral("again"));
}

TEST(FreedesktopNotifier, WithoutASessionBusIsANoOp)
{
    const QString name = QUuid::createUuid().toString();
    // No socket exists at this path, so the connection fails at once whether or not a desktop
    // session is running.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kivora-bus"), name);
    ASSERT_FALSE(none.isConnected());
    {
        // The inner scope destroys the sender before its connection is dropped by name.
        FreedesktopNotifier sender(none, QStringLiteral("Kivora Video"), QStringLiteral("kivora-video"),
                                   QStringLiteral("kivora-video"));
        sender.notify(QStringLiteral("Info"), QStringLiteral("text"));
        // Checked without waiting: with no bus there is no reply to come, so notify itself must
        // set the state.
        EXPECT_EQ(sender.delivery(), Delivery::NoBus);
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

#include "DesktopNotifierTest.moc"
