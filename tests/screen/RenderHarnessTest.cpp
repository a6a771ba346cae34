// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The render harness itself: a private X server per test program, and a real
// window whose Material controls are drawn (which the offscreen platform's
// software renderer does not do).

#include "support/ImageProbe.h"
#include "support/SceneWindow.h"
#include "support/XvfbDisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kivora::test;

namespace {

// The process id of the server listening on a Unix socket, or -1 when none is.
pid_t listenerOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

} // namespace

TEST(RenderHarness, DrawsMaterialControlsWhereTheirItemsAre)
{
    QQmlEngine engine;
    WarningLog warnings;
    SceneWindow scene(engine);
    QString error;
    ASSERT_TRUE(scene.loadQml(R"(
        import QtQuick
        import QtQuick.Controls.Material
        ApplicationWindow {
            Material.theme: Material.Dark
            Material.accent: Material.Red
            color: "black"
            Rectangle { objectName: "patch"; x: 10; y: 20; width: 30; height: 40; color: "#00ff00" }
            Button { objectName: "button"; x: 100; y: 100; text: "Okay"; highlighted: true }
        })",
                              {}, &error))
        << error.toStdString();
    ASSERT_TRUE(scene.show(QSize(300, 200)));
    const QImage shot = scene.grab();
    SceneWindow::save(shot, QStringLiteral("harness"));
    ASSERT_EQ(shot.size(), QSize(300, 200));

    EXPECT_EQ(boundsOf(shot, shot.rect(), near(QColor(0, 255, 0), 8)), QRect(10, 20, 30, 40));
    EXPECT_EQ(shot.pixel(5, 190), qRgb(0, 0, 0)) << "the window's colour around the items";

    auto* button = qobject_cast<QQuickItem*>(scene.find(QStringLiteral("button")));
    ASSERT_NE(button, nullptr);
    const QRect buttonRect = SceneWindow::windowRect(button).toAlignedRect();
    // The highlighted button's card is filled with the accent colour.
    EXPECT_GT(shareOfPixels(shot, buttonRect.adjusted(8, 12, -8, -12), reddish()), 0.5);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(RenderHarness, EachDisplayIsPrivateAndGoesAwayWhenStopped)
{
    const QString ours = qEnvironmentVariable("DISPLAY");
    XvfbDisplay other;
    QString error;
    ASSERT_TRUE(other.start(&error, QSize(320, 240))) << error.toStdString();
    EXPECT_NE(other.name(), ours);
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + other.name().mid(1);
    EXPECT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    // Once ours has gone, another test's server may take the same display
    // number at once, so the socket either is gone or belongs to someone else.
    const pid_t server = other.pid();
    EXPECT_EQ(listenerOf(socket), server);
    other.stop();
    EXPECT_FALSE(other.running());
    EXPECT_NE(listenerOf(socket), server) << "the server released its display on the way out";
}
