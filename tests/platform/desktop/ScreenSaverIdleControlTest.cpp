// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PrivateSessionBus.h"

#include "platform/desktop/ScreenSaverIdleControl.h"
#include "support/WaitFor.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QUuid>

#include <gtest/gtest.h>

using kivora::desktop::ScreenSaverIdleControl;
using kivora::runtime::IdleMode;
using kivora::test::waitFor;
using Inhibition = ScreenSaverIdleControl::Inhibition;

namespace {

// The screen saver's side of the interface, as a desktop session offers it.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // One received call together with the cookie it was answered with.
    struct Inhibit {
        QString application;
        QString reason;
        uint cookie;
    };
    QList<Inhibit> inhibits;
    QList<uint> uninhibits;
    // Cookies count up from here, so the first inhibition gets 4711 and the second 4712, and a
    // test can tell which one was released.
    uint nextCookie = 4711;

public Q_SLOTS:
    // The slot's name and signature form the D-Bus method. Q_SCRIPTABLE is required because
    // offerService() exports scriptable slots only.
    Q_SCRIPTABLE uint Inhibit(const QString& application, const QString& reason)
    {
        // The record is made before the increment, so it holds the same cookie as the answer.
        inhibits.append({application, reason, nextCookie});
        return nextCookie++;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie) { uninhibits.append(cookie); }
    // Does nothing; its answer alone matters to roundTrip().
    Q_SCRIPTABLE void Ping() {}
};

// Log lines of the idle control's category, kept while the fixture lives.
class IdleLog {
public:
    // The handler is global to the process. The one in place before is kept, and the destructor
    // puts it back.
    IdleLog() { _previous = qInstallMessageHandler(&IdleLog::handle); }
    ~IdleLog() { qInstallMessageHandler(_previous); }
    static QStringList lines()
    {
        QMutexLocker lock(&_mutex);
        return _lines;
    }

private:
    // Qt takes a plain function pointer, so the handler and what it writes to are static. The lock
    // is there because Qt may call a message handler from several threads. Messages of other
    // categories are dropped.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category != nullptr && QByteArray(context.category) == "kivora.desktop.idle") {
            QMutexLocker lock(&_mutex);
            _lines.append(text);
        }
    }
    static inline QMutex _mutex;
    // Shared by all instances and not emptied between them, so the tests look at the end of the
    // list.
    static inline QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

// Puts both ends on a private bus: the fake screen saver on one connection, the control under test
// on the other. They share the test's thread, so an answer arrives only while waitFor() runs the
// event loop.
class ScreenSaverOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << bus.failure().toStdString();
        // Qt keeps connections by name and returns the existing one for a known name; random names
        // give each test its own pair.
        serviceConnection = bus.connect(QUuid::createUuid().toString());
        clientConnection = bus.connect(QUuid::createUuid().toString());
        ASSERT_TRUE(serviceConnection.isConnected());
        ASSERT_TRUE(clientConnection.isConnected());
    }

    // Called by the tests that need a screen saver; leaving it out gives a bus on which nobody
    // owns the service name.
    void offerService()
    {
        // The object is registered before the name, so whoever sees the service can already call
        // it.
        ASSERT_TRUE(serviceConnection.registerObject(QLatin1String(ScreenSaverIdleControl::PATH), &screenSaver,
                                                     QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(serviceConnection.registerService(QLatin1String(ScreenSaverIdleControl::SERVICE)));
    }

    void TearDown() override
    {
        // Runs before the members are destroyed, so the connections are given up while the bus
        // daemon is still running.
        QDBusConnection::disconnectFromBus(serviceConnection.name());
        QDBusConnection::disconnectFromBus(clientConnection.name());
    }

    bool roundTrip()
    {
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QLatin1String(ScreenSaverIdleControl::SERVICE), QLatin1String(ScreenSaverIdleControl::PATH),
            QLatin1String(ScreenSaverIdleControl::INTERFACE), QStringLiteral("Ping"));
        // The call must not block: Ping is served by this same thread, which could not answer
        // while it waited.
        QDBusPendingCall call = clientConnection.asyncCall(ping);
        return waitFor([&] { return call.isFinished(); }) && !call.isError();
    }

    std::unique_ptr<ScreenSaverIdleControl> control()
    {
        return std::make_unique<ScreenSaverIdleControl>(clientConnection, QStringLiteral("kivora-video"),
                                                        QStringLiteral("A video visit is running"));
    }

    // Declared first and so destroyed last, after the connections that depend on its daemon.
    kivora::test::PrivateSessionBus bus;
    // QDBusConnection has no default constructor; the empty name makes a disconnected placeholder
    // that SetUp() replaces.
    QDBusConnection serviceConnection{QString()};
    QDBusConnection clientConnection{QString()};
    FakeScreenSaver screenSaver;
};

