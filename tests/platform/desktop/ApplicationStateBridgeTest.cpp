// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/ApplicationStateBridge.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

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

    // Each step, the notification it raises ("" for none) and whether the
    // client is then in the foreground.
    struct Step {
        const char* what;
        std::function<void()> apply;
        QString raised;
        bool foreground;
    };
    const auto state = [&](Qt::ApplicationState s) { return [&bridge, s] { bridge.setApplicationState(s); }; };
    const auto window = [&](QWindow::Visibility v) { return [&bridge, v] { bridge.setWindowVisibility(v); }; };
    const QString on = QStringLiteral("activate");
    const QString off = QStringLiteral("deactivate");
    const QList<Step> steps{
        {"not shown yet", state(Qt::ApplicationInactive), {}, false},
        {"shown", window(QWindow::Windowed), on, true},
        {"focused", state(Qt::ApplicationActive), {}, true},
        {"another window clicked", state(Qt::ApplicationInactive), {}, true},
        {"focused again", state(Qt::ApplicationActive), {}, true},
        {"minimised", window(QWindow::Minimized), off, false},
        {"loses the focus with it", state(Qt::ApplicationInactive), {}, false},
        {"restored without the focus", window(QWindow::Windowed), on, true},
        {"hidden by the system", state(Qt::ApplicationHidden), off, false},
        {"suspended", state(Qt::ApplicationSuspended), {}, false},
        {"back", state(Qt::ApplicationActive), on, true},
        {"full screen", window(QWindow::FullScreen), {}, true},
        {"window hidden", window(QWindow::Hidden), off, false},
    };
    for (const Step& step : steps) {
        transitions.all.clear();
        step.apply();
        EXPECT_EQ(transitions.all, step.raised.isEmpty() ? QStringList{} : QStringList{step.raised}) << step.what;
        EXPECT_EQ(bridge.foreground(), step.foreground) << step.what;
    }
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
