// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/XsdValues.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::soap;

TEST(XsdValues, Int)
{
    const std::pair<const char*, std::optional<qint32>> cases[] = {
        {"0", 0},
        {"42", 42},
        {" \n 42\t", 42},
        {"+7", 7},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"4 2", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseXsdInt(QString::fromLatin1(text)), expected) << text;
}

TEST(XsdValues, Boolean)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},         {"1", true},           {" false ", false}, {"0", false},
        {"TRUE", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseXsdBoolean(QString::fromLatin1(text)), expected) << text;
}

TEST(XsdValues, DateTime)
{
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
