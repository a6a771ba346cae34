// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/TimeoutUtil.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <gtest/gtest.h>

using kivora::util::TimeoutUtil;

TEST(TimeoutUtil, RemainingAcrossTheWrap)
{
    struct Case {
        qint32 now;
        double start;
        qint32 timeout;
        qint32 remaining;
    };
    const Case cases[] = {
        {10'000, 7'000, 10'000, 7'000}, // start 3000 ms before now
        {10'000, 10'000, 10'000, 10'000},
        {30'000, 10'000, 10'000, -10'000}, // over: negative
        {-2147483000, 2147483000, 10'000, 10'000 - 1295}, // wrapped: elapsed 1295 ms
        {-2147483647 - 1, 2147483647, 0, 0}, // across the wrap: elapsed counts 0 here
        {0, 86'400'000, 5'000, 86'405'000}, // exactly the threshold: not taken as a wrap
        {0, 86'400'001, 5'000, 86'405'002}, // one more: taken as a wrap, wrapped to 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeoutUtil::getRemainingTimeout(c.now, c.start, c.timeout), c.remaining) << c.now << " " << c.start;
}

TEST(TimeoutUtil, ReadsTheRuntimeClockWhileItWraps)
{
    kivora::runtime::SimulatedRuntime rt(2147483647LL - 2000);
    const double start = rt.clock().millisSinceStart();
    rt.advance(3000);
    ASSERT_LT(rt.clock().millisSinceStart(), 0);
    // Across the wrap the elapsed time counts one millisecond short.
    EXPECT_EQ(TimeoutUtil::getRemainingTimeout(rt.clock(), start, 10'000), 7001);
    rt.advance(7001);
    EXPECT_EQ(TimeoutUtil::getRemainingTimeout(rt.clock(), start, 10'000), 0);
    rt.advance(1);
    EXPECT_LT(TimeoutUtil::getRemainingTimeout(rt.clock(), start, 10'000), 0);
}
