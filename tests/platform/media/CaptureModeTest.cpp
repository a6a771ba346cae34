// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/CaptureMode.h"

#include <gtest/gtest.h>

using namespace kivora::media;

namespace {

// Checks how a capture mode is chosen from the formats a camera offers, each given as width,
// height, lowest and highest rate. A table pairs an offer and a request with the mode that must be
// delivered, or with nothing when there is no valid choice. One parameterised test runs for each
// row and compares both the delivered mode and the format picked for it.
const QList<CaptureFormat> WEBCAM = {
    {640, 480, 5, 30}, {1280, 720, 5, 10}, {1920, 1080, 5, 5}, {320, 240, 5, 30}, {352, 288, 5, 30},
};

struct Case {
    const char* what;
    QList<CaptureFormat> offered;
    CaptureMode request;
    std::optional<CaptureMode> delivered;
};

class CaptureModeCases : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(CaptureModeCases, FavoursTheRateThenTheClosestSize)
{
    const Case& c = GetParam();
    const auto choice = chooseCaptureMode(c.offered, c.request);
    // Stops on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(choice.has_value(), c.delivered.has_value()) << c.what;
    if (choice) {
        EXPECT_EQ(choice->delivered, *c.delivered) << c.what;
        // In this table the delivered size is that of an offered format, so the picked format must
        // have the same width.
        EXPECT_EQ(choice->format.width, c.delivered->width) << c.what;
    }
}

// For 1280x720 at 30, the 720p and 1080p formats drop out with their limits of 10 and 5, and
// 640x480 is the closest of the rest. At 60 no format is fast enough, so those with the highest
// limit, 30, compete on size. In the shape row both formats have an area of 120000, so area can't
// decide.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureModeCases,
    ::testing::Values(
        Case{"exact size and rate", WEBCAM, {640, 480, 30}, CaptureMode{640, 480, 30}},
        Case{"a lower rate is delivered as asked", WEBCAM, {640, 480, 15}, CaptureMode{640, 480, 15}},
        Case{"720p cannot run at 30: the closest size that can", WEBCAM, {1280, 720, 30}, CaptureMode{640, 480, 30}},
        Case{"720p at 10 keeps the size", WEBCAM, {1280, 720, 10}, CaptureMode{1280, 720, 10}},
        Case{"CIF between QVGA and VGA", WEBCAM, {352, 288, 25}, CaptureMode{352, 288, 25}},
        Case{"QQVGA gets the smallest", WEBCAM, {160, 120, 30}, CaptureMode{320, 240, 30}},
        Case{"nothing runs at 60: the fastest formats", WEBCAM, {1920, 1080, 60}, CaptureMode{640, 480, 30}},
        Case{"a rate below the minimum is raised to it", WEBCAM, {640, 480, 2}, CaptureMode{640, 480, 5}},
        Case{"same area: closer shape wins",
             QList<CaptureFormat>{{400, 300, 1, 30}, {600, 200, 1, 30}},
             {400, 300, 30},
             CaptureMode{400, 300, 30}},
        Case{"no formats", {}, {640, 480, 30}, std::nullopt}, Case{"zero rate", WEBCAM, {640, 480, 0}, std::nullopt},
        Case{"zero size", WEBCAM, {0, 480, 30}, std::nullopt}));
