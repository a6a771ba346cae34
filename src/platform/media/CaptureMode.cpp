// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/CaptureMode.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kivora::media {

namespace {

// Formats are compared by how far their area is from the request's, then by
// how far their width and height are, then larger first.
auto sizeDistance(const CaptureFormat& f, const CaptureMode& r)
{
    // Multiplying as double keeps large requested sizes from overflowing int.
    const double area = std::fabs(double(f.width) * f.height - double(r.width) * r.height);
    const int sides = std::abs(f.width - r.width) + std::abs(f.height - r.height);
    // The area is negated so that the larger format compares as smaller and wins a tie.
    return std::make_tuple(area, sides, -(f.width * f.height));
}

} // namespace

std::optional<CaptureModeChoice> chooseCaptureMode(const QList<CaptureFormat>& offered, const CaptureMode& request)
{
    if (offered.isEmpty() || request.width <= 0 || request.height <= 0 || request.fps <= 0.0)
        return std::nullopt;

    QList<CaptureFormat> candidates;
    for (const CaptureFormat& f : offered)
        if (f.maxFps >= request.fps)
            candidates.append(f);
    if (candidates.isEmpty()) {
        double best = 0.0;
        for (const CaptureFormat& f : offered)
            best = std::max(best, f.maxFps);
        for (const CaptureFormat& f : offered)
            if (f.maxFps == best)
                candidates.append(f);
    }

    const CaptureFormat chosen =
        *std::min_element(candidates.cbegin(), candidates.cend(), [&](const CaptureFormat& a, const CaptureFormat& b) {
            return sizeDistance(a, request) < sizeDistance(b, request);
        });
    const double fps = std::clamp(request.fps, std::min(chosen.minFps, chosen.maxFps), chosen.maxFps);
    return CaptureModeChoice{chosen, {chosen.width, chosen.height, fps}};
}

} // namespace kivora::media
