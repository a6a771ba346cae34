// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/TimeoutUtil.h"

#include "platform/runtime/Clock.h"
#include "util/NumberText.h"

namespace kivora::util {

// Works out what is left of a time-out; the clock overload takes one reading and passes it to the
// other, which does the arithmetic in double so that differences cannot overflow.
qint32 TimeoutUtil::getRemainingTimeout(const runtime::Clock& clock, double start, qint32 timeout)
{
    return getRemainingTimeout(clock.millisSinceStart(), start, timeout);
}

qint32 TimeoutUtil::getRemainingTimeout(qint32 now, double start, qint32 timeout)
{
    const double current = now;
    double elapsed = 0;
    // After a wrap now is far below start, so elapsed joins the stretch from start to the top with
    // that from the bottom to now.
    if (start - current > static_cast<double>(TIMER_ROLLOVER_THRESHOLD))
        elapsed = (2147483647.0 - start) + (current + 2147483648.0);
    else
        elapsed = current - start;
    return toInt32(static_cast<double>(timeout) - elapsed);
}

} // namespace kivora::util
