// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/ApplicationStateBridge.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using kivora::desktop::ApplicationStateBridge;
using kivora::desktop::LifecyclePlatform;
using kivora::runtime::AppLifecycle;
using kivora::test::waitFor;

namespace {

// The notifications raised, in order: "activate" or "deactivate".
struct Transitions {
    QStringList all;
    void watch(AppLifecycle& lifecycle)
    {
        // The connections have no context object, so they last as long as the lifecycle. This
        // object must stay in place while the lifecycle can still raise something, and watch has
        // to run before the first state is set.
        QObject::connect(&lifecycle, &AppLifecycle::activate, [this] { all.append(QStringLiteral("activate")); });
        QObject::connect(&lifecycle, &AppLifecycle::deactivate, [this] { all.append(QStringLiteral("deactivate")); });
    }
};

// From the foreground, each platform and application state, and the
// notification it raises ("" for none); coming back to the active state then
// raises "activate" exactly when the state had raised "deactivate".
TEST(ApplicationStateBridge, EachPlatformSaysWhichStatesLeaveTheForeground)
{
    using P = LifecyclePlatform;
    struct Case {
        P platform;
        Qt::ApplicationState state;
        const char* raised;
    };
    const QList<Case> cases{
        // A desktop window minimised, behind others or without the focus is still in the visit.
        {P::Desktop, Qt::ApplicationActive, ""},
        {P::Desktop, Qt::ApplicationInactive, ""},
        {P::Desktop, Qt::ApplicationHidden, ""},
        {P::Desktop, Qt::ApplicationSuspended, "deactivate"},
        // A phone's application in the background has left.
        {P::Phone, Qt::ApplicationActive, ""},
        {P::Phone, Qt::ApplicationInactive, ""},
        {P::Phone, Qt::ApplicationHidden, "deactivate"},
        {P::Phone, Qt::ApplicationSuspended, "deactivate"},
    };
    for (const Case& c : cases) {
        const char* platform = c.platform == P::Desktop ? "desktop" : "phone";
        // Made anew for each case, so that no case starts in the state the one before left behind.
        AppLifecycle lifecycle;
        Transitions transitions;
        transitions.watch(lifecycle);
        ApplicationStateBridge bridge(c.platform, lifecycle);
        // A new bridge is not in the foreground, which is why the first active state counts as a
        // change and raises "activate". That one is cleared, so the lists below hold only what the
        // case itself causes.
        EXPECT_FALSE(bridge.foreground()) << platform;
        bridge.setApplicationState(Qt::ApplicationActive);
        ASSERT_EQ(transitions.all, QStringList{QStringLiteral("activate")}) << platform << ": the first foreground";
        transitions.all.clear();
        const QString raised = QString::fromLatin1(c.raised);
        // No notification has to become an empty list; a list holding one empty string would never
        // equal it.
        const QStringList leaving = raised.isEmpty() ? QStringList{} : QStringList{raised};
        bridge.setApplicationState(c.state);
        EXPECT_EQ(transitions.all, leaving) << platform << ", state " << c.state;
        // The static rule and the notifications must agree: a state is in the foreground exactly
        // when entering it raised nothing.
        EXPECT_EQ(ApplicationStateBridge::inForeground(c.platform, c.state), leaving.isEmpty())
            << platform << ", state " << c.state;
        bridge.setApplicationState(c.state); // the same state again raises nothing
        bridge.setApplicationState(Qt::ApplicationActive);
        // The list was not cleared since the state was left, so a repeated notification would show
        // here too. A hidden phone gives "deactivate", "activate"; an inactive one gives an empty
        // list.
        const QStringList back = leaving.isEmpty() ? leaving : leaving + QStringList{QStringLiteral("activate")};
        EXPECT_EQ(transitions.all, back) << platform << ", back from state " << c.state;
    }
}

TEST(ApplicationStateBridge, ADesktopWindowMinimisedHiddenAndRestoredRaisesNothing)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    AppLifecycle lifecycle;
    Transitions transitions;
    transitions.watch(lifecycle);
    ApplicationStateBridge bridge(LifecyclePlatform::Desktop, lifecycle);
    QWindow window;
    window.resize(320, 240);
    // Attached after watch, since attaching itself is expected to raise the first "activate",
    // checked below without waiting.
    bridge.attach(*application);
    EXPECT_EQ(transitions.all, QStringList{QStringLiteral("activate")}) << "the client comes up in front";
    transitions.all.clear();
    QList<QWindow::Visibility> seen;
    // Each step waits until the window reports its new visibility. Without that the steps could
    // pass before the window had changed, and the empty list at the end would prove nothing.
    QObject::connect(&window, &QWindow::visibilityChanged, [&](QWindow::Visibility v) { seen << v; });
    window.show();
    EXPECT_TRUE(waitFor([&] { return seen.contains(QWindow::Windowed); }, 30'000));
    window.showMinimized();
    EXPECT_TRUE(waitFor([&] { return seen.contains(QWindow::Minimized); }, 30'000));
    window.showNormal();
    // Windowed is already in the list from the first show, so only a second one tells that the
    // window was restored.
    EXPECT_TRUE(waitFor([&] { return seen.count(QWindow::Windowed) == 2; }, 30'000));
    window.hide();
    EXPECT_TRUE(waitFor([&] { return seen.contains(QWindow::Hidden); }, 30'000));
    EXPECT_TRUE(transitions.all.isEmpty()) << transitions.all.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(bridge.foreground());
}

} // namespace
