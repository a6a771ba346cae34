// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/LipSync.h"

#include <algorithm>

namespace kivora::media {

// Estimates how far sound runs ahead of picture and turns that into a hold on the sound output.
// Each call of pictureShown queues one picture's delay, and each timer tick runs check, which
// averages those delays, compares them with the sound's position and adjusts the hold. Both sides
// read the same extended clock, so their delays can be subtracted.
LipSync::LipSync(runtime::Runtime& runtime, SoundOutput& output, QObject* parent)
    : QObject(parent), _runtime(runtime), _output(output), _timer(runtime.createTimer(CHECK_INTERVAL_MS, 0))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &LipSync::check);
    _timer->start();
}

LipSync::~LipSync() = default;

qint64 LipSync::now() { return _clock.extend(quint32(_runtime.clock().millisSinceStart())); }

void LipSync::pictureShown(const VideoFrame& frame)
{
    const qint64 shown = now();
    _pictureDelays.emplace_back(shown, shown - _pictureTime.extend(quint32(frame.timestampMs)));
}

void LipSync::check()
{
    const qint64 at = now();
    while (!_pictureDelays.empty() && _pictureDelays.front().first < at - PICTURE_WINDOW_MS)
        _pictureDelays.pop_front();
    const std::optional<qint64> playing = _output.playingStreamMs();
    // With either side missing there is nothing to compare: the offset is cleared, but the hold
    // stays as it was.
    if (_pictureDelays.empty() || !playing) {
        _offset.reset();
        return;
    }
    qint64 sum = 0;
    for (const auto& [shown, delay] : _pictureDelays)
        sum += delay;
    const qint64 pictureDelay = sum / qint64(_pictureDelays.size());
    // A mean picture delay of 200 and sound at stream time 4900 when the clock reads 5000 give 200
    // - 100 = 100, so a hold of 0 grows by 100.
    const qint64 offset64 = pictureDelay - (at - *playing);
    if (offset64 > TIMELINE_APART_MS || offset64 < -TIMELINE_APART_MS) {
        _offset.reset();
        return;
    }
    const int offset = int(offset64);
    _offset = offset;
    // Offsets from 0 to SOUND_AHEAD_MS leave the hold alone. A hold of 80 drops to 50 at offset
    // -30, and to 0 at -200.
    int hold = _holdMs;
    if (offset > SOUND_AHEAD_MS)
        hold += offset;
    else if (offset < 0)
        hold -= std::min(hold, -offset);
    hold = std::clamp(hold, 0, SoundPlayout::MAX_HOLD_MS);
    if (hold != _holdMs) {
        _holdMs = hold;
        _output.setHoldMs(hold);
    }
}

} // namespace kivora::media
