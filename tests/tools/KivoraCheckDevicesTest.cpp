// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/ProgramRun.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using kivora::test::ProgramRun;

// Runs the tool on the real devices, whatever the environment asks for.
ProgramRun check(const QStringList& args)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only this variable is dropped. Tests that want synthetic devices ask for them in the
    // arguments, which pass through unchanged.
    environment.remove(QStringLiteral("KIVORA_SYNTHETIC_DEVICES"));
    return kivora::test::runProgram(QStringLiteral(KIVORA_CHECK_PATH), args, environment);
}

} // namespace

TEST(KivoraCheckDevices, TheRealPathReportsAMachineWithoutCamerasCleanly)
{
    const ProgramRun r = check({QStringLiteral("devices")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("devices: real\n")));
    // The skip comes after the checks on the exit status and the "devices: real" line, so those
    // also count on a machine with a camera.
    if (r.out.contains(QStringLiteral("camera 0:")))
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(r.out.contains(QStringLiteral("cameras: none (no cameras)\n"))) << r.out.toStdString();
}

TEST(KivoraCheckDevices, ListsSyntheticDevicesWhenAsked)
{
    // Semicolons separate the devices, and commas the options of one device. This asks for two
    // cameras and one microphone, and the report is expected to keep their order: back at index 0,
    // front at index 1.
    const ProgramRun r = check({QStringLiteral("devices"), QStringLiteral("--json"),
                                QStringLiteral("--synthetic-devices=camera:back,modes=640x480@30;camera:front;"
                                               "microphone:tone")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_TRUE(report.value(QStringLiteral("synthetic")).toBool());
    const QJsonArray cameras = report.value(QStringLiteral("cameras")).toArray();
    // Fatal, because the checks below index both cameras.
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_FALSE(cameras.at(0).toObject().value(QStringLiteral("front")).toBool());
    EXPECT_TRUE(cameras.at(1).toObject().value(QStringLiteral("front")).toBool());
    // The single rate in the setting is reported as a range: "640x480@30" becomes "640x480@1-30".
    EXPECT_EQ(cameras.at(0).toObject().value(QStringLiteral("formats")).toArray().at(0).toString(),
              QStringLiteral("640x480@1-30"));
    EXPECT_EQ(report.value(QStringLiteral("defaultCamera")).toInt(), 0);
    EXPECT_EQ(report.value(QStringLiteral("microphones")).toArray().size(), 1);
    EXPECT_TRUE(report.value(QStringLiteral("enhancedMicrophone")).toBool());
}

TEST(KivoraCheckDevices, RefusesABadSetting)
{
    const ProgramRun r =
        check({QStringLiteral("devices"), QStringLiteral("--synthetic-devices"), QStringLiteral("toaster")});
    // A setting that cannot be understood ends with status 2. Here it is a separate argument,
    // while the test above joins it to the option with an equals sign.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unknown synthetic device")));
}
