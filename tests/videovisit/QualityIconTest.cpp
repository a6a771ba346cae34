// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/qualityicon/QualityIcon.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using kivora::runtime::SimulatedRuntime;
using kivora::videovisit::QualityIcon;

namespace {

// The icon's state every 500 ms from now, for count steps: "S" shown, "-" hidden.
QString sequence(SimulatedRuntime& rt, QualityIcon& icon, int steps)
{
    // The state is read once before time moves, so the text is one character longer than steps: 11
    // steps give 12 characters.
    QString seen = icon.shown() ? QStringLiteral("S") : QStringLiteral("-");
    for (int i = 0; i < steps; ++i) {
        rt.advance(500);
        seen += icon.shown() ? QLatin1Char('S') : QLatin1Char('-');
    }
    return seen;
}

} // namespace

TEST(QualityIcon, BlinkFlashesFiveTimesAndEndsHidden)
{
    SimulatedRuntime rt;
    QualityIcon icon(rt, 160);
    EXPECT_FALSE(icon.shown());
    icon.blink();
    // 0, 500, ... 4500 ms, then two more steps after the timer stopped.
    EXPECT_EQ(sequence(rt, icon, 11), QStringLiteral("S-S-S-S-S---"));
    EXPECT_FALSE(icon.blinking());
}

TEST(QualityIcon, BlinkDuringABlinkStartsTheSequenceAgain)
{
    SimulatedRuntime rt;
    QualityIcon icon(rt, 160);
    icon.blink();
    rt.advance(1500); // hidden
    icon.blink();
    // The first blink stood at its second hidden phase. Five full flashes from here show that its
    // progress was dropped; had it gone on, fewer would be left. The icon is also shown at once,
    // before the clock moves.
    EXPECT_EQ(sequence(rt, icon, 10), QStringLiteral("S-S-S-S-S--"));
}

TEST(QualityIcon, ResetHidesAndStopsAndOnAHiddenIconChangesNothing)
{
    SimulatedRuntime rt;
    QualityIcon icon(rt, 160);
    QSignalSpy changes(&icon, &QualityIcon::shownChanged);
    icon.reset();
    // The spy was attached before reset(), so a signal sent for an icon that was hidden already
    // would be counted here.
    EXPECT_EQ(changes.count(), 0);

    icon.blink();
    rt.advance(1000); // shown again
    ASSERT_TRUE(icon.shown());
    icon.reset();
    EXPECT_FALSE(icon.shown());
    EXPECT_FALSE(icon.blinking());
    // Ten more steps cover more than a whole blink, so a timer still running after reset() would
    // turn up as an S.
    EXPECT_EQ(sequence(rt, icon, 10), QStringLiteral("-----------"));
}

TEST(QualityIcon, PictureFollowsTheScreenDensity)
{
    // 120 shares the picture of 160, and 640 that of 320: the smallest and the largest picture
    // also serve densities beyond their own.
    const std::pair<int, const char*> cases[] = {
        {120, "warning_64"}, {160, "warning_64"}, {240, "warning_96"}, {320, "warning_128"}, {640, "warning_128"}};
    SimulatedRuntime rt;
    for (const auto& [density, picture] : cases)
        EXPECT_EQ(QualityIcon(rt, density).picture(), QString::fromLatin1(picture)) << density;
}
