// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/Timer.h"

#include <algorithm>

namespace kivora::runtime {

namespace {
// A delay below one millisecond would make simulated time spin in place.
int clampDelay(int ms) { return std::max(ms, 1); }
} // namespace

Timer::Timer(int delayMs, int repeatCount, QObject* parent)
    : QObject(parent), _delay(clampDelay(delayMs)), _repeatCount(std::max(repeatCount, 0))
{}

Timer::~Timer() = default;

void Timer::setDelay(int ms)
{
    _delay = clampDelay(ms);
    if (_running) {
        disarm();
        arm(_delay);
    }
}

void Timer::setRepeatCount(int count)
{
    _repeatCount = std::max(count, 0);
    // Lowering the count from 5 to 2 after three ticks stops the timer here, without completed():
    // only fire() emits that.
    if (_running && _repeatCount > 0 && _currentCount >= _repeatCount)
        stop();
}

void Timer::start()
{
    if (_running)
        return;
    _running = true;
    arm(_delay);
}

void Timer::stop()
{
    if (!_running)
        return;
    _running = false;
    disarm();
}

void Timer::reset()
{
    stop();
    _currentCount = 0;
}

void Timer::fire()
{
    if (!_running)
        return;
    ++_currentCount;
    // Decided before tick(), whose handlers may change the counts. With a repeat count of 3, the
    // third call stops the timer first, so its handlers see running() false and may start it
    // again. The count stays at 3, so unless reset() is called the next wake-up is again a last
    // one.
    const bool last = _repeatCount > 0 && _currentCount >= _repeatCount;
    if (last)
        stop();
    Q_EMIT tick();
    if (last)
        Q_EMIT completed();
}

} // namespace kivora::runtime
