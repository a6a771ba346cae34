// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/QtRuntime.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using kivora::runtime::QtRuntime;
using kivora::runtime::Timer;

// Runs the Qt runtime in real time: a 10 ms timer with three repeats has to tick on an event loop,
// complete and thereby end the loop, and the store has to sit in the given storage directory. The
// second case checks the version text and storage directory that currentAppInfo() reports.
TEST(QtRuntime, TimersRunOnTheEventLoop)
{
    QTemporaryDir dir;
    kivora::runtime::AppInfo info;
    info.storageDirectory = dir.path();
    QtRuntime rt(info);
    auto timer = rt.createTimer(10, 3);
    int ticks = 0;
    QObject::connect(timer.get(), &Timer::tick, [&] { ++ticks; });
    QEventLoop loop;
    QObject::connect(timer.get(), &Timer::completed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit); // generous guard on a busy machine
    const qint32 before = rt.clock().millisSinceStart();
    timer->start();
    loop.exec();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->running());
    // Three waits of 10 ms take at least 30 ms; there is no upper bound, since a loaded machine
    // may fire late.
    EXPECT_GE(rt.clock().millisSinceStart() - before, 30);
    EXPECT_EQ(rt.store().filePath(), QDir(dir.path()).filePath(QStringLiteral("store.ini")));
}

TEST(AppInfo, RuntimeVersionBeginsWithThePlatformCode)
{
    const auto info = kivora::runtime::currentAppInfo();
    EXPECT_TRUE(info.runtimeVersion.startsWith(kivora::runtime::platformCode() + QLatin1Char(' ')));
    EXPECT_EQ(kivora::runtime::platformCode(), QStringLiteral("LNX"));
    EXPECT_FALSE(info.storageDirectory.isEmpty());
}
