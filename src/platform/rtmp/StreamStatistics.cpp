// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/StreamStatistics.h"

#include <algorithm>

namespace kivora::rtmp {

// Keeps timed records of video messages and of the player's reports, and works the rates out of
// them only when asked. Sent, dropped and received messages become samples here, where expired
// ones leave at the front. The readers are const and remove nothing, so they check each entry's
// time again, which keeps them right after media has stopped. Timestamps go separately through
// track, whose offsets give delay and play time; restartPlay clears those but keeps the samples.
void StreamStatistics::add(Sample s)
{
    while (!_video.empty() && _video.front().atMs <= s.atMs - WINDOW_MS)
        _video.pop_front();
    _video.push_back(s);
}

void StreamStatistics::videoSent(qint64 nowMs, qsizetype bytes) { add({nowMs, bytes, false}); }

void StreamStatistics::videoDropped(qint64 nowMs) { add({nowMs, 0, true}); }

void StreamStatistics::track(qint64 nowMs, std::uint32_t timestamp)
{
    // Small reorderings of audio against video step back a little.
    const qint64 position = _timestamps.extend(timestamp);
    // Keeping the furthest position stops play time from running backwards when a timestamp does.
    _lastRelativeTs = std::max<std::int64_t>(_lastRelativeTs, position);
    const qint64 offset = nowMs - position;
    // The smallest offset is the baseline for delay: position 0 at 10000 and position 1000 at
    // 11200 give offsets 10000 and 10200, so the delay is 0.2 s.
    if (!_minOffset || offset < *_minOffset)
        _minOffset = offset;
    _lastOffset = offset;
}

void StreamStatistics::mediaTimestamp(qint64 nowMs, std::uint32_t timestamp) { track(nowMs, timestamp); }

void StreamStatistics::videoReceived(qint64 nowMs, qsizetype bytes, std::uint32_t timestamp, bool keyFrame)
{
    track(nowMs, timestamp);
    if (keyFrame)
        _sawKeyFrame = true;
    add({nowMs, bytes, !_sawKeyFrame});
}

void StreamStatistics::pictureDecoded(qint64 nowMs, Picture outcome)
{
    _playerReports = true;
    while (!_played.empty() && _played.front().atMs <= nowMs - WINDOW_MS)
        _played.pop_front();
    _played.push_back({nowMs, outcome});
}

void StreamStatistics::restartPlay()
{
    // The next timestamp then maps to 0, the start value given to _timestamps.
    _timestamps.reset();
    _lastRelativeTs = 0;
    _minOffset.reset();
    _lastOffset = 0;
    _sawKeyFrame = false;
}

double StreamStatistics::videoBytesPerSecond(qint64 nowMs) const
{
    qint64 bytes = 0;
    for (const Sample& s : _video)
        if (s.atMs > nowMs - WINDOW_MS && !s.lost)
            bytes += s.bytes;
    return static_cast<double>(bytes) * 1000.0 / WINDOW_MS;
}

double StreamStatistics::videoLossRate(qint64 nowMs) const
{
    int lost = 0;
    int total = 0;
    for (const Sample& s : _video)
        if (s.atMs > nowMs - WINDOW_MS) {
            ++total;
            lost += s.lost ? 1 : 0;
        }
    // Only the lost count grows, because the picture's message is already in total: ten messages,
    // two undecodable, and one late picture give 0.3.
    for (const Played& p : _played)
        if (p.atMs > nowMs - WINDOW_MS && p.outcome != Picture::Shown)
            ++lost;
    // Pictures are judged a little after their messages arrived, so the two
    // windows can disagree by a few at the edges.
    return total == 0 ? 0.0 : std::min(1.0, static_cast<double>(lost) / total);
}

double StreamStatistics::videoFramesPerSecond(qint64 nowMs) const
{
    int frames = 0;
    if (_playerReports) {
        for (const Played& p : _played)
            if (p.atMs > nowMs - WINDOW_MS && p.outcome != Picture::Dropped)
                ++frames;
        return frames * 1000.0 / WINDOW_MS;
    }
    for (const Sample& s : _video)
        if (s.atMs > nowMs - WINDOW_MS && !s.lost)
            ++frames;
    return frames * 1000.0 / WINDOW_MS;
}

double StreamStatistics::playLiveDelay() const
{
    if (!_minOffset)
        return 0;
    return static_cast<double>(_lastOffset - *_minOffset) / 1000.0;
}

double StreamStatistics::playTime() const { return static_cast<double>(_lastRelativeTs) / 1000.0; }

} // namespace kivora::rtmp
