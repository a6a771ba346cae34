#include "platform/desktop/ApplicationStateBridge.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using kivora::desktop::ApplicationStateBridge;
using kivora::runtime::AppLifecycle;
using kivora::test::waitFor;

namespace {

// The notifications raised, in order: "activate" or "deactivate".
struct Transitions {
    QStringList all;
    void watch(AppLifecycle& lifecycle)
    {
        QObject::connect(&lifecycle, &AppLifecycle::activate, [this] { all.append(QStringLiteral("activate")); });
        QObject::connect(&lifecycle, &AppLifecycle::deactivate, [this] { all.append(QStringLiteral("deactivate")); });
    }
};

TEST(ApplicationStateBridge, ForegroundByApplicationStateAndWindowVisibility)
{
    struct Case {
        Qt::ApplicationState state;
        QWindow::Visibility visibility;
        bool foreground;
    };
    const QList<Case> cases{
        {Qt::ApplicationActive, QWindow::Windowed, true},
        {Qt::ApplicationActive, QWindow::Maximized, true},
        {Qt::ApplicationActive, QWindow::FullScreen, true},
        {Qt::ApplicationActive, QWindow::AutomaticVisibility, true},
        // Another window took the focus: still in sight.
        {Qt::ApplicationInactive, QWindow::Windowed, true},
        {Qt::ApplicationInactive, QWindow::FullScreen, true},
        {Qt::ApplicationActive, QWindow::Minimized, false},
        {Qt::ApplicationInactive, QWindow::Minimized, false},
        {Qt::ApplicationInactive, QWindow::Hidden, false},
        {Qt::ApplicationHidden, QWindow::Windowed, false},
        {Qt::ApplicationSuspended, QWindow::Windowed, false},
        {Qt::ApplicationSuspended, QWindow::Minimized, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationStateBridge::inForeground(c.state, c.visibility), c.foreground)
            << "state " << c.state << ", visibility " << c.visibility;
}

TEST(ApplicationStateBridge, EachChangeRaisesOneNotification)
{
    AppLifecycle lifecycle;
    Transitions transitions;
    transitions.watch(lifecycle);
    ApplicationStateBridge bridge(lifecycle);
    EXPECT_FALSE(bridge.foreground());

    bridge.setApplicationState(Qt::ApplicationInactive); // the window is not shown yet
    bridge.setWindowVisibility(QWindow::Windowed);       // shown
    bridge.setApplicationState(Qt::ApplicationActive);   // focused
    bridge.setApplicationState(Qt::ApplicationInactive); // another window clicked
    bridge.setApplicationState(Qt::ApplicationActive);
    bridge.setWindowVisibility(QWindow::Minimized);      // minimised
    bridge.setApplicationState(Qt::ApplicationInactive); // loses the focus with it
    bridge.setWindowVisibility(QWindow::Windowed);       // restored
    bridge.setApplicationState(Qt::ApplicationHidden);   // the system hides the client
    bridge.setApplicationState(Qt::ApplicationSuspended);
    bridge.setApplicationState(Qt::ApplicationActive);   // back
    EXPECT_EQ(transitions.all, (QStringList{QStringLiteral("activate"), QStringLiteral("deactivate"),
                                            QStringLiteral("activate"), QStringLiteral("deactivate"),
                                            QStringLiteral("activate")}));
    EXPECT_TRUE(bridge.foreground());
}

TEST(ApplicationStateBridge, FollowsARealWindow)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    AppLifecycle lifecycle;
    Transitions transitions;
    transitions.watch(lifecycle);
    ApplicationStateBridge bridge(lifecycle);
    QWindow window;
    window.resize(320, 240);
    bridge.attach(*application, &window);
    EXPECT_TRUE(transitions.all.isEmpty()); // not shown yet

    const auto expect = [&](const QStringList& wanted) {
        return waitFor([&] { return transitions.all == wanted; }, 30'000);
    };
    const QString on = QStringLiteral("activate");
    const QString off = QStringLiteral("deactivate");
    window.show();
    EXPECT_TRUE(expect({on})) << transitions.all.join(QLatin1Char(',')).toStdString();
    window.showMinimized();
    EXPECT_TRUE(expect({on, off})) << transitions.all.join(QLatin1Char(',')).toStdString();
    window.showNormal();
    EXPECT_TRUE(expect({on, off, on})) << transitions.all.join(QLatin1Char(',')).toStdString();
    window.hide();
    EXPECT_TRUE(expect({on, off, on, off})) << transitions.all.join(QLatin1Char(',')).toStdString();
}

} // namespace
