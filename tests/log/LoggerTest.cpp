// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/LogFacade.h"
#include "log/MessageFormat.h"

#include "platform/runtime/SimulatedRuntime.h"
#include "support/RecordingTarget.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kivora::log;

// Checks how a log call becomes text and what reaches a target. The formatter fills numbered
// placeholders and caps each value by its UTF-8 size; the logger adds name, tag, level and the
// time of the facade's clock; thresholds decide which levels pass. The last tests cover the budget
// for values marked as outside text, which the facade counts over a window of simulated time.
// Lines over the budget are dropped and summed up in one warning, which is written when a later
// line arrives after the window has ended.
TEST(MessageFormat, PositionalPlaceholdersRenderedAsTheSystemDoes)
{
    const std::optional<QString> absent;
    EXPECT_EQ(formatMessage(QStringLiteral("{0}x{1}"), {1080, 1920}), QStringLiteral("1080x1920"));
    // Placeholders may appear in any order and more than once, as the index and not the position
    // selects the value.
    EXPECT_EQ(formatMessage(QStringLiteral("{1} {0} {1}"), {QStringLiteral("a"), true}), QStringLiteral("true a true"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0} {1} {2}"), {false, 0.5, absent}), QStringLiteral("false 0.5 null"));
    // A whole number held as a double is printed without a fraction.
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {2.0}), QStringLiteral("2"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {1e21}), QStringLiteral("1e+21"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {std::nan("")}), QStringLiteral("NaN"));
    EXPECT_EQ(formatMessage(QStringLiteral("{0}"), {std::nullopt}), QStringLiteral("null"));
    // Placeholders without a value, and braces that are not placeholders, stay.
    EXPECT_EQ(formatMessage(QStringLiteral("{0} {1} {x} {} {"), {7}), QStringLiteral("7 {1} {x} {} {"));
    // A value's own text is not scanned again.
    EXPECT_EQ(formatMessage(QStringLiteral("{0}{1}"), {QStringLiteral("{1}"), QStringLiteral("b")}),
              QStringLiteral("{1}b"));
    // The index is read to its last digit: {10} is the eleventh value, not {1} followed by a zero.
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
    // Moves only the simulated clock, so the difference checked at the end shows that each record
    // takes its time from the facade's clock when the call is made.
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
    // The lookup is exact and case-sensitive: the lower-case spelling of a tagged name gets no
    // tag, and neither does an empty name.
    for (const char* name : {"VideoVisitController", "KivoraVideo", "CustomTarget", "videocomponent", ""})
        EXPECT_TRUE(Logger::tagFor(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST(LogThresholds, EachThresholdAdmitsItsLevelAndTheMoreSevere)
{
    // Ordered from the most severe down, so a threshold admits a prefix of this list. Warn has 3
    // and thus lets Fatal, Error and Warn pass, but not Info or Debug.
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

TEST(MessageFormat, EachValueIsCappedAtItsNamedSizeWithTheBytesLeftOut)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, two UTF-16 units
    // The cap counts UTF-8 bytes, while keptChars counts UTF-16 units. With three-byte characters
    // 1365 of them make 4095 bytes; the next would reach 4098, so the last byte of room stays
    // unused and 3 bytes are reported as left out. A null tail means the value is kept whole.
    const struct {
        const char* label;
        QString value;
        qsizetype keptChars;
        const char* tail;
    } cases[] = {
        {"empty", QString(), 0, nullptr},
        {"exactly the cap", QString(MAX_VALUE_BYTES, u'a'), MAX_VALUE_BYTES, nullptr},
        {"a byte over", QString(MAX_VALUE_BYTES + 1, u'a'), MAX_VALUE_BYTES, "\u2026 (4097 bytes, 1 left out)"},
        {"a megabyte", QString(1024 * 1024, u'a'), MAX_VALUE_BYTES, "\u2026 (1048576 bytes, 1044480 left out)"},
        {"two-byte characters", QString(2049, QChar(0xE9)), 2048, "\u2026 (4098 bytes, 2 left out)"},
        {"three-byte characters", QString(1366, QChar(0x20AC)), 1365, "\u2026 (4098 bytes, 3 left out)"},
        // The cut never splits a surrogate pair: 1 + 1023 * 4 bytes are kept.
        {"a pair across the cut", QStringLiteral("a") + emoji.repeated(1024), 1 + 2 * 1023,
         "\u2026 (4097 bytes, 4 left out)"},
        {"pairs within the cap", emoji.repeated(1024), 2048, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The angle brackets mark both ends of the value, so text lost or added at either edge
        // shows up.
        const QString capped = formatMessage(QStringLiteral("<{0}>"), {c.value});
        const QString expected = QLatin1Char('<') + c.value.left(c.keptChars) +
                                 (c.tail ? QString::fromUtf8(c.tail) : QString()) + QLatin1Char('>');
        EXPECT_EQ(capped, expected);
        // The part measured includes the opening bracket, which accounts for the one byte above
        // the cap.
        EXPECT_LE(capped.left(c.keptChars + 1).toUtf8().size(), MAX_VALUE_BYTES + 1);
    }
    // Every value of a line is capped on its own; the message itself is not a value.
    const QString big(10'000, u'b');
    // Two capped values and the space between them: the second value gets its full share even
    // though the first was cut.
    EXPECT_EQ(formatMessage(QStringLiteral("{0} {1}"), {big, big}).size(), 2 * capValue(big).size() + 1);
}

namespace {

// A facade on simulated time that records what reaches its target.
struct BudgetFixture {
    kivora::runtime::SimulatedRuntime rt;
    LogFacade facade{rt.clock()};
    kivora::test::RecordingTarget target;
    Logger log{facade, QStringLiteral("VideoComponent")};
    BudgetFixture() { facade.setTarget(&target); }
    // The facade outlives the recorder, which is declared after it, so it is detached before the
    // members are destroyed.
    ~BudgetFixture() { facade.setTarget(nullptr); }
    void status(const QString& description)
    {
        // Both values are marked as outside text and count towards the budget. The debug lines the
        // tests write carry no such mark and are not limited.
        log.info(QStringLiteral("Stream: {0}: {1}"),
                 {outside(QStringLiteral("Tolmak.Publish.Notify")), outside(description)});
    }
    qsizetype statusLines() const { return target.lines.filter(QStringLiteral("Stream: ")).size(); }
};

} // namespace

TEST(OutsideTextBudget, AFloodIsCutAtTheBudgetAndSummarisedOnceItsMinuteIsOver)
{
    BudgetFixture f;
    for (int i = 0; i < 10'000; ++i) {
        f.status(QStringLiteral("message %1").arg(i));
        // This holds for 100 of the 10,000 rounds, so the clock moves by 1000 ms in total and the
        // flood stays inside one window.
        if (i % 100 == 0)
            f.rt.advance(10); // the whole flood within a second
        f.log.debug(QStringLiteral("own line {0}"), {i});
    }
    // Here the line limit is met first: 120 messages of about 31 bytes are far below 65536 bytes.
    EXPECT_EQ(f.statusLines(), OutsideTextBudget::LINES_PER_WINDOW);
    EXPECT_EQ(f.target.lines.last(), QStringLiteral("own line 9999"));
    EXPECT_TRUE(f.target.lines.contains(QStringLiteral("Stream: Tolmak.Publish.Notify: message 119")));
    EXPECT_FALSE(f.target.lines.contains(QStringLiteral("Stream: Tolmak.Publish.Notify: message 120")));
    // Lines of the client's own text are never left out.
    EXPECT_EQ(f.target.lines.filter(QStringLiteral("own line ")).size(), 10'000);
    EXPECT_TRUE(f.target.lines.filter(QStringLiteral("left out")).isEmpty());

    // The clock now reads 09:06:04.007, one second past the end of the window. The summary still
    // names 09:06:03.007, which is the window's start plus its length and not the time of writing.
    f.rt.advance(OutsideTextBudget::WINDOW_MS);
    // The advance alone writes nothing. This line makes the facade write the summary, although it
    // holds no outside text itself.
    f.log.debug(QStringLiteral("later"));
    ASSERT_GE(f.target.lines.size(), 2);
    // The summary comes just before the line that caused it. For 9880 lines of 29 bytes plus
    // digits that is 286520 + 880 * 3 + 9000 * 4 = 325160 bytes.
    const qsizetype summary = f.target.lines.size() - 2;
    EXPECT_EQ(f.target.records[summary].shortName, QStringLiteral("LogFacade"));
    EXPECT_EQ(f.target.records[summary].level, LogLevel::Warn);
    // Messages 120 to 9999: 21 bytes of code and 8 of "message " each, and their digits.
    EXPECT_EQ(f.target.lines[summary],
              QStringLiteral("9880 lines with outside text (325160 bytes of it) left out from 09:05:03.007 to "
                             "09:06:03.007: over 120 lines or 65536 bytes a minute"));
    EXPECT_EQ(f.target.lines.last(), QStringLiteral("later"));
    // Said once; a new minute admits outside text again.
    f.status(QStringLiteral("next minute"));
    f.log.debug(QStringLiteral("and on"));
    // Two more lines have followed by now, and neither repeated the summary.
    EXPECT_EQ(f.target.lines.filter(QStringLiteral("left out from")).size(), 1);
    EXPECT_TRUE(f.target.lines.contains(QStringLiteral("Stream: Tolmak.Publish.Notify: next minute")));
}

TEST(OutsideTextBudget, LargeValuesAreBudgetedByTheirCappedBytes)
{
    BudgetFixture f;
    const QString big(1024 * 1024, u'm');
    for (int i = 0; i < 100; ++i)
        f.log.info(QStringLiteral("Stream: {0}"), {outside(big)});
    // 16 lines of 4096 bytes fill 65536.
    EXPECT_EQ(f.statusLines(), OutsideTextBudget::BYTES_PER_WINDOW / MAX_VALUE_BYTES);
    f.rt.advance(OutsideTextBudget::WINDOW_MS);
    f.log.debug(QStringLiteral("later"));
    // The other 84 values count 4096 bytes each, 344064 in all; the note about omitted bytes that
    // the cap appends is not part of the sum.
    EXPECT_TRUE(f.target.lines.contains(
        QStringLiteral("84 lines with outside text (344064 bytes of it) left out from 09:05:03.007 to 09:06:03.007: "
                       "over 120 lines or 65536 bytes a minute")));
}

TEST(OutsideTextBudget, AVisitsPaceOfStatusesAndCommandsIsWrittenWhole)
{
    BudgetFixture f;
    // A busy visit: a status or command every second for an hour, in bursts
    // of ten at a connection's start.
    int sent = 0;
    for (int second = 0; second < 3600; ++second) {
        // The busiest minute holds 59 single lines and one burst of ten, 69 lines of at most 73
        // bytes. That is below both the 120 lines and the 65536 bytes.
        const int burst = second % 600 == 0 ? 10 : 1;
        for (int i = 0; i < burst; ++i, ++sent)
            f.status(QStringLiteral("Your visit ends in %1 minutes. Please say goodbye.").arg(second));
        f.rt.advance(1000);
    }
    // The budget has to start anew with each window: the hour brings 3600 + 6 * 9 = 3654 lines,
    // many times what one window admits.
    EXPECT_EQ(f.statusLines(), sent);
    EXPECT_TRUE(f.target.lines.filter(QStringLiteral("left out")).isEmpty());
}
