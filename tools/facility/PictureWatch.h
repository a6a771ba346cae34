// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/VideoFrame.h"
#include "platform/runtime/Clock.h"

#include <optional>
#include <vector>

namespace kivora::facility {

// Follows the pictures a player shows: the glass-to-glass latency of each
// one that carries the synthetic camera's stamp (shown minus captured, both
// on this machine's wall clock), and stalls: a gap of more than STALL_MS
// between pictures. Nothing counts before the first picture.
class PictureWatch {
public:
    static constexpr qint32 STALL_MS = 1000;
    // Latencies kept until taken; beyond this the oldest go.
    static constexpr std::size_t MAX_LATENCIES = 10'000;

    // The clock is observed and must outlive the watch.
    explicit PictureWatch(const runtime::Clock& clock) : _clock(clock) {}

    void pictureShown(const media::VideoFrame& frame);

    // Latencies in ms of the stamped pictures shown since the last take.
    std::vector<double> takeLatencies();
    quint64 pictures() const { return _pictures; }
    // Stalls begun since the first picture, the one under way included.
    quint64 stalls() const;
    // Milliseconds spent in them.
    qint64 stallMs() const;
    bool stalled() const;

private:
    qint32 sinceLastPicture() const;

    const runtime::Clock& _clock;
    std::vector<double> _latencies;
    std::optional<qint32> _lastPictureMs;
    quint64 _pictures = 0;
    quint64 _endedStalls = 0;
    qint64 _endedStallsMs = 0;
};

} // namespace kivora::facility
