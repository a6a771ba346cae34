// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/PixelConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace kivora::media {

namespace {

// libswscale's vector code reads and writes past a line's last pixel, up to
// the line's stride and beyond a plane's end: lines it touches are aligned
// and padded as FFmpeg's own buffers are.
constexpr int LINE_ALIGNMENT = 64;
constexpr int TAIL_PADDING = 64;

// Has the signature QImage wants for its cleanup function; memory from av_malloc() must go back
// through av_free().
void freeImageBuffer(void* buffer) { av_free(buffer); }

} // namespace

PixelConverter::~PixelConverter()
{
    sws_freeContext(_context);
    av_frame_free(&_source);
    av_frame_free(&_scaled);
}

SwsContext* PixelConverter::context(int w, int h, AVPixelFormat from, int ow, int oh, AVPixelFormat to)
{
    // Returns the old context when the parameters match, otherwise frees it and makes a new one,
    // so an earlier pointer must not be kept. Null on failure.
    _context = sws_getCachedContext(_context, w, h, from, ow, oh, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    return _context;
}

AVFrame* PixelConverter::padded(AVFrame*& frame, AVPixelFormat format, int width, int height)
{
    // A frame of the same shape is reused; av_frame_make_writable() gives it buffers of its own if
    // something else still references them.
    if (frame && frame->format == format && frame->width == width && frame->height == height &&
        av_frame_make_writable(frame) >= 0)
        return frame;
    // Also sets frame to null, so a failed allocation below leaves nothing half-built for the next
    // call to reuse.
    av_frame_free(&frame);
    frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, LINE_ALIGNMENT) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    // The padding is read too, though what it holds never shows: it starts out defined.
    for (AVBufferRef* buffer : frame->buf)
        if (buffer)
            std::memset(buffer->data, 0, buffer->size);
    return frame;
}

VideoFrame PixelConverter::toI420(const std::uint8_t* const planes[4], const int strides[4], AVPixelFormat format,
                                  int width, int height, int outWidth, int outHeight)
{
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return {};
    VideoFrame out(outWidth, outHeight);
    if (format == AV_PIX_FMT_YUV420P && width == outWidth && height == outHeight) {
        // Nothing to convert: the planes are copied line by line, each as wide as the picture.
        for (int p = 0; p < 3; ++p) {
            const int lines = p == 0 ? outHeight : out.chromaHeight();
            av_image_copy_plane(out.plane(p), out.stride(p), planes[p], strides[p], out.stride(p), lines);
        }
        return out;
    }
    SwsContext* sws = context(width, height, format, outWidth, outHeight, AV_PIX_FMT_YUV420P);
    AVFrame* source = sws ? padded(_source, format, width, height) : nullptr;
    AVFrame* scaled = source ? padded(_scaled, AV_PIX_FMT_YUV420P, outWidth, outHeight) : nullptr;
    // A failure in any of the three steps above arrives here as null.
    if (!scaled)
        return {};
    av_image_copy(source->data, source->linesize, const_cast<const std::uint8_t**>(planes), strides, format, width,
                  height);
    // sws_scale() returns the number of lines written; anything but outHeight means the picture is
    // incomplete.
    if (sws_scale(sws, source->data, source->linesize, 0, height, scaled->data, scaled->linesize) != outHeight)
        return {};
    for (int p = 0; p < 3; ++p) {
        const int lines = p == 0 ? outHeight : out.chromaHeight();
        av_image_copy_plane(out.plane(p), out.stride(p), scaled->data[p], scaled->linesize[p], out.stride(p), lines);
    }
    return out;
}

QImage PixelConverter::toImage(const VideoFrame& frame)
{
    if (frame.isNull())
        return {};
    SwsContext* sws =
        context(frame.width(), frame.height(), AV_PIX_FMT_YUV420P, frame.width(), frame.height(), AV_PIX_FMT_BGRA);
    AVFrame* source = sws ? padded(_source, AV_PIX_FMT_YUV420P, frame.width(), frame.height()) : nullptr;
    if (!source)
        return {};
    for (int p = 0; p < 3; ++p) {
        const int lines = p == 0 ? frame.height() : frame.chromaHeight();
        av_image_copy_plane(source->data[p], source->linesize[p], frame.plane(p), frame.stride(p), frame.stride(p),
                            lines);
    }
    // The image's lines are padded too: libswscale writes straight into them.
    const qsizetype bytesPerLine =
        (qsizetype(frame.width()) * 4 + LINE_ALIGNMENT - 1) / LINE_ALIGNMENT * LINE_ALIGNMENT;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(size_t(bytesPerLine * frame.height() + TAIL_PADDING)));
    if (!buffer)
        return {};
    QImage image(buffer, frame.width(), frame.height(), bytesPerLine, QImage::Format_RGB32, freeImageBuffer, buffer);
    std::uint8_t* dst[4] = {buffer, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {int(bytesPerLine), 0, 0, 0};
    sws_scale(sws, source->data, source->linesize, 0, frame.height(), dst, dstStrides);
    return image;
}

} // namespace kivora::media
