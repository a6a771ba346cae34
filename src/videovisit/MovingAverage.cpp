// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/MovingAverage.h"

#include <algorithm>
#include <limits>

namespace kivora::videovisit {

// Keeps the last values in a ring buffer that is allocated once at its full size, and computes the
// mean afresh on each request.
MovingAverage::MovingAverage(qint32 historyLength)
    : _historyLength(historyLength > 0 ? historyLength : DEFAULT_SAMPLE_SIZE),
      _history(static_cast<std::size_t>(_historyLength), 0.0)
{}

void MovingAverage::push(double value)
{
    // With size 3, the fourth value lands in slot 0, over the oldest.
    _history[_count % static_cast<quint32>(_historyLength)] = value;
    ++_count;
}

double MovingAverage::average() const
{
    // Until the window is full, only the slots already written count, not the initial zeros.
    const quint32 n = std::min(static_cast<quint32>(_historyLength), _count);
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (quint32 i = 0; i < n; ++i)
        sum += _history[i];
    return sum / n;
}

} // namespace kivora::videovisit
