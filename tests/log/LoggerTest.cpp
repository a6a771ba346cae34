// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/LogFacade.h"
#include "log/MessageFormat.h"

#include "platform/runtime/SimulatedRuntime.h"
#include "support/RecordingTarget.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kivora::log;

TEST(MessageFormat, PositionalPlaceholdersRenderedAsTheSystemDoes)
{
    const std::optional<QString> absent;
    EXPECT_EQ(formatMessage(QStringLiteral("{0}x{1}"), {1080, 1920}), QStringLiteral("1080x1920"));
    EXPECT_EQ(formatMessage(QStringLiteral("{1} {0} {1}"), {QStringLiteral("a"), true}), QStringLiteral("true a true"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0} {1} {2}"), {false, 0.5, absent}), QStringLiteral("false 0.5 null"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {2.0}), QStringLiteral("2"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {1e21}), QStringLiteral("1e+21"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {std::nan("")}), QStringLiteral("NaN"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {std::nullopt}), QStringLiteral("null"));
    // Placeholders without a value, and braces that are not placeholders, stay.
    EXPECT_EQ(formatMessage(QStringLiteral("{0} {1} {x} {} {"), {7}), QStringLiteral("7 {1} {x} {} {"));
    // A value's own text is not scanned again.
    EXPECT_EQ(formatMessage(QStringLiteral("{0}{1}"), {QStringLiteral("{1}"), QStringLiteral("b")}),
              QStringLiteral("{1}b"));
    EXPECT_EQ(formatMessage(QStringLiteral("{10}"), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, QStringLiteral("ten")}),
              QStringLiteral("ten"));
}

TEST(Logger, CarriesNameTagLevelAndTimeOfTheCall)
{
    kivora::runtime::SimulatedRuntime rt;
    LogFacade facade(rt.clock());
    Logger untargeted(facade, QStringLiteral("Nobody"));
    untargeted.error(QStringLiteral("lost")); // no target yet: goes nowhere
    kivora::test::RecordingTarget target;
    EXPECT_FALSE(facade.hasTarget());
    facade.setTarget(&target);
    Logger plain(facade, QStringLiteral("VideoVisitController"));
    Logger tagged(facade, QStringLiteral("VideoComponent"));
    plain.info(QStringLiteral("a {0}"), {1});
    rt.advance(1500);
    tagged.warn(QStringLiteral("b"));
    ASSERT_EQ(target.records.size(), 2);
    EXPECT_EQ(target.records[0].shortName, QStringLiteral("VideoVisitController"));
    EXPECT_TRUE(target.records[0].tag.isEmpty());
    EXPECT_EQ(target.records[0].level, LogLevel::Info);
    EXPECT_EQ(target.lines[0], QStringLiteral("a 1"));
    EXPECT_EQ(target.records[1].tag, QStringLiteral("FUNCTION_LOG"));
    EXPECT_EQ(target.records[1].level, LogLevel::Warn);
    EXPECT_EQ(target.records[0].time.msecsTo(target.records[1].time), 1500);
}

TEST(Logger, MediaAndQualityClassesCarryTheFunctionLogTag)
{
    for (const char* name : {"VideoComponent", "PIPComponent", "ExtendEvent", "BitrateAdapter", "BandwidthTester",
                             "QualityMonitor", "RemoteStreamClient", "ServerPing"})
        EXPECT_EQ(Logger::tagFor(QString::fromLatin1(name)), QStringLiteral("FUNCTION_LOG")) << name;
    for (const char* name : {"VideoVisitController", "KivoraVideo", "CustomTarget", "videocomponent", ""})
        EXPECT_TRUE(Logger::tagFor(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST(LogThresholds, EachThresholdAdmitsItsLevelAndTheMoreSevere)
{
    const LogLevel levels[] = {LogLevel::Fatal, LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug};
    struct Row {
        LogThreshold threshold;
        int admitted; // how many of the levels above, from the most severe, pass
    };
    const Row rows[] = {{LogThreshold::None, 0}, {LogThreshold::Fatal, 1}, {LogThreshold::Error, 2},
                        {LogThreshold::Warn, 3}, {LogThreshold::Info, 4},  {LogThreshold::Debug, 5}};
    for (const Row& row : rows) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(admits(row.threshold, levels[i]), i < row.admitted)
                << static_cast<int>(row.threshold) << " " << levelName(levels[i]).toStdString();
    }
}
