// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/SimulatedRuntime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using kivora::runtime::SimulatedRuntime;
using kivora::runtime::SimulatedTime;
using kivora::runtime::Timer;

namespace {

// Drives timers on simulated time, where advance() moves the clock and fires what falls due, so
// ticks can be checked to the millisecond without waiting. Recorder logs each tick with the
// clock's reading, and a completion under the same name with ":done" added. The last cases leave
// timers aside and check the clock that wraps at 32 bits, and Unwrapper, which turns such wrapping
// readings into 64-bit totals.
struct Recorder {
    std::vector<std::pair<QString, qint32>> events;
    // The handlers keep this and a reference to time, and the connections have no context object
    // to end them. The recorder must therefore not be moved after this call, and the timer must
    // not fire once the recorder or the time is gone.
    void watch(Timer& timer, const QString& name, const SimulatedTime& time)
    {
        QObject::connect(&timer, &Timer::tick,
                         [this, name, &time] { events.emplace_back(name, time.millisSinceStart()); });
        QObject::connect(&timer, &Timer::completed, [this, name, &time] {
            events.emplace_back(name + QStringLiteral(":done"), time.millisSinceStart());
        });
    }
};

} // namespace

TEST(SimulatedTimer, RepeatCountStopsAndCompletes)
{
    SimulatedRuntime rt;
    auto timer = rt.createTimer(500, 3);
    Recorder rec;
    rec.watch(*timer, QStringLiteral("t"), rt.time());
    const qint32 t0 = rt.clock().millisSinceStart();
    timer->start();
    rt.advance(10'000);
    // Ten seconds would hold twenty periods, but the timer stops after three ticks, which with the
    // completion makes four events. ASSERT guards the indexing below.
    ASSERT_EQ(rec.events.size(), 4u);
    EXPECT_EQ(rec.events[0], std::make_pair(QStringLiteral("t"), t0 + 500));
    EXPECT_EQ(rec.events[2], std::make_pair(QStringLiteral("t"), t0 + 1500));
    // The completion comes at the time of the third tick, and after it.
    EXPECT_EQ(rec.events[3], std::make_pair(QStringLiteral("t:done"), t0 + 1500));
    EXPECT_FALSE(timer->running());
    EXPECT_EQ(timer->currentCount(), 3);
}

TEST(SimulatedTimer, StopKeepsCountResetClearsItStartResumes)
{
    SimulatedRuntime rt;
    // A repeat count of 0 sets no limit.
    auto timer = rt.createTimer(1000, 0);
    timer->start();
    rt.advance(2500);
    EXPECT_EQ(timer->currentCount(), 2);
    timer->stop();
    rt.advance(5000);
    EXPECT_EQ(timer->currentCount(), 2);
    timer->start();
    rt.advance(1000);
    EXPECT_EQ(timer->currentCount(), 3);
    timer->reset();
    EXPECT_FALSE(timer->running());
    EXPECT_EQ(timer->currentCount(), 0);
    // A second start of a running timer changes nothing.
    timer->start();
    // If the second start() began the wait anew, the tick would be due at 1600 ms and the count
    // would still be 0 at 1000 ms.
    rt.advance(600);
    timer->start();
    rt.advance(400);
    EXPECT_EQ(timer->currentCount(), 1);
}

TEST(SimulatedTimer, DelayChangeWhileRunningStartsTheWaitAnewAndKeepsTheCount)
{
    SimulatedRuntime rt;
    auto timer = rt.createTimer(30'000, 0);
    timer->start();
    rt.advance(30'000);
    ASSERT_EQ(timer->currentCount(), 1);
    rt.advance(20'000);
    // The 20 s already waited are thrown away: the next tick comes 45 s after this call, not 25 s.
    timer->setDelay(45'000);
    rt.advance(44'999);
    EXPECT_EQ(timer->currentCount(), 1);
    rt.advance(1);
    EXPECT_EQ(timer->currentCount(), 2);
}

TEST(SimulatedTimer, FiresInDeadlineOrderTiesInArmingOrderAndDrainsPostedEventsBetween)
{
    SimulatedRuntime rt;
    auto a = rt.createTimer(300, 1);
    auto b = rt.createTimer(100, 1);
    auto c = rt.createTimer(300, 1);
    std::vector<QString> order;
    // Receiver of the queued call below; a queued call whose receiver has been destroyed is not
    // delivered.
    QObject context;
    QObject::connect(a.get(), &Timer::tick, [&] {
        order.push_back(QStringLiteral("a"));
        // A queued call made in a handler runs before the next timer fires.
        QMetaObject::invokeMethod(
            &context, [&] { order.push_back(QStringLiteral("posted")); }, Qt::QueuedConnection);
    });
    QObject::connect(b.get(), &Timer::tick, [&] { order.push_back(QStringLiteral("b")); });
    QObject::connect(c.get(), &Timer::tick, [&] { order.push_back(QStringLiteral("c")); });
    // b is due at 100 ms, while a and c are both due at 300 ms, where a goes first because it was
    // started first.
    a->start();
    b->start();
    c->start();
    rt.advance(1000);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("posted"),
                                           QStringLiteral("c")}));
}

TEST(SimulatedTimer, HandlerMayStopOrRestartItsOwnTimer)
{
    SimulatedRuntime rt;
    auto timer = rt.createTimer(100, 0);
    int ticks = 0;
    QObject::connect(timer.get(), &Timer::tick, [&] {
        ++ticks;
        // The reset inside the second tick puts the count back to 0, so ticks three and four make
        // it 1 and 2. That is why the test ends with four ticks but a count of 2.
        if (ticks == 2) {
            timer->reset();
            timer->start();
        }
        if (ticks == 4)
            timer->stop();
    });
    timer->start();
    rt.advance(10'000);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(timer->currentCount(), 2);
}

TEST(SimulatedTimer, DestroyedTimerNeverFires)
{
    SimulatedRuntime rt;
    auto timer = rt.createTimer(100, 0);
    auto other = rt.createTimer(100, 0);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer.get(), &Timer::tick, [ticks] { ++*ticks; });
    timer->start();
    other->start();
    // Destroyed while armed, with a second timer due at the same moments; that one must still tick
    // all ten times.
    timer.reset();
    rt.advance(1000);
    EXPECT_EQ(*ticks, 0);
    EXPECT_EQ(other->currentCount(), 10);
}

TEST(SimulatedTime, MillisecondClockWrapsFromMaxToMin)
{
    SimulatedRuntime rt(2147483647LL - 3000);
    EXPECT_EQ(rt.clock().millisSinceStart(), 2147483647 - 3000);
    const qint64 wall = rt.clock().currentTimeMs();
    rt.advance(3000);
    EXPECT_EQ(rt.clock().millisSinceStart(), 2147483647);
    rt.advance(1);
    // Written as a subtraction because 2147483648 does not fit an int. The wall clock checked next
    // does not wrap and has moved on by 3001 ms.
    EXPECT_EQ(rt.clock().millisSinceStart(), -2147483647 - 1);
    EXPECT_EQ(rt.clock().currentTimeMs(), wall + 3001);
}

TEST(Unwrapper, ExtendsWrappingCountsAcrossTheWrapAndSmallStepsBack)
{
    using kivora::runtime::Unwrapper;
    struct Case {
        const char* name;
        // The total given to the first reading; without a value the first reading is its own
        // total.
        std::optional<qint64> first;
        std::vector<quint32> readings;
        std::vector<qint64> totals;
    };
    const Case cases[] = {
        {"a timestamp taken as it stands, across the 32-bit wrap",
         std::nullopt,
         {0xFFFFFFF0u, 0xFFFFFFFFu, 0x00000010u, 0x00000005u},
         {0xFFFFFFF0LL, 0xFFFFFFFFLL, 0x100000010LL, 0x100000005LL}},
        {"the signed clock from its maximum to its minimum",
         1'000'000,
         {quint32(2147483647), quint32(-2147483647 - 1), quint32(-2147483647 + 99)},
         {1'000'000, 1'000'001, 1'000'101}},
        {"counted from zero, a step back of a reordered message", 0, {500, 540, 520, 600}, {0, 40, 20, 100}},
    };
    for (const Case& c : cases) {
        Unwrapper u(c.first);
        // A reading counts by its signed 32-bit distance from the one before: 0x00000010 is 17
        // past 0xFFFFFFFF, giving 0x100000010, and 0x00000005 is then 11 back, not almost a full
        // turn ahead.
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_EQ(u.extend(c.readings[i]), c.totals[i]) << c.name << " #" << i;
        u.reset();
        EXPECT_EQ(u.extend(7), c.first.value_or(7)) << c.name << ": a first reading again after reset";
    }
}

TEST(SimulatedTime, ClocksStartAwayFromZeroWithALocalDate)
{
    SimulatedRuntime rt;
    EXPECT_NE(rt.clock().millisSinceStart(), 0);
    const QDateTime local = rt.clock().localDateTime();
    EXPECT_EQ(local.date(), QDate(2026, 3, 14));
    EXPECT_EQ(local.time(), QTime(9, 5, 3, 7));
    // The local date and the epoch reading must name the same instant.
    EXPECT_EQ(local.toMSecsSinceEpoch(), rt.clock().currentTimeMs());
}
