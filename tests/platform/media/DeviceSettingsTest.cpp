// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/DeviceSettings.h"

#include <gtest/gtest.h>

using namespace kivora::media;

// Tests how a text list of synthetic devices becomes settings, and which source the list is taken
// from. In the list, semicolons separate devices, commas separate a device's options and bars
// separate camera modes written as size@rate. The parse tests cover the grammar and its refusals;
// the fromSources tests cover the order of command line, environment and real devices.
TEST(DeviceSettings, NothingSetMeansTheRealDevices)
{
    // A default-constructed QProcessEnvironment is empty and doesn't take over the variables of
    // the test process, so the machine's own setting can't change the result.
    const auto settings = DeviceSettings::fromSources(std::nullopt, QProcessEnvironment());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->synthetic);
    EXPECT_TRUE(settings->cameras.isEmpty());
}

TEST(DeviceSettings, OnGivesAFrontCameraAndASpeakingMicrophone)
{
    const auto settings = DeviceSettings::parse(QStringLiteral("on"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->synthetic);
    ASSERT_EQ(settings->cameras.size(), 1);
    EXPECT_TRUE(settings->cameras[0].frontFacing);
    // Without a modes option the list stays empty instead of being filled with defaults.
    EXPECT_TRUE(settings->cameras[0].formats.isEmpty());
    ASSERT_EQ(settings->microphones.size(), 1);
    EXPECT_EQ(settings->microphones[0].sound, SyntheticSound::Kind::Speech);
}

TEST(DeviceSettings, ReadsEveryOption)
{
    const auto settings = DeviceSettings::parse(
        QStringLiteral("camera:back,name=Rear,modes=640x480@30|1280x720@15; camera:front,deny; microphone:tone,ask; "
                       "camera:fail; microphone:fail"));
    ASSERT_TRUE(settings) << settings.error().toStdString();
    // Cameras and microphones are indexed separately in list order, so cameras[2] is the fourth
    // entry of the text.
    ASSERT_EQ(settings->cameras.size(), 3);
    EXPECT_EQ(settings->cameras[2].permission, PermissionBehaviour::RequestFails);
    EXPECT_EQ(settings->cameras[0].name, QStringLiteral("Rear"));
    EXPECT_FALSE(settings->cameras[0].frontFacing);
    // The rate after @ becomes the highest rate and the lowest is set to 1, so 640x480@30 reads as
    // {640, 480, 1, 30}.
    EXPECT_EQ(settings->cameras[0].formats, (QList<CaptureFormat>{{640, 480, 1, 30}, {1280, 720, 1, 15}}));
    // A device with no permission option counts as granted.
    EXPECT_EQ(settings->cameras[0].permission, PermissionBehaviour::Granted);
    EXPECT_EQ(settings->cameras[1].permission, PermissionBehaviour::Denied);
    // A camera without a name option still gets a name to show.
    EXPECT_FALSE(settings->cameras[1].name.isEmpty());
    ASSERT_EQ(settings->microphones.size(), 2);
    EXPECT_EQ(settings->microphones[1].permission, PermissionBehaviour::RequestFails);
    EXPECT_EQ(settings->microphones[0].sound, SyntheticSound::Kind::Tone);
    EXPECT_EQ(settings->microphones[0].permission, PermissionBehaviour::AskThenGrant);
}

TEST(DeviceSettings, RefusesWhatItDoesNotKnow)
{
    for (const char* bad : {"speaker", "camera:sideways", "camera:modes=640x480", "camera:modes=0x0@30",
                            "microphone:loud", "camera:modes=640x480@0",
                            // Each kind's own options are its alone.
                            "camera:tone", "microphone:back", "microphone:modes=640x480@30"})
        EXPECT_FALSE(DeviceSettings::parse(QString::fromLatin1(bad))) << bad;
    QString many;
    // The <= makes one entry more than MAX_DEVICES, the first count that must be refused.
    for (int i = 0; i <= DeviceSettings::MAX_DEVICES; ++i)
        many += QStringLiteral("camera;");
    EXPECT_FALSE(DeviceSettings::parse(many));
}

TEST(DeviceSettings, TheOptionWinsOverTheEnvironment)
{
    QProcessEnvironment environment;
    // One back camera differs from the option's two front ones below, so the result shows which
    // source was used.
    environment.insert(QString::fromLatin1(DeviceSettings::ENVIRONMENT_VARIABLE), QStringLiteral("camera:back"));

    const auto fromEnvironment = DeviceSettings::fromSources(std::nullopt, environment);
    ASSERT_TRUE(fromEnvironment);
    ASSERT_EQ(fromEnvironment->cameras.size(), 1);
    EXPECT_FALSE(fromEnvironment->cameras[0].frontFacing);

    const auto fromOption = DeviceSettings::fromSources(QStringLiteral("camera:front;camera:front"), environment);
    ASSERT_TRUE(fromOption);
    // Two cameras mean that the option replaced the environment's list; merging them would give
    // three.
    EXPECT_EQ(fromOption->cameras.size(), 2);

    // An empty list on the command line asks for the real devices, whatever the environment says.
    const auto real = DeviceSettings::fromSources(QString(), environment);
    // The optional holds an empty string here, which is not the same as std::nullopt: only the
    // latter lets the environment decide.
    ASSERT_TRUE(real);
    EXPECT_FALSE(real->synthetic);
}
