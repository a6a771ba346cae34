// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

#include <optional>

namespace kivora::log {

// Bounds the log lines that carry text from outside the client, a minute at
// a time: past LINES_PER_WINDOW lines or BYTES_PER_WINDOW bytes of such text
// in one window, further lines are left out and counted, and the count is
// handed out once when the window has ended. A window opens with the first
// such line after the one before ended.
class OutsideTextBudget {
public:
    static constexpr qint64 WINDOW_MS = 60'000;
    // A visit's statuses, commands and replies come to a few lines a minute.
    static constexpr qint64 LINES_PER_WINDOW = 120;
    static constexpr qint64 BYTES_PER_WINDOW = 64 * 1024;

    struct LeftOut {
        qint64 lines = 0;
        qint64 bytes = 0; // of outside text
        qint64 windowStartMs = 0;
    };

    // Whether a line carrying bytes of outside text at nowMs may be written;
    // one that may not is counted. nowMs never goes back, and takeLeftOut
    // comes first at each nowMs, so each count covers one window.
    bool admit(qint64 nowMs, qint64 bytes);
    // What a window that has ended by nowMs left out, once; nothing when it
    // left out nothing or has not ended.
    std::optional<LeftOut> takeLeftOut(qint64 nowMs);

private:
    bool open(qint64 nowMs) const { return _windowStartMs && nowMs - *_windowStartMs < WINDOW_MS; }

    std::optional<qint64> _windowStartMs;
    qint64 _lines = 0;
    qint64 _bytes = 0;
    LeftOut _leftOut;
};

} // namespace kivora::log
