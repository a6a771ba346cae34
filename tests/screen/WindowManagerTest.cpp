// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The client's window under a real window manager (openbox on the test's own
// Xvfb display): minimising it leaves the visit running, and a popup that
// comes meanwhile raises the window's urgency and a desktop notification.

#include "platform/desktop/ApplicationStateBridge.h"
#include "platform/desktop/WindowAttention.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using kivora::desktop::ApplicationStateBridge;
using kivora::desktop::LifecyclePlatform;
using kivora::desktop::WindowAttention;
using kivora::test::waitFor;

namespace {

constexpr int WAIT_MS = 30'000;

struct RecordingNotifier : kivora::desktop::DesktopNotifier {
    QStringList sent; // "title: text"
    void notify(const QString& title, const QString& text) override { sent << title + QStringLiteral(": ") + text; }
};

// The output of xprop on this display, or empty when it fails.
QString xprop(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    if (!process.waitForFinished(WAIT_MS) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// openbox on the display, stopped with the test.
class WindowManager {
public:
    bool start()
    {
        // openbox runs its start-up command once it manages the screen.
        const QString ready = _dir.filePath(QStringLiteral("ready"));
        _process.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        if (!_process.waitForStarted(WAIT_MS))
            return false;
        return waitFor([&] { return QFile::exists(ready); }, WAIT_MS);
    }
    ~WindowManager()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(10'000))
            _process.kill();
        _process.waitForFinished(10'000);
    }
    QString errors() { return QString::fromLocal8Bit(_process.readAllStandardError()); }

private:
    QTemporaryDir _dir;
    QProcess _process;
};

QString netWmState(const QWindow& window)
{
    return xprop({QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
}

TEST(WindowManager, AMinimisedWindowStaysInTheVisitAndAPopupCallsTheVisitorBack)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    WindowManager manager;
    ASSERT_TRUE(manager.start()) << manager.errors().toStdString();

    kivora::runtime::AppLifecycle lifecycle;
    QStringList transitions;
    QObject::connect(&lifecycle, &kivora::runtime::AppLifecycle::activate, [&] { transitions << "activate"; });
    QObject::connect(&lifecycle, &kivora::runtime::AppLifecycle::deactivate, [&] { transitions << "deactivate"; });
    ApplicationStateBridge bridge(LifecyclePlatform::Desktop, lifecycle);
    bridge.attach(*application);
    ASSERT_EQ(transitions, QStringList{QStringLiteral("activate")}) << "the client comes up in front";
    transitions.clear();
    RecordingNotifier notifier;
    WindowAttention attention(notifier);

    QWindow window;
    window.setTitle(QStringLiteral("Kivora Video"));
    window.resize(405, 720);
    attention.setWindow(&window);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(waitFor([&] { return window.isActive(); }, WAIT_MS));
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("seen"));
    EXPECT_TRUE(notifier.sent.isEmpty()) << "the active window shows its popup itself";

    window.showMinimized();
    ASSERT_TRUE(waitFor([&] { return window.visibility() == QWindow::Minimized; }, WAIT_MS));
    EXPECT_TRUE(waitFor([&] { return netWmState(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")); }, WAIT_MS))
        << netWmState(window).toStdString();
    // The window system takes the focus away a moment after the minimising.
    ASSERT_TRUE(waitFor([&] { return !window.isActive(); }, WAIT_MS));
    attention.requestAttention(QStringLiteral("Info"), QStringLiteral("Thank you for your visit."));
    EXPECT_EQ(notifier.sent, QStringList{QStringLiteral("Info: Thank you for your visit.")});
    EXPECT_TRUE(waitFor([&] { return netWmState(window).contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")); },
                        WAIT_MS))
        << netWmState(window).toStdString();

    window.showNormal();
    window.requestActivate();
    ASSERT_TRUE(waitFor([&] { return window.visibility() == QWindow::Windowed && window.isActive(); }, WAIT_MS));
    // Minimised and restored, the client never left the foreground.
    EXPECT_TRUE(transitions.isEmpty()) << transitions.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(bridge.foreground());
}

} // namespace
