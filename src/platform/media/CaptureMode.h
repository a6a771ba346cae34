// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QList>

#include <optional>

namespace kivora::media {

// One format a camera offers: a size and the frame rates it can run at.
struct CaptureFormat {
    int width = 0;
    int height = 0;
    double minFps = 0.0;
    double maxFps = 0.0;
    friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

// A size and rate, asked for or delivered.
struct CaptureMode {
    int width = 0;
    int height = 0;
    double fps = 0.0;
    friend bool operator==(const CaptureMode&, const CaptureMode&) = default;
};

// The choice of a capture format for a request, favouring the frame rate over
// the exact size.
struct CaptureModeChoice {
    CaptureFormat format;
    CaptureMode delivered;
};

// Among the formats that can run at the requested rate, the one closest in
// size (area first, then the shape); when none can, those with the highest
// rate. Delivers the format's own size at the requested rate held within the
// format's range. Empty when no format is offered or the request has no
// positive size and rate.
std::optional<CaptureModeChoice> chooseCaptureMode(const QList<CaptureFormat>& offered, const CaptureMode& request);

} // namespace kivora::media
