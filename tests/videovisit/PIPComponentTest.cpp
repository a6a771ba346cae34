// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/qualityicon/PIPComponent.h"

#include "platform/media/SyntheticCamera.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QRect>

#include <gtest/gtest.h>

using namespace kivora;
using kivora::videovisit::PIPComponent;

namespace {

// Holds one component and one 640x480 camera on simulated time. With the 1280x720 display and the
// scale 0.25, the view is 720 x 0.25 = 180 high and 180 / 480 x 640 = 240 wide, which the expected
// rectangles build on. The clock comes first, since the log and the camera are built from it, and
// the log comes before the component that takes it.
struct PIPComponentTest : ::testing::Test {
    runtime::SimulatedRuntime rt;
    log::LogFacade log{rt.clock()};
    PIPComponent pip{log};
    media::SyntheticCamera camera{QStringLiteral("front"), true, media::PermissionBehaviour::Granted, {}, rt.clock()};

    void SetUp() override
    {
        pip.setDisplaySize(1280, 720);
        ASSERT_TRUE(camera.setMode(640, 480, 15));
    }
    QRect rect() const { return {pip.x(), pip.y(), pip.width(), pip.height()}; }
};

} // namespace

TEST_F(PIPComponentTest, EachCornerOfTheDisplay)
{
    struct Case {
        int position;
        QRect rect;
    };
    // The right-hand corners start at 1280 - 240 = 1040. The lower ones end at 495 + 180 = 675,
    // which leaves 45 pixels free below the view.
    const Case cases[] = {
        {1, {1040, 495, 240, 180}},
        {2, {0, 495, 240, 180}},
        {3, {1040, 0, 240, 180}},
        {4, {0, 0, 240, 180}},
    };
    for (const Case& c : cases) {
        pip.updateDisplay(c.position, 0.25, &camera);
        EXPECT_EQ(rect(), c.rect) << "position " << c.position;
        EXPECT_TRUE(pip.shown());
        EXPECT_EQ(pip.camera(), &camera);
        EXPECT_TRUE(pip.mirrored());
    }
}

TEST_F(PIPComponentTest, AnyOtherPositionHidesTheViewAndDetachesTheCamera)
{
    for (int position : {0, 5, -1, 1000}) {
        // Shown anew in each round, so that the position under test hides a visible view and not
        // one left hidden by the round before.
        pip.updateDisplay(1, 0.25, &camera);
        ASSERT_TRUE(pip.shown());
        pip.updateDisplay(position, 0.25, &camera);
        EXPECT_FALSE(pip.shown()) << position;
        EXPECT_EQ(pip.camera(), nullptr) << position;
    }
}

TEST_F(PIPComponentTest, CloseHidesAndDetachesAndNoCameraLeavesTheViewClosed)
{
    int cameraChanges = 0;
    QObject::connect(&pip, &PIPComponent::cameraChanged, [&] { ++cameraChanges; });
    pip.updateDisplay(2, 0.25, &camera);
    EXPECT_EQ(cameraChanges, 1);
    pip.close();
    EXPECT_FALSE(pip.shown());
    EXPECT_EQ(pip.camera(), nullptr);
    EXPECT_EQ(cameraChanges, 2);
    pip.updateDisplay(2, 0.25, nullptr);
    EXPECT_FALSE(pip.shown());
}

TEST_F(PIPComponentTest, ACameraWithoutACaptureHeightGivesNoWidth)
{
    media::SyntheticCamera unset(QStringLiteral("unset"), false, media::PermissionBehaviour::Granted, {}, rt.clock());
    ASSERT_EQ(unset.height(), 0);
    pip.updateDisplay(3, 0.25, &unset);
    // The width comes from dividing by the capture height, so a height of 0 has to be caught. The
    // view keeps its 180 pixels of height, and with no width its left edge falls on 1280.
    EXPECT_EQ(rect(), QRect(1280, 0, 0, 180));
    EXPECT_FALSE(pip.mirrored());
}

TEST_F(PIPComponentTest, MovingCornersKeepsTheSizeAndResizingTheDisplayPlacesTheViewAnew)
{
    pip.updateDisplay(1, 0.25, &camera);
    pip.updateDisplay(4, 0.25, &camera);
    EXPECT_EQ(rect(), QRect(0, 0, 240, 180));
    pip.updateDisplay(1, 0.3, &camera);
    // Sizes are cut to whole pixels: 720 x 0.3 = 216, 216 / 480 x 640 = 288.
    EXPECT_EQ(rect(), QRect(992, 459, 288, 216));
    // No updateDisplay() follows, so setDisplaySize() itself must move the view: 405 - 288 = 117.
    pip.setDisplaySize(405, 720);
    EXPECT_EQ(rect(), QRect(117, 459, 288, 216));
}
