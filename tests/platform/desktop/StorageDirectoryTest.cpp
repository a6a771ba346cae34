// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The storage directory (log files, the store) follows the user's data
// location, so XDG_DATA_HOME moves it.
TEST(StorageDirectory, FollowsXdgDataHome)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString storage = kivora::runtime::currentAppInfo().storageDirectory;
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);

    const QString expected =
        QDir(home.path())
            .filePath(QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName());
    EXPECT_EQ(storage, expected);
    EXPECT_NE(kivora::runtime::currentAppInfo().storageDirectory, expected);
}
