// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/WindowAttention.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using kivora::desktop::WindowAttention;
using kivora::test::waitFor;

namespace {

// Checks the rule for sending desktop notifications, first as a function over a table of window
// states, then with real windows taken through such states. WindowAttention passes its messages to
// a recording notifier, which keeps them as strings in the order sent, so a step can compare what
// has arrived so far. The second test is one sequence sharing that notifier, and its steps can't
// be reordered: whether a hidden window leads to a message depends on what happened to it before.
struct RecordingNotifier : kivora::desktop::DesktopNotifier {
    QStringList sent; // "title: text"
    void notify(const QString& title, const QString& text) override { sent << title + QStringLiteral(": ") + text; }
};

TEST(WindowAttention, OutOfSightByVisibilityAndActivation)
{
    struct Case {
        QWindow::Visibility visibility;
        bool active;
        bool outOfSight;
    };
    const QList<Case> cases{
        // In front of the visitor.
        {QWindow::Windowed, true, false},
        {QWindow::Maximized, true, false},
        {QWindow::FullScreen, true, false},
        // Another window in front, or holding the focus.
        {QWindow::Windowed, false, true},
        {QWindow::FullScreen, false, true},
        // Minimised, also in the moment before the focus goes elsewhere.
        {QWindow::Minimized, false, true},
        {QWindow::Minimized, true, true},
        {QWindow::Hidden, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowAttention::outOfSight(c.visibility, c.active), c.outOfSight)
            << "visibility " << c.visibility << ", active " << c.active;
}

TEST(WindowAttention, NotifiesOnlyWhileTheWindowIsNotTheActiveOneInSight)
{
    RecordingNotifier notifier;
    WindowAttention attention(notifier);
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("no window yet"));
    EXPECT_TRUE(notifier.sent.isEmpty());

    QWindow window;
    window.resize(320, 240);
    attention.setWindow(&window);
    // The window is hidden here, yet nothing may be sent. The same hidden state does send at the
    // end of this test, after the window has been in sight, so visibility alone doesn't decide.
    attention.requestAttention(QStringLiteral("Error"), QStringLiteral("not shown yet"));
    window.show();
    attention.requestAttention(QStringLiteral("Error"), QStringLiteral("coming up"));
    EXPECT_TRUE(notifier.sent.isEmpty()) << "the client is still coming up in front of the visitor";

    window.requestActivate();
    // Activation and exposure arrive as events after the calls return, so both are waited for
    // before the request is made.
    ASSERT_TRUE(waitFor([&] { return window.isActive() && window.isExposed(); }, 30'000));
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("in sight"));
    EXPECT_TRUE(notifier.sent.isEmpty()) << "the visitor sees the popup";

    // Another window takes the focus.
    QWindow other;
    other.resize(200, 200);
    other.show();
    other.requestActivate();
    // Both halves are needed, as the first window can lose the focus before the second one has it.
    ASSERT_TRUE(waitFor([&] { return other.isActive() && !window.isActive(); }, 30'000));
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("behind another"));
    // Comparing the whole list also shows that the four earlier requests left nothing behind.
    EXPECT_EQ(notifier.sent, QStringList{QStringLiteral("Info: behind another")});

    window.showMinimized();
    ASSERT_TRUE(waitFor([&] { return window.visibility() == QWindow::Minimized; }, 30'000));
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("minimised"));
    EXPECT_EQ(notifier.sent.last(), QStringLiteral("Info: minimised"));
    window.hide();
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("hidden"));
    EXPECT_EQ(notifier.sent.last(), QStringLiteral("Info: hidden"));
    // Seven requests were made and three sent; last() alone would not notice a message sent twice.
    EXPECT_EQ(notifier.sent.size(), 3);
}

} // namespace
