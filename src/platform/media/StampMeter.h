// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/PlayPipeline.h"
#include "platform/runtime/Clock.h"

#include <QObject>

#include <optional>
#include <vector>

namespace kivora::media {

// Follows the pictures a play pipeline shows. For those that carry the
// synthetic camera's stamp it keeps the glass-to-glass latency (shown time
// minus capture time, both on this machine's wall clock) and counts the gaps
// in their sequence numbers.
class StampMeter : public QObject {
    Q_OBJECT
public:
    // Latencies kept beyond this are not recorded (about nine hours at 30 fps).
    static constexpr size_t MAX_SAMPLES = 1'000'000;

    struct Summary {
        quint64 shown = 0;
        quint64 stamped = 0;
        quint64 sequenceGaps = 0; // stamped numbers skipped between shown pictures
        // Milliseconds; present once a stamped picture was shown.
        std::optional<double> p50;
        std::optional<double> p95;
        std::optional<double> max;
    };

    // The clock and the pipeline are observed and must outlive the meter.
    StampMeter(const runtime::Clock& clock, PlayPipeline& pipeline, QObject* parent = nullptr);

    Summary summary() const;
    // The q-quantile (0 to 1) of values by the nearest rank; values need not be sorted.
    static double quantile(std::vector<double> values, double q);

private:
    void onFrame(const VideoFrame& frame);

    const runtime::Clock& _clock;
    std::vector<double> _latencies;
    std::optional<quint32> _lastSequence;
    quint64 _shown = 0;
    quint64 _stamped = 0;
    quint64 _gaps = 0;
};

} // namespace kivora::media
