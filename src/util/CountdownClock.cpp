// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/CountdownClock.h"

#include "platform/runtime/Runtime.h"

namespace kivora::util {

CountdownClock::CountdownClock(runtime::Runtime& runtime, qint64 startOffset, qint64 endOffset, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _started(startOffset <= 0),
      _startTime(now() + startOffset * MS_PER_SECOND),
      _endTime(now() + endOffset * MS_PER_SECOND),
      _timer(runtime.createTimer(TICK_INTERVAL, 0))
{}

// Defined here because the header only forward-declares Timer, and unique_ptr needs the complete
// type to delete it.
CountdownClock::~CountdownClock() = default;

qint64 CountdownClock::now() const { return _runtime.clock().currentTimeMs(); }

bool CountdownClock::running() const { return _timer->running(); }

void CountdownClock::start()
{
    if (!_tickConnection)
        _tickConnection = connect(_timer.get(), &runtime::Timer::tick, this, &CountdownClock::tick);
    tick();
    // The first tick may have ended the visit.
    if (!_tickConnection)
        return;
    rephase();
    _timer->start();
}

void CountdownClock::stop()
{
    // _started is kept, so a later start() goes on in the same phase.
    _timer->reset();
    disconnect(_tickConnection);
    _tickConnection = {};
    _text = format(_prefix, 0);
    _startTime = now();
    _endTime = now();
}

void CountdownClock::updateStartOffset(qint64 seconds)
{
    _startTime = now() + seconds * MS_PER_SECOND;
    rephase();
}

void CountdownClock::updateEndOffset(qint64 seconds)
{
    _endTime = now() + seconds * MS_PER_SECOND;
    rephase();
}

void CountdownClock::rephase(qint64 shortestWait)
{
    // The wait until the remaining time is a whole number of seconds and a half;
    // a stopped timer only keeps it for a start that never comes.
    const qint64 halfSecond = MS_PER_SECOND / 2;
    qint64 wait = (target() - now() - halfSecond) % MS_PER_SECOND;
    if (wait < 0)
        wait += MS_PER_SECOND;
    while (wait < shortestWait)
        wait += MS_PER_SECOND;
    _timer->setDelay(static_cast<int>(wait));
}

void CountdownClock::tick()
{
    // A tick that ends a phasing wait goes back to the steady interval.
    if (_timer->delay() != TICK_INTERVAL)
        _timer->setDelay(TICK_INTERVAL);
    const qint64 difference = target() - now();
    // Rounded down: floor, also for the negative side, which then becomes 0.
    qint64 remaining = difference >= 0 ? difference / MS_PER_SECOND : 0;
    _text = format(_prefix, remaining);
    Q_EMIT timerTick();
    if (remaining != 0)
        return;
    if (_started) {
        Q_EMIT visitEnded();
        _timer->reset();
        disconnect(_tickConnection);
        _tickConnection = {};
    } else {
        Q_EMIT visitStarting();
        _started = true;
        // The last second of the start shows for at least its last half.
        rephase(MS_PER_SECOND / 2);
    }
}

QString CountdownClock::format(const QString& prefix, qint64 remainingSeconds)
{
    const auto twoDigits = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const qint64 hours = remainingSeconds / 3600;
    const qint64 minutes = (remainingSeconds / 60) % 60;
    const qint64 seconds = remainingSeconds % 60;
    return prefix + QLatin1Char(' ') + twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds);
}

} // namespace kivora::util
