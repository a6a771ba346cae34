// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/StampMeter.h"

#include "platform/media/FrameStamp.h"

#include <algorithm>
#include <cmath>

namespace kivora::media {

// Measures how late stamped pictures are shown and how many are missing from their sequence. Each
// frame the pipeline reports goes through onFrame, which updates the counters and the latency
// list; summary turns these into percentiles on request.
StampMeter::StampMeter(const runtime::Clock& clock, PlayPipeline& pipeline, QObject* parent)
    : QObject(parent), _clock(clock)
{
    connect(&pipeline, &PlayPipeline::frameReady, this, &StampMeter::onFrame);
}

void StampMeter::onFrame(const VideoFrame& frame)
{
    ++_shown;
    const auto stamp = FrameStampStripe::read(frame);
    if (!stamp)
        return;
    ++_stamped;
    // Going from 10 to 13 adds 2. A repeated or lower number adds nothing but becomes the new
    // base.
    if (_lastSequence && stamp->sequence > *_lastSequence + 1)
        _gaps += stamp->sequence - *_lastSequence - 1;
    _lastSequence = stamp->sequence;
    // The list keeps the first MAX_SAMPLES latencies; the counters go on after that.
    if (_latencies.size() < MAX_SAMPLES)
        _latencies.push_back(double(_clock.currentTimeMs() - stamp->captureWallMs));
}

double StampMeter::quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for 5 values and q = 0.5, 2.5 rounds up to 3, the third
    // smallest.
    const double rank = std::ceil(std::clamp(q, 0.0, 1.0) * double(values.size()));
    const size_t index = rank < 1 ? 0 : size_t(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

StampMeter::Summary StampMeter::summary() const
{
    Summary s;
    s.shown = _shown;
    s.stamped = _stamped;
    s.sequenceGaps = _gaps;
    if (!_latencies.empty()) {
        s.p50 = quantile(_latencies, 0.5);
        s.p95 = quantile(_latencies, 0.95);
        s.max = *std::max_element(_latencies.begin(), _latencies.end());
    }
    return s;
}

} // namespace kivora::media