TEST_F(ScreenSaverOnBus, KeepAwakeInhibitsOnceAndNormalHandsTheCookieBack)
{
    offerService();
    auto idle = control();
    EXPECT_EQ(idle->idleMode(), IdleMode::Normal);

    // The second request comes while the first is still unanswered and must not send another
    // Inhibit.
    idle->setIdleMode(IdleMode::KeepAwake);
    idle->setIdleMode(IdleMode::KeepAwake);
    EXPECT_EQ(idle->idleMode(), IdleMode::KeepAwake);
    ASSERT_TRUE(waitFor([&] { return idle->inhibition() == Inhibition::Held; }));
    ASSERT_EQ(screenSaver.inhibits.size(), 1);
    EXPECT_EQ(screenSaver.inhibits[0].application, QStringLiteral("kivora-video"));
    EXPECT_EQ(screenSaver.inhibits[0].reason, QStringLiteral("A video visit is running"));
    EXPECT_EQ(idle->cookie(), 4711u);

    idle->setIdleMode(IdleMode::Normal);
    EXPECT_EQ(idle->idleMode(), IdleMode::Normal);
    // The control is Off at once; the release reaches the screen saver later, hence the wait that
    // follows.
    EXPECT_EQ(idle->inhibition(), Inhibition::Off);
    ASSERT_TRUE(waitFor([&] { return !screenSaver.uninhibits.isEmpty(); }));
    EXPECT_EQ(screenSaver.uninhibits, QList<uint>{4711u});

    // A second visit takes a new inhibition and releases that one.
    idle->setIdleMode(IdleMode::KeepAwake);
    ASSERT_TRUE(waitFor([&] { return idle->inhibition() == Inhibition::Held; }));
    idle->setIdleMode(IdleMode::Normal);
    ASSERT_TRUE(waitFor([&] { return screenSaver.uninhibits.size() == 2; }));
    EXPECT_EQ(screenSaver.uninhibits, (QList<uint>{4711u, 4712u}));
    EXPECT_EQ(screenSaver.inhibits.size(), 2);
}

TEST_F(ScreenSaverOnBus, NormalBeforeTheInhibitAnswersReleasesTheCookieWhenItArrives)
{
    offerService();
    auto idle = control();
    idle->setIdleMode(IdleMode::KeepAwake);
    // The event loop has not run since the call, so the answer cannot have come in yet.
    EXPECT_EQ(idle->inhibition(), Inhibition::Pending);
    idle->setIdleMode(IdleMode::Normal);
    // There is no cookie to hand back so far, so the inhibition stays Pending although Normal is
    // wanted.
    EXPECT_EQ(idle->inhibition(), Inhibition::Pending);

    ASSERT_TRUE(waitFor([&] { return !screenSaver.uninhibits.isEmpty(); }));
    EXPECT_EQ(screenSaver.uninhibits, QList<uint>{4711u});
    EXPECT_EQ(idle->inhibition(), Inhibition::Off);
    // The early change of mind neither cancels the call nor repeats it: one Inhibit, one
    // UnInhibit.
    EXPECT_EQ(screenSaver.inhibits.size(), 1);
}

