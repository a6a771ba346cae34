// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/OutsideTextBudget.h"

namespace kivora::log {

// Counts the lines and bytes of the current window and moves whatever exceeds either limit into a
// separate tally, which takeLeftOut hands out and clears once the window has ended.
bool OutsideTextBudget::admit(qint64 nowMs, qint64 bytes)
{
    if (!open(nowMs)) {
        _windowStartMs = nowMs;
        _lines = 0;
        _bytes = 0;
    }
    // A refused line adds nothing to _bytes: after 65,000 bytes a line of 1,000 is refused, yet
    // one of 500 still passes.
    if (_lines < LINES_PER_WINDOW && _bytes + bytes <= BYTES_PER_WINDOW) {
        ++_lines;
        _bytes += bytes;
        return true;
    }
    if (_leftOut.lines == 0)
        _leftOut.windowStartMs = *_windowStartMs;
    ++_leftOut.lines;
    _leftOut.bytes += bytes;
    return false;
}

std::optional<OutsideTextBudget::LeftOut> OutsideTextBudget::takeLeftOut(qint64 nowMs)
{
    if (_leftOut.lines == 0 || open(nowMs))
        return std::nullopt;
    const LeftOut leftOut = _leftOut;
    _leftOut = {};
    return leftOut;
}

} // namespace kivora::log
