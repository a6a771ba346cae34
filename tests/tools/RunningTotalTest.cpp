// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "RunningTotal.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A stream and its pipeline that count.
struct Counter : QObject {
    double value = 0;
};

using Total = kivora::check::RunningTotal<Counter, Counter, 2>;

Total makeTotal()
{
    return Total([](Counter& stream, Counter& pipeline) { return Total::Counts{stream.value, pipeline.value}; });
}

} // namespace

TEST(RunningTotal, CountsRunOnAcrossStreamsThatReplaceEachOtherAndGo)
{
    Total total = makeTotal();
    EXPECT_EQ(total.update(nullptr, nullptr), (Total::Counts{0, 0}));

    auto s1 = std::make_unique<Counter>();
    auto p1 = std::make_unique<Counter>();
    s1->value = 3;
    p1->value = 30;
    EXPECT_EQ(total.update(s1.get(), p1.get()), (Total::Counts{3, 30}));
    s1->value = 5;
    p1->value = 50;
    EXPECT_EQ(total.update(s1.get(), p1.get()), (Total::Counts{5, 50}));

    // Replaced while still alive: read once more as it goes.
    auto s2 = std::make_unique<Counter>();
    auto p2 = std::make_unique<Counter>();
    s1->value = 6;
    p1->value = 60;
    s2->value = 1;
    p2->value = 10;
    EXPECT_EQ(total.update(s2.get(), p2.get()), (Total::Counts{7, 70}));
    s1->value = 100; // no longer followed
    EXPECT_EQ(total.update(s2.get(), p2.get()), (Total::Counts{7, 70}));

    // Gone before the next update: what was read last counts, and nothing follows.
    s2->value = 2;
    p2->value = 20;
    EXPECT_EQ(total.update(s2.get(), p2.get()), (Total::Counts{8, 80}));
    s2.reset();
    p2.reset();
    EXPECT_EQ(total.update(nullptr, nullptr), (Total::Counts{8, 80}));
    EXPECT_EQ(total.update(nullptr, nullptr), (Total::Counts{8, 80}));

    // A new stream after a time without one.
    auto s3 = std::make_unique<Counter>();
    auto p3 = std::make_unique<Counter>();
    s3->value = 4;
    p3->value = 40;
    EXPECT_EQ(total.update(s3.get(), p3.get()), (Total::Counts{12, 120}));
}
