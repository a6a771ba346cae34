// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Stream names on the media server and fitting the other party's video into
// the component's area: pure functions, as tables.

#include "videovisit/StreamNames.h"
#include "videovisit/VideoComponent.h"

#include <gtest/gtest.h>

using namespace kivora::videovisit;

// Checks two pure functions against tables of inputs and expected results: the mapping of a stream
// name for a platform and direction, and the fitting of a picture into an area. Both can decline,
// the mapping with an error text and the fit with an empty result, so each result is asserted
// before its value is read. The mapping is also fed its own output.
TEST(StreamNames, MappedForEachPlatformAndDirection)
{
    struct Case {
        bool ios;
        StreamDirection direction;
        const char* given;
        const char* mapped; // null: no iOS form
    };
    // Except when receiving on iOS, a missing "mp4:" or ".f4v" is added and one already there is
    // kept, whatever its case. Receiving on iOS drops ".f4v" and appends "_ios" unless present.
    // That form needs a name of digits only, or one whose last underscore is followed by nothing
    // but digits: "visit_" passes with none, "visit_4a" does not.
    const Case cases[] = {
        {false, StreamDirection::Publish, "visit_42", "mp4:visit_42.f4v"},
        {false, StreamDirection::Receive, "visit_42", "mp4:visit_42.f4v"},
        {true, StreamDirection::Publish, "visit_42", "mp4:visit_42.f4v"},
        {false, StreamDirection::Receive, "MP4:Visit_42.F4V", "MP4:Visit_42.F4V"},
        {true, StreamDirection::Publish, "MP4:Visit_42.F4V", "MP4:Visit_42.F4V"},
        {false, StreamDirection::Publish, "mp4:only_prefix", "mp4:only_prefix.f4v"},
        {false, StreamDirection::Publish, "only_suffix.f4v", "mp4:only_suffix.f4v"},
        {true, StreamDirection::Receive, "visit_42", "visit_42_ios"},
        {true, StreamDirection::Receive, "mp4:visit_42.f4v", "mp4:visit_42_ios"},
        {true, StreamDirection::Receive, "visit_42_ios", "visit_42_ios"},
        {true, StreamDirection::Receive, "VISIT_42_IOS", "VISIT_42_IOS"},
        {true, StreamDirection::Receive, "visit_", "visit__ios"},
        {true, StreamDirection::Receive, "1234", "1234_ios"},
        {true, StreamDirection::Receive, "guest", nullptr},
        {true, StreamDirection::Receive, "visit_4a", nullptr},
        {true, StreamDirection::Receive, "mp4:guest.f4v", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + (c.ios ? " on iOS" : "") +
                     (c.direction == StreamDirection::Publish ? " publish" : " receive"));
        const auto mapped = getMP4Name(QString::fromLatin1(c.given), c.direction, c.ios);
        if (c.mapped == nullptr) {
            ASSERT_FALSE(mapped);
            // The error must quote the name as given. There is no mapped value to feed back in, so
            // the case ends here.
            EXPECT_TRUE(mapped.error().contains(QString::fromLatin1(c.given)));
            continue;
        }
        ASSERT_TRUE(mapped) << mapped.error().toStdString();
        EXPECT_EQ(mapped.value(), QString::fromLatin1(c.mapped));
        // A mapped name maps to itself: republishing, replaying and
        // reconnecting pass the remembered names in again.
        const auto again = getMP4Name(mapped.value(), c.direction, c.ios);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.value(), mapped.value());
    }
}

TEST(RemoteVideoFit, KeepsTheAspectAndCentresInTheArea)
{
    struct Case {
        int w, h, areaW, areaH;
        int width, height, x, y;
    };
    // The smaller of the two scale factors wins, fractions are dropped, and the spare room is
    // halved for the offset. For 1280x720 into 1000x1000 the factor is 0.78125, the height 562.5
    // becomes 562, and y is (1000 - 562) / 2 = 219. Small pictures are enlarged too, as 640x480 to
    // 800x600.
    const Case cases[] = {
        {640, 480, 1000, 600, 800, 600, 100, 0}, {640, 480, 400, 600, 400, 300, 0, 150},
        {352, 288, 352, 288, 352, 288, 0, 0},    {1280, 720, 1000, 1000, 1000, 562, 0, 219},
        {480, 640, 1000, 600, 450, 600, 275, 0}, {3, 1, 1001, 1001, 1001, 333, 0, 334},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " into " << c.areaW << "x" << c.areaH);
        const auto fit = VideoComponent::fitInto(c.w, c.h, c.areaW, c.areaH);
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->width, c.width);
        EXPECT_EQ(fit->height, c.height);
        EXPECT_EQ(fit->x, c.x);
        EXPECT_EQ(fit->y, c.y);
    }
    // Nothing to fit, or nowhere to fit it.
    EXPECT_FALSE(VideoComponent::fitInto(0, 480, 1000, 600));
    EXPECT_FALSE(VideoComponent::fitInto(640, 0, 1000, 600));
    EXPECT_FALSE(VideoComponent::fitInto(640, 480, 0, 0));
}
