// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/XsdValues.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::soap;

// Runs tables of text through parseXsdInt, parseXsdBoolean and parseXsdDateTime, and compares each
// result with the expected optional. An empty optional means the text was refused. Integers have a
// third outcome: a number out of range is held at the nearer limit and flagged as clamped. Every
// failure prints the text of its row.
TEST(XsdValues, Int)
{
    struct Case {
        const char* text;
        std::optional<qint32> value;
        bool clamped = false;
    };
    // Range is judged before wholeness: "2147483647.5" lies above the maximum and is clamped,
    // while "1.5" is refused. "1e-400" is refused too, although a double would round it to 0. Case
    // matters for INF.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {" \n 42\t", 42},
        {"+7", 7},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        // A number beyond the range is held at its nearer end.
        {"2147483648", INT32_MAX, true},
        {"-2147483649", INT32_MIN, true},
        {"253402300799", INT32_MAX, true},
        {"-99999999999", INT32_MIN, true},
        {"99999999999999999999", INT32_MAX, true},
        {"1e308", INT32_MAX, true},
        {"-1E400", INT32_MIN, true},
        {"INF", INT32_MAX, true},
        {"-INF", INT32_MIN, true},
        {"2147483647.5", INT32_MAX, true},
        // Whole numbers in the other decimal forms.
        {"12.0", 12},
        {"1e3", 1000},
        {"-1.5E1", -15},
        // Not a whole number, or no number at all.
        {"NaN", std::nullopt},
        {"1.5", std::nullopt},
        {"1e-400", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"4 2", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = parseXsdInt(QString::fromLatin1(c.text));
        // Fatal on a mismatch, so once an empty read is skipped, c.value is known to hold a number
        // and can be dereferenced.
        ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
        if (!read)
            continue;
        EXPECT_EQ(read->value, *c.value) << c.text;
        EXPECT_EQ(read->clamped, c.clamped) << c.text;
    }
}

TEST(XsdValues, Boolean)
{
    // Surrounding spaces are ignored, but the words must be lower case.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},         {"1", true},           {" false ", false}, {"0", false},
        {"TRUE", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseXsdBoolean(QString::fromLatin1(text)), expected) << text;
}

TEST(XsdValues, DateTime)
{
    // QDateTime equality compares instants, so 10:05:03+01:00 matches 09:05:03 UTC. Text without a
    // zone is read as UTC, and digits past the milliseconds are dropped: .250123456 gives 250.
    const QDateTime utc(QDate(2026, 3, 14), QTime(9, 5, 3), QTimeZone::utc());
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2026-03-14T09:05:03Z", utc},
        {"2026-03-14T09:05:03", utc},
        {"2026-03-14T10:05:03+01:00", utc},
        {"2026-03-14T04:05:03-05:00", utc},
        {"2026-03-14T09:05:03.250Z", utc.addMSecs(250)},
        {"2026-03-14T09:05:03.250123456+00:00", utc.addMSecs(250)},
        {"2026-02-30T09:05:03Z", std::nullopt},
        {"2026-03-14T25:05:03Z", std::nullopt},
        {"2026-03-14 09:05:03", std::nullopt},
        {"2026-03-14T09:05:03.Z", std::nullopt},
        {"2026-03-14T09:05:03+1:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseXsdDateTime(QString::fromLatin1(text)), expected) << text;
}
