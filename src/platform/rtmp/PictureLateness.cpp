// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/PictureLateness.h"

#include <algorithm>
#include <cmath>

namespace kivora::rtmp {

// Judges each decoded picture by how far its delay lies above the least delay of the recent
// window. judge feeds that window and the lateness history on each call and asks thresholdMs for
// the limit; its verdict may move _lastShownStreamMs, which later calls compare with. Calls need a
// localMs that does not go back, since old entries leave from the front.
qint64 PictureLateness::thresholdMs(qint64 localMs) const
{
    _scratch.clear();
    for (const auto& [at, lateness] : _lateness)
        if (at > localMs - JITTER_WINDOW_MS && at <= localMs - RECENT_MS)
            _scratch.push_back(lateness);
    qint64 jitter = 0;
    if (!_scratch.empty()) {
        // The lower quantile: with few pictures the highest does not count alone.
        const auto rank = static_cast<std::size_t>(std::floor(JITTER_QUANTILE * double(_scratch.size() - 1)));
        std::nth_element(_scratch.begin(), _scratch.begin() + std::ptrdiff_t(rank), _scratch.end());
        // Of 20 samples rank is floor(0.95 * 19) = 18, the second highest.
        jitter = _scratch[rank];
    }
    return std::clamp<qint64>(std::llround(JITTER_MARGIN * double(jitter)), MIN_THRESHOLD_MS, MAX_THRESHOLD_MS);
}

PictureLateness::Verdict PictureLateness::judge(qint64 localMs, qint64 streamMs, bool newerReady)
{
    if (streamMs + RESTART_STEP_MS < _lastShownStreamMs) {
        _delays.clear();
        _lateness.clear();
        _lastShownStreamMs = std::numeric_limits<qint64>::min();
    }
    const qint64 delay = localMs - streamMs;
    while (!_delays.empty() && _delays.front().first < localMs - PACE_WINDOW_MS)
        _delays.pop_front();
    // Keep the window's minima only: an entry behind a smaller, later one can never be the least.
    while (!_delays.empty() && _delays.back().second >= delay)
        _delays.pop_back();
    // Delays 50, 40, 70 leave 40 and 70, so the last picture's lateness is 30.
    _delays.emplace_back(localMs, delay);
    const qint64 lateness = delay - _delays.front().second;

    const qint64 threshold = thresholdMs(localMs);
    while (!_lateness.empty() && _lateness.front().first <= localMs - JITTER_WINDOW_MS)
        _lateness.pop_front();
    // Stored before the verdict, so skipped and superseded pictures count towards later thresholds
    // too.
    _lateness.emplace_back(localMs, lateness);

    if (streamMs < _lastShownStreamMs)
        return Verdict::Superseded;
    if (lateness <= threshold) {
        _lastShownStreamMs = streamMs;
        return Verdict::OnTime;
    }
    // A skipped picture leaves _lastShownStreamMs alone, as it is not shown.
    if (newerReady)
        return Verdict::Skipped;
    _lastShownStreamMs = streamMs;
    return Verdict::Late;
}

} // namespace kivora::rtmp
