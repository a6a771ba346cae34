#include "views/VideoVisitView.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kivora;
using kivora::views::VideoVisitView;

TEST(VideoVisitView, BeforeTheVisitTheTitleSaysConnectingAndTheClockAndCameraButtonAreHidden)
{
    runtime::SimulatedRuntime rt;
    log::LogFacade log(rt.clock());
    VideoVisitView view(rt, log, 160);
    EXPECT_EQ(view.title(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(view.txtVisitationInfo().isEmpty());
    EXPECT_FALSE(view.countdownClockVisible());
    EXPECT_FALSE(view.cameraButtonVisible());
    EXPECT_FALSE(view.active());
    EXPECT_FALSE(view.pipDisplay()->shown());
    EXPECT_EQ(view.bulletinGroup()->count(), 0);
    EXPECT_FALSE(view.qualityIcon()->shown());
}

TEST(VideoVisitView, ButtonIconsFollowTheScreenDensity)
{
    runtime::SimulatedRuntime rt;
    log::LogFacade log(rt.clock());
    const std::pair<int, const char*> cases[] = {{160, "32"}, {240, "48"}, {320, "64"}, {480, "64"}};
    for (const auto& [density, size] : cases) {
        VideoVisitView view(rt, log, density);
        EXPECT_EQ(view.switchCameraIcon(), QStringLiteral("switchCamera_") + QLatin1String(size));
        EXPECT_EQ(view.leaveVisitIcon(), QStringLiteral("leaveVisit_") + QLatin1String(size));
    }
}
