// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/VideoFrame.h"

#include <QString>

namespace kivora::media {

// What a synthetic frame carries in its stripe: its sequence number and its
// wall-clock capture time.
struct FrameStamp {
    quint32 sequence = 0;
    qint64 captureWallMs = 0; // 48 bits are kept: enough until the year 10889
    friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

// A machine-readable stripe across the top of a frame: 96 big blocks (32 per
// row, 3 rows) of black or white luma holding the sequence (32 bits), the
// capture time (48 bits) and a CRC-16 of both. Blocks are width/32 pixels
// square, so the stripe survives H.264 at low bit rates and any scaling that
// keeps the proportions; it is read back by thresholding block averages.
class FrameStampStripe {
public:
    static constexpr int COLUMNS = 32;
    static constexpr int ROWS = 3;
    static constexpr int BITS = COLUMNS * ROWS;
    // Smallest frame that can carry a stripe.
    static constexpr int MIN_WIDTH = 64;

    // Height in pixels of the stripe on a frame of this width and height.
    static int stripeHeight(int width, int height);

    // Writes the stripe; frames narrower than MIN_WIDTH or too low are left as they are.
    static void write(VideoFrame& frame, const FrameStamp& stamp);
    // Reads the stripe back; an error when the frame carries none or it is damaged.
    static Expected<FrameStamp, QString> read(const VideoFrame& frame);
};

} // namespace kivora::media