TEST_F(ScreenSaverOnBus, KeepAwakeAgainWhileTheInhibitIsPendingKeepsIt)
{
    offerService();
    auto idle = control();
    idle->setIdleMode(IdleMode::KeepAwake);
    idle->setIdleMode(IdleMode::Normal);
    // The last wish counts when the answer arrives: the cookie is kept, and the Normal in between
    // leaves no trace.
    idle->setIdleMode(IdleMode::KeepAwake);
    ASSERT_TRUE(waitFor([&] { return idle->inhibition() == Inhibition::Held; }));
    // Messages of one connection arrive in order: after this round trip any
    // release the control had sent would have been served.
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(screenSaver.inhibits.size(), 1);
    EXPECT_TRUE(screenSaver.uninhibits.isEmpty());
}

TEST_F(ScreenSaverOnBus, DestroyingTheControlReleasesAHeldInhibition)
{
    offerService();
    auto idle = control();
    idle->setIdleMode(IdleMode::KeepAwake);
    ASSERT_TRUE(waitFor([&] { return idle->inhibition() == Inhibition::Held; }));
    // The release goes out over the fixture's connection, which outlives the control.
    idle.reset();
    ASSERT_TRUE(waitFor([&] { return !screenSaver.uninhibits.isEmpty(); }));
    EXPECT_EQ(screenSaver.uninhibits, QList<uint>{4711u});
}

TEST_F(ScreenSaverOnBus, WithoutTheServiceKeepAwakeIsLoggedAndNothingIsReleased)
{
    IdleLog log;
    auto idle = control();
    idle->setIdleMode(IdleMode::KeepAwake);
    // The bus itself works, so the daemon answers the call with an error, and the control becomes
    // Unavailable instead of staying Pending.
    ASSERT_TRUE(waitFor([&] { return idle->inhibition() == Inhibition::Unavailable; }));
    // idleMode() tells what was asked for, inhibition() what came of it.
    EXPECT_EQ(idle->idleMode(), IdleMode::KeepAwake);
    ASSERT_FALSE(IdleLog::lines().isEmpty());
    EXPECT_TRUE(IdleLog::lines().last().contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")))
        << IdleLog::lines().last().toStdString();

    idle->setIdleMode(IdleMode::Normal);
    EXPECT_EQ(idle->inhibition(), Inhibition::Off);
    EXPECT_EQ(idle->idleMode(), IdleMode::Normal);
    // Without a granted inhibition the cookie is 0.
    EXPECT_EQ(idle->cookie(), 0u);
}

TEST(ScreenSaverIdleControl, WithoutASessionBusIsALoggedNoOp)
{
    IdleLog log;
    const QString name = QUuid::createUuid().toString();
    // No socket exists at this path, so the connection fails and stays disconnected.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kivora-bus"), name);
    ASSERT_FALSE(none.isConnected());
    {
        ScreenSaverIdleControl idle(none, QStringLiteral("kivora-video"), QStringLiteral("visit"));
        idle.setIdleMode(IdleMode::KeepAwake);
        EXPECT_EQ(idle.idleMode(), IdleMode::KeepAwake);
        EXPECT_EQ(idle.inhibition(), Inhibition::NoBus);
        idle.setIdleMode(IdleMode::Normal);
        EXPECT_EQ(idle.idleMode(), IdleMode::Normal);
        // Unlike with a missing service, going back to Normal does not lead to Off: without a bus
        // the state remains NoBus.
        EXPECT_EQ(idle.inhibition(), Inhibition::NoBus);
    }
    const QStringList lines = IdleLog::lines();
    // Guards the index below, which reads the second line from the end.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].contains(QStringLiteral("no session bus")));
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

#include "ScreenSaverIdleControlTest.moc"
