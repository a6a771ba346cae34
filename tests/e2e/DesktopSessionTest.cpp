// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The whole client as the desktop session sees it: the window carries the
// application's icon, and SIGTERM (a session that ends, a service manager)
// leaves through the normal exit: the log file closed whole, the instance
// socket removed, status 0.

#include "e2e/WholeClient.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivora::e2e;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(DesktopSession, TheWindowHasTheIconAndSigtermLeavesTheLogWholeAndNoSocket)
{
    QTemporaryDir dir;
    const QStringList arguments = runningVisitArguments(dir.path(), exampleVisit());
    ASSERT_FALSE(arguments.isEmpty());
    Facility facility(arguments);
    const auto uri = facility.line(QStringLiteral("launch uri "));
    ASSERT_TRUE(uri) << facility.err().toStdString();

    Client client;
    QString error;
    ASSERT_TRUE(client.launch(*uri, &error)) << error.toStdString();
    ASSERT_TRUE(client.waitForState([](const ScreenState& s) { return s.remotePictureShown(); }))
        << client.log().toStdString();
    ASSERT_TRUE(QFileInfo::exists(client.instanceSocketPath()));

    // xprop draws each picture of the icon under "Icon (W x H):", and prints
    // "_NET_WM_ICON:  not found." without one.
    const QString icon = client.windowProperty(QStringLiteral("_NET_WM_ICON"), &error);
    ASSERT_FALSE(icon.isEmpty()) << error.toStdString();
    EXPECT_TRUE(icon.startsWith(QLatin1String("_NET_WM_ICON(CARDINAL) = "))) << icon.left(200).toStdString();
    for (const char* size : {"Icon (16 x 16):", "Icon (32 x 32):", "Icon (48 x 48):", "Icon (256 x 256):"})
        EXPECT_TRUE(icon.contains(QLatin1String(size)))
            << size << " in "
            << icon.split(QLatin1Char('\n')).filter(QStringLiteral("Icon (")).join(QLatin1Char(' ')).toStdString();

    client.terminate();
    EXPECT_EQ(client.waitForExit(), 0) << client.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(client.instanceSocketPath()));
    ASSERT_FALSE(client.logFiles().isEmpty());
    for (const QString& path : client.logFiles()) {
        const auto broken = logIsWhole(readAll(path));
        EXPECT_FALSE(broken) << path.toStdString() << ": " << broken.value_or(QString()).toStdString();
    }
}
