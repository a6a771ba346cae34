#include "platform/media/PixelConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kivora::media {

PixelConverter::~PixelConverter() { sws_freeContext(_context); }

SwsContext* PixelConverter::context(int w, int h, AVPixelFormat from, int ow, int oh, AVPixelFormat to)
{
    _context = sws_getCachedContext(_context, w, h, from, ow, oh, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    return _context;
}

VideoFrame PixelConverter::toI420(const std::uint8_t* const planes[4], const int strides[4], AVPixelFormat format,
                                  int width, int height, int outWidth, int outHeight)
{
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return {};
    SwsContext* sws = context(width, height, format, outWidth, outHeight, AV_PIX_FMT_YUV420P);
    if (!sws)
        return {};
    VideoFrame out(outWidth, outHeight);
    std::uint8_t* dst[4] = {out.plane(0), out.plane(1), out.plane(2), nullptr};
    const int dstStrides[4] = {out.stride(0), out.stride(1), out.stride(2), 0};
    if (sws_scale(sws, planes, strides, 0, height, dst, dstStrides) != outHeight)
        return {};
    return out;
}

QImage PixelConverter::toImage(const VideoFrame& frame)
{
    if (frame.isNull())
        return {};
    SwsContext* sws =
        context(frame.width(), frame.height(), AV_PIX_FMT_YUV420P, frame.width(), frame.height(), AV_PIX_FMT_BGRA);
    if (!sws)
        return {};
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    const std::uint8_t* src[4] = {frame.plane(0), frame.plane(1), frame.plane(2), nullptr};
    const int srcStrides[4] = {frame.stride(0), frame.stride(1), frame.stride(2), 0};
    std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, srcStrides, 0, frame.height(), dst, dstStrides);
    return image;
}

} // namespace kivora::media
