// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

namespace kivora::runtime {
class Clock;
}

namespace kivora::util {

// Time-out arithmetic on the millisecond clock that survives its 32-bit wrap.
class TimeoutUtil {
public:
    // A start more than this far ahead of now means the clock wrapped since.
    static constexpr qint64 TIMER_ROLLOVER_THRESHOLD = 86'400'000;

    // Milliseconds left of timeout since start (a reading of the millisecond
    // clock); 0 or negative once the time-out is over.
    static qint32 getRemainingTimeout(const runtime::Clock& clock, double start, qint32 timeout);
    static qint32 getRemainingTimeout(qint32 now, double start, qint32 timeout);
};

} // namespace kivora::util
