#pragma once

#include "platform/media/VideoFrame.h"

#include <QImage>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace kivora::media {

// Converts pictures between pixel formats and sizes with libswscale, keeping
// its context between calls of the same shape. One per thread.
class PixelConverter {
public:
    PixelConverter() = default;
    ~PixelConverter();
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;

    // Any planar or packed picture (planes and strides as libav lays them out)
    // to an I420 frame of the given size. Null when the conversion is refused.
    VideoFrame toI420(const std::uint8_t* const planes[4], const int strides[4], AVPixelFormat format,
                      int width, int height, int outWidth, int outHeight);
    // An I420 frame to a 32-bit RGB image of the same size.
    QImage toImage(const VideoFrame& frame);

private:
    SwsContext* context(int w, int h, AVPixelFormat from, int ow, int oh, AVPixelFormat to);

    SwsContext* _context = nullptr;
};

} // namespace kivora::media
