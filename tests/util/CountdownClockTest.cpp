// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/CountdownClock.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using kivora::runtime::SimulatedRuntime;
using kivora::util::CountdownClock;

namespace {

// Records the clock's events, with its text at each tick and visitStarted at visitStarting.
struct EventLog {
    QStringList events;
    QStringList texts;
    explicit EventLog(CountdownClock& clock)
    {
        QObject::connect(&clock, &CountdownClock::timerTick, [this, &clock] {
            events << CountdownClock::TIMER_TICK;
            texts << clock.text();
        });
        QObject::connect(&clock, &CountdownClock::visitStarting, [this, &clock] {
            events << CountdownClock::VISIT_STARTING + (clock.visitStarted() ? QStringLiteral("(started)") : QString());
        });
        QObject::connect(&clock, &CountdownClock::visitEnded, [this] { events << CountdownClock::VISIT_ENDED; });
    }
};

const QString TICK = CountdownClock::TIMER_TICK;
const QString STARTING = CountdownClock::VISIT_STARTING;
const QString ENDED = CountdownClock::VISIT_ENDED;

} // namespace

TEST(CountdownClockFormat, HoursMinutesSecondsOfAtLeastTwoDigits)
{
    EXPECT_EQ(CountdownClock::format(QStringLiteral("Visit starts in:"), 3661),
              QStringLiteral("Visit starts in: 01:01:01"));
    EXPECT_EQ(CountdownClock::format(QString(), 0), QStringLiteral(" 00:00:00"));
    EXPECT_EQ(CountdownClock::format(QString(), 100 * 3600), QStringLiteral(" 100:00:00"));
    EXPECT_EQ(CountdownClock::format(QStringLiteral("p"), 59 * 60 + 59), QStringLiteral("p 00:59:59"));
}

TEST(CountdownClock, FirstTickRunsInsideStartAndRoundsDown)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 300, 3600);
    EXPECT_FALSE(clock.hasText());
    rt.advance(1);
    EventLog log(clock);
    clock.start();
    EXPECT_EQ(log.events, QStringList{TICK});
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:04:59"));
    clock.setPrefix(QStringLiteral("Visit starts in:"));
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:04:59")); // the prefix shows from the next tick on
    rt.advance(999);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:04:59"));
    rt.advance(1);
    EXPECT_EQ(clock.text(), QStringLiteral("Visit starts in: 00:04:58"));
}

TEST(CountdownClock, CountsToTheStartThenToTheEnd)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 2, 4);
    EventLog log(clock);
    clock.start();
    rt.advance(10'000);
    EXPECT_EQ(log.events, (QStringList{TICK, TICK, TICK, STARTING, TICK, TICK, ENDED}));
    EXPECT_EQ(log.texts,
              (QStringList{QStringLiteral(" 00:00:02"), QStringLiteral(" 00:00:01"), QStringLiteral(" 00:00:00"),
                           QStringLiteral(" 00:00:01"), QStringLiteral(" 00:00:00")}));
    EXPECT_TRUE(clock.visitStarted());
    EXPECT_FALSE(clock.running());
}

TEST(CountdownClock, BothTimesPassedEndsOneTickAfterStarting)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 1, 1);
    EventLog log(clock);
    clock.start();
    rt.advance(5000);
    EXPECT_EQ(log.events, (QStringList{TICK, TICK, STARTING, TICK, ENDED}));
}

TEST(CountdownClock, StartOffsetZeroOrLessNeverAnnouncesStarting)
{
    for (qint64 startOffset : {0, -30}) {
        SimulatedRuntime rt;
        CountdownClock clock(rt, startOffset, 2);
        EXPECT_TRUE(clock.visitStarted());
        EventLog log(clock);
        clock.start();
        rt.advance(5000);
        EXPECT_EQ(log.events, (QStringList{TICK, TICK, TICK, ENDED})) << startOffset;
    }
}

TEST(CountdownClock, StartOffsetUpdateAfterStartChangesNothingEndUpdateMovesTheCount)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 0, 600);
    clock.start();
    clock.updateStartOffset(100);
    rt.advance(1000);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:09:59"));
    clock.updateEndOffset(60);
    rt.advance(1000);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:00:59"));
}

TEST(CountdownClock, EndUpdateAfterTheEndChangesNoDisplay)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 0, 1);
    EventLog log(clock);
    clock.start();
    rt.advance(1000);
    ASSERT_EQ(log.events.last(), ENDED);
    const QString text = clock.text();
    clock.updateEndOffset(600);
    rt.advance(5000);
    EXPECT_EQ(clock.text(), text);
    EXPECT_EQ(log.events.size(), 3);
}

TEST(CountdownClock, StopAnnouncesNothingAndShowsZeroWithThePrefix)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 30, 600);
    EventLog log(clock);
    clock.start();
    clock.setPrefix(QStringLiteral("Visit ends in:"));
    clock.stop();
    EXPECT_EQ(clock.text(), QStringLiteral("Visit ends in: 00:00:00"));
    rt.advance(60'000);
    EXPECT_EQ(log.events, QStringList{TICK});
}

TEST(CountdownClock, WallClockChangeMovesTheCount)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 0, 600);
    clock.start();
    rt.time().setWallClock(rt.clock().currentTimeMs() + 100'000);
    rt.advance(1000);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:08:19"));
}

TEST(CountdownClock, TwoHourVisitOnSimulatedTime)
{
    SimulatedRuntime rt;
    CountdownClock clock(rt, 60, 60 + 7200);
    int ticks = 0, starting = 0, ended = 0;
    QObject::connect(&clock, &CountdownClock::timerTick, [&] { ++ticks; });
    QObject::connect(&clock, &CountdownClock::visitStarting, [&] { ++starting; });
    QObject::connect(&clock, &CountdownClock::visitEnded, [&] { ++ended; });
    QElapsedTimer wall;
    wall.start();
    clock.start();
    rt.advance(3LL * 3600 * 1000);
    RecordProperty("wall_ms", static_cast<int>(wall.elapsed()));
    EXPECT_EQ(ticks, 7261);
    EXPECT_EQ(starting, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:00:00"));
}
