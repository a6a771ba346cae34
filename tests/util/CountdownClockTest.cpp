// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/CountdownClock.h"

#include "platform/runtime/SimulatedRuntime.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using kivora::runtime::SimulatedRuntime;
using kivora::util::CountdownClock;

namespace {

// A repeating timer on simulated time whose ticks come up to a bound early or
// late against their ideal deadlines (start + k x interval), as a busy event
// loop delivers them; the ideal deadlines themselves do not drift.
class JitteredTimer final : public kivora::runtime::Timer {
public:
    JitteredTimer(SimulatedRuntime& rt, int delayMs, int repeatCount, int jitterMs)
        : Timer(delayMs, repeatCount, nullptr), _rt(rt), _inner(rt.createTimer(1, 1)), _jitter(-jitterMs, jitterMs)
    {
        QObject::connect(_inner.get(), &Timer::tick, this, [this] {
            scheduleNext();
            fire();
        });
    }

private:
    qint64 monotonic() const { return _rt.clock().millisSinceStart(); }
    void arm(int intervalMs) override
    {
        _interval = intervalMs;
        _base = monotonic();
        _count = 0;
        scheduleNext();
    }
    void disarm() override { _inner->reset(); }
    void scheduleNext()
    {
        ++_count;
        const qint64 deadline = _base + _count * _interval + _jitter(_random);
        _inner->reset();
        _inner->setDelay(static_cast<int>(std::max<qint64>(deadline - monotonic(), 1)));
        _inner->start();
    }

    SimulatedRuntime& _rt;
    std::unique_ptr<Timer> _inner;
    std::mt19937 _random{20};
    std::uniform_int_distribution<int> _jitter;
    int _interval = 0;
    qint64 _base = 0;
    qint64 _count = 0;
};

// Simulated time whose timers tick with jitter.
class JitteredRuntime final : public kivora::runtime::Runtime {
public:
    explicit JitteredRuntime(int jitterMs) : _jitterMs(jitterMs) {}
    SimulatedRuntime& simulated() { return _rt; }
    const kivora::runtime::Clock& clock() const override { return _rt.clock(); }
    std::unique_ptr<kivora::runtime::Timer> createTimer(int delayMs, int repeatCount) override
    {
        return std::make_unique<JitteredTimer>(_rt, delayMs, repeatCount, _jitterMs);
    }
    kivora::runtime::KeyValueStore& store() override { return _rt.store(); }
    const kivora::runtime::AppInfo& appInfo() const override { return _rt.appInfo(); }
    kivora::runtime::AppLifecycle& lifecycle() override { return _rt.lifecycle(); }

private:
    SimulatedRuntime _rt;
    int _jitterMs;
};

// What the clock showed, as whole seconds, from which moment (monotonic ms),
// and whether it counted to the end; each run of one value is one entry.
struct Showing {
    qint64 seconds;
    qint64 since;
    bool toTheEnd;
};

qint64 shownSeconds(const QString& text)
{
    const QStringList parts = text.section(QLatin1Char(' '), -1).split(QLatin1Char(':'));
    return parts.at(0).toLongLong() * 3600 + parts.at(1).toLongLong() * 60 + parts.at(2).toLongLong();
}

// Follows the clock's ticks (after its first) and keeps one entry per value shown.
struct ShowingLog {
    QList<Showing> all;
    ShowingLog(CountdownClock& clock, kivora::runtime::Runtime& rt)
    {
        QObject::connect(&clock, &CountdownClock::timerTick, [this, &clock, &rt] {
            const qint64 seconds = shownSeconds(clock.text());
            const bool toTheEnd = clock.visitStarted();
            if (all.isEmpty() || all.last().seconds != seconds || all.last().toTheEnd != toTheEnd)
                all.append({seconds, rt.clock().millisSinceStart(), toTheEnd});
        });
    }
};

// Checks that each count goes down one second at a time and that each value
// shows for a second give or take twice the jitter; a value shown when the
// target moved (at an offset update or at the start) may show from half a
// second to one and a half.
void expectEverySecondShownForASecond(const QList<Showing>& all, const QList<qint64>& moves, int jitterMs)
{
    ASSERT_GE(all.size(), 2);
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        const Showing& now = all.at(i);
        const Showing& next = all.at(i + 1);
        const qint64 shown = next.since - now.since;
        const bool moved =
            std::any_of(moves.begin(), moves.end(), [&](qint64 at) { return at >= now.since && at < next.since; });
        const qint64 least = moved ? 500 - 2 * jitterMs : 1000 - 2 * jitterMs;
        const qint64 most = moved ? 1500 + 2 * jitterMs : 1000 + 2 * jitterMs;
        EXPECT_TRUE(shown >= least && shown <= most)
            << now.seconds << " showed for " << shown << " ms from " << now.since;
        if (now.toTheEnd == next.toTheEnd)
            EXPECT_EQ(next.seconds, now.seconds - 1) << "after " << now.seconds << " at " << next.since;
        else
            EXPECT_EQ(now.seconds, 0) << "the start came at " << now.seconds;
    }
}

