// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/AppFixture.h"

#include "controllers/VideoVisitController.h"

#include <gtest/gtest.h>

using namespace kivora;
using kivora::test::settingsRecord;
using kivora::test::ShellFixture;
using kivora::views::VideoVisitView;

// Checks the view's properties from C++, without QML. The first test calls start() before
// complete() and shows that the screen is then active but, with no settings answer yet, still says
// it is connecting; two cameras alone do not bring up the camera button. The second test builds a
// new shell for each density and compares icon names.
TEST(VideoVisitView, BeforeTheFirstResultTheTitleSaysConnectingAndTheClockAndCameraButtonAreHidden)
{
    ShellFixture f({.devices = ShellFixture::TWO_CAMERAS});
    VideoVisitView& view = *f.app->view();
    EXPECT_EQ(view.title(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(view.txtVisitationInfo().isEmpty());
    EXPECT_FALSE(view.countdownClockVisible());
    EXPECT_FALSE(view.cameraButtonVisible());
    EXPECT_FALSE(view.active());
    f.start();
    f.complete();
    EXPECT_TRUE(view.active());
    EXPECT_EQ(view.title(), QStringLiteral("Connecting..."));
    EXPECT_FALSE(view.countdownClockVisible());
    EXPECT_EQ(view.visitVideo(), f.media);
    EXPECT_EQ(view.visitVideoObject(), f.media);
}

TEST(VideoVisitView, ButtonIconsFollowTheScreenDensity)
{
    // Sizes scale from 32 at 160 dpi, so 240 gives 32 * 240 / 160 = 48; 480 would give 96 but is
    // expected to stay at 64.
    const std::pair<int, const char*> cases[] = {{160, "32"}, {240, "48"}, {320, "64"}, {480, "64"}};
    for (const auto& [density, size] : cases) {
        ShellFixture f({.applicationDpi = density});
        EXPECT_EQ(f.app->view()->switchCameraIcon(), QStringLiteral("switchCamera_") + QLatin1String(size));
        EXPECT_EQ(f.app->view()->leaveVisitIcon(), QStringLiteral("leaveVisit_") + QLatin1String(size));
        EXPECT_EQ(f.app->view()->qualityIcon()->picture(), videovisit::QualityIcon::pictureFor(density));
    }
}
