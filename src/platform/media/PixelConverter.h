// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/VideoFrame.h"

#include <QImage>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace kivora::media {

// Converts pictures between pixel formats and sizes with libswscale, keeping
// its context and its padded working frames between calls of the same shape.
// What it is given is copied into a padded frame first, and what it gives is
// copied out of one, so pictures of any width convert without libswscale
// reading or writing past them. One per thread.
class PixelConverter {
public:
    PixelConverter() = default;
    ~PixelConverter();
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;

    // Any planar or packed picture (planes and strides as libav lays them out)
    // to an I420 frame of the given size. Null when the conversion is refused.
    VideoFrame toI420(const std::uint8_t* const planes[4], const int strides[4], AVPixelFormat format, int width,
                      int height, int outWidth, int outHeight);
    // An I420 frame to a 32-bit RGB image of the same size.
    QImage toImage(const VideoFrame& frame);

private:
    SwsContext* context(int w, int h, AVPixelFormat from, int ow, int oh, AVPixelFormat to);
    // A writable frame of this shape with aligned, padded lines, kept in frame.
    static AVFrame* padded(AVFrame*& frame, AVPixelFormat format, int width, int height);

    SwsContext* _context = nullptr;
    AVFrame* _source = nullptr;
    AVFrame* _scaled = nullptr;
};

} // namespace kivora::media
