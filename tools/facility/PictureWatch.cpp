// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PictureWatch.h"

#include "platform/media/FrameStamp.h"

#include <utility>

namespace kivora::facility {

// Turns moments of shown pictures into stall and latency figures. Ended stalls are added up in
// pictureShown(), while stalls() and stallMs() add the one still running. This difference needs a
// first picture, which stalled() checks before asking for it.
qint32 PictureWatch::sinceLastPicture() const
{
    // A difference on the 32-bit clock survives its wrap.
    return qint32(quint32(_clock.millisSinceStart()) - quint32(*_lastPictureMs));
}

void PictureWatch::pictureShown(const media::VideoFrame& frame)
{
    // Must come before the new time is stored: pictures at 5000 and 6500 add one stall of 1500 ms,
    // a gap of exactly 1000 adds none.
    if (stalled()) {
        ++_endedStalls;
        _endedStallsMs += sinceLastPicture();
    }
    _lastPictureMs = _clock.millisSinceStart();
    ++_pictures;
    if (const auto stamp = media::FrameStampStripe::read(frame)) {
        if (_latencies.size() >= MAX_LATENCIES)
            _latencies.erase(_latencies.begin());
        _latencies.push_back(double(_clock.currentTimeMs() - stamp->captureWallMs));
    }
}

std::vector<double> PictureWatch::takeLatencies() { return std::exchange(_latencies, {}); }

bool PictureWatch::stalled() const { return _lastPictureMs && sinceLastPicture() > STALL_MS; }

quint64 PictureWatch::stalls() const { return _endedStalls + (stalled() ? 1 : 0); }

qint64 PictureWatch::stallMs() const { return _endedStallsMs + (stalled() ? sinceLastPicture() : 0); }

} // namespace kivora::facility
