// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kivora::util::clampToInt32;
using kivora::util::numberText;
using kivora::util::shorten;
using kivora::util::toInt32;

// Checks the text forms of numbers and two ways of bringing a double into 32 bits. numberText
// keeps enough digits to tell 0.1 + 0.2 from 0.3 and changes to an exponent at 1e21 and for very
// small values such as 1e-7. shorten cuts a number's text and does not round it. clampToInt32
// stops at the ends of the range where toInt32 wraps around; both turn NaN into 0, but infinity
// gives a range end in the first and 0 in the second.
TEST(NumberText, DefaultTextForm)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-42, "-42"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {1e-7, "1e-7"},
        {-2.5e-8, "-2.5e-8"},
        {4294967296.0, "4294967296"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text)) << c.text;
    // This is 2^53 + 1, which no double can hold; a detour through double would end in 2 instead
    // of 3.
    EXPECT_EQ(numberText(qint64{9007199254740993}), QStringLiteral("9007199254740993"));
}

TEST(NumberText, ShortFormIsTheFirstFiveCharacters)
{
    EXPECT_EQ(shorten(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(shorten(100.0 / 3.0), QStringLiteral("33.33"));
    // Cut, not rounded: rounding would give "12.35". The decimal point counts as one of the five
    // characters.
    EXPECT_EQ(shorten(12.345678), QStringLiteral("12.34"));
    EXPECT_EQ(shorten(100), QStringLiteral("100"));
    EXPECT_EQ(shorten(0.05), QStringLiteral("0.05"));
    EXPECT_EQ(shorten(123.456), QStringLiteral("123.4"));
    EXPECT_EQ(shorten(0.123456), QStringLiteral("0.123"));
    EXPECT_EQ(shorten(1e-7), QStringLiteral("1e-7"));
}

TEST(NumberText, ClampToInt32CutsTowardZeroAndHoldsTheRange)
{
    // The lowest value is written as -2147483647 - 1 because 2147483648 by itself does not fit a
    // 32-bit int.
    const struct {
        double value;
        qint32 expected;
    } cases[] = {
        {7.9, 7},
        {-7.9, -7},
        {2147483647.0, 2147483647},
        {2147483648.0, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {-99999999999.0, -2147483647 - 1},
        {253402300799.0, 2147483647},
        {1e308, 2147483647},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {-std::numeric_limits<double>::infinity(), -2147483647 - 1},
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampToInt32(c.value), c.expected) << c.value;
}

TEST(NumberText, ToInt32CutsTowardZeroAndWraps)
{
    EXPECT_EQ(toInt32(7.9), 7);
    EXPECT_EQ(toInt32(-7.9), -7);
    EXPECT_EQ(toInt32(2147483648.0), -2147483647 - 1);
    // Wrapping works modulo 2^32: 4294967296 + 5 leaves 5, and below, -2147483649 + 4294967296
    // gives 2147483647.
    EXPECT_EQ(toInt32(4294967296.0 + 5), 5);
    EXPECT_EQ(toInt32(-2147483649.0), 2147483647);
    EXPECT_EQ(toInt32(std::nan("")), 0);
    EXPECT_EQ(toInt32(std::numeric_limits<double>::infinity()), 0);
}