// Records the clock's events, with its text at each tick and visitStarted at visitStarting.
struct EventLog {
    QStringList events;
    QStringList texts;
    explicit EventLog(CountdownClock& clock)
    {
        // These connections capture this and name no receiver object that would end them, so the
        // log must stay at its address and outlive the clock's last signal.
        QObject::connect(&clock, &CountdownClock::timerTick, [this, &clock] {
            events << CountdownClock::TIMER_TICK;
            texts << clock.text();
        });
        QObject::connect(&clock, &CountdownClock::visitStarting, [this, &clock] {
            // Expected lists hold the bare name, so they also prove that visitStarted is still
            // false while visitStarting is being handled.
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
    // 299.999 s remain: the next tick comes when 299.5 s do, then one a second.
    rt.advance(498);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:04:59"));
    rt.advance(1);
    EXPECT_EQ(log.events.size(), 2);
    EXPECT_EQ(clock.text(), QStringLiteral("Visit starts in: 00:04:59"));
    rt.advance(999);
    EXPECT_EQ(clock.text(), QStringLiteral("Visit starts in: 00:04:59"));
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
    // One tick makes one change at most: the tick at 1 s announces the start, and the end, though
    // due as well, waits for the tick at 2 s.
    EXPECT_EQ(log.events, (QStringList{TICK, TICK, STARTING, TICK, ENDED}));
}

TEST(CountdownClock, StartOffsetZeroOrLessNeverAnnouncesStarting)
{
    for (qint64 startOffset : {0, -30}) {
        SimulatedRuntime rt;
        CountdownClock clock(rt, startOffset, 2);
        // Already true before start, so the clock counts to the end from its first tick: 2, 1, 0.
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
    // 600 - 1 = 599 s, still the time to the end; a count to the new start offset would show
    // 00:01:39.
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:09:59"));
    clock.updateEndOffset(60);
    rt.advance(1000);
    // The new end offset counts from the update: 60 - 1 = 59. Counted from construction it would
    // be 58.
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
    // Two ticks and the end; the later update must not set the clock going again.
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
    // Stop writes the text itself, so the new prefix shows at once instead of waiting for a tick,
    // and no tick is emitted for it.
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
    // The jump of 100 s and the second that passed both come off: 600 - 101 = 499 s, or 00:08:19.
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
    // Real time is recorded in the test results but not checked, so a slow machine cannot fail the
    // test.
    RecordProperty("wall_ms", static_cast<int>(wall.elapsed()));
    // The end is 7260 s away, and the tick inside start comes on top: 7260 + 1. Running on to
    // three hours shows that none follow.
    EXPECT_EQ(ticks, 7261);
    EXPECT_EQ(starting, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(clock.text(), QStringLiteral(" 00:00:00"));
}

TEST(CountdownClock, UnderJitteredTicksEverySecondShowsForASecondThroughUpdatesAndTheStart)
{
    // Each offset update comes at a moment that puts the new target's whole
    // seconds where the ticks fell before: without a new phase, ticks a few
    // milliseconds early or late would alternately show a second twice and skip one.
    constexpr int JITTER = 20;
    JitteredRuntime rt(JITTER);
    SimulatedRuntime& sim = rt.simulated();
    CountdownClock clock(rt, 30, 600);
    const qint64 begin = sim.clock().millisSinceStart();
    clock.start();
    ShowingLog log(clock, rt);
    QList<qint64> moves;
    const auto poll = [&](qint64 atMs, qint64 startOffset, qint64 endOffset) {
        sim.advance(begin + atMs - sim.clock().millisSinceStart());
        clock.updateStartOffset(startOffset);
        clock.updateEndOffset(endOffset);
        moves << sim.clock().millisSinceStart();
    };
    // At 20.5 s the start is 9.5 s away: the update says 10 s, half a second later.
    poll(20'500, 10, 580);
    // At 80 s the end is 520.5 s away; the update says 521.
    poll(80'000, -50, 521);
    sim.advance(begin + 120'000 - sim.clock().millisSinceStart());
    ASSERT_TRUE(clock.visitStarted());
    expectEverySecondShownForASecond(log.all, moves, JITTER);
    EXPECT_GE(log.all.size(), 118);
}

TEST(CountdownClock, TheCountToTheEndTakesItsOwnPhaseAtTheStart)
{
    // The end moved alone, half a second against the start: the ticks that
    // fell half-way between the start's seconds fall on the end's.
    constexpr int JITTER = 20;
    JitteredRuntime rt(JITTER);
    SimulatedRuntime& sim = rt.simulated();
    CountdownClock clock(rt, 10, 100);
    const qint64 begin = sim.clock().millisSinceStart();
    clock.start();
    ShowingLog log(clock, rt);
    sim.advance(4'500);
    clock.updateEndOffset(95); // 95.5 s away, now 95
    sim.advance(begin + 40'000 - sim.clock().millisSinceStart());
    ASSERT_TRUE(clock.visitStarted());
    // The last second of the start shows from 9.5 s until the end's first half-second.
    expectEverySecondShownForASecond(log.all, {begin + 9'750}, JITTER);
    EXPECT_GE(log.all.size(), 38);
}
