#include "platform/media/H264Decoder.h"

#include "platform/media/AvcFormat.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace kivora::media {

H264Decoder::H264Decoder() = default;

H264Decoder::~H264Decoder() { close(); }

void H264Decoder::close()
{
    avcodec_free_context(&_context);
    av_frame_free(&_frame);
    av_packet_free(&_packet);
}

Expected<bool, QString> H264Decoder::configure(const QByteArray& decoderConfiguration)
{
    if (_context && decoderConfiguration == _configuration)
        return true;
    const auto parsed = avc::parseDecoderConfigurationRecord(decoderConfiguration);
    if (!parsed)
        return unexpected(parsed.error());
    close();
    routeFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");

    if (!codec)
        return unexpected(QStringLiteral("libavcodec has no h264 decoder"));
    _context = avcodec_alloc_context3(codec);
    _frame = av_frame_alloc();
    _packet = av_packet_alloc();
    if (!_context || !_frame || !_packet) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(size_t(decoderConfiguration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!_context->extradata) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    std::memcpy(_context->extradata, decoderConfiguration.constData(), size_t(decoderConfiguration.size()));
    _context->extradata_size = int(decoderConfiguration.size());
    _context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    _context->thread_type = FF_THREAD_SLICE;
    _context->thread_count = 0;
    _context->pkt_timebase = AVRational{1, 1000};
    const int rc = avcodec_open2(_context, codec, nullptr);
    if (rc < 0) {
        close();
        return unexpected(QStringLiteral("cannot open the h264 decoder"));
    }
    _configuration = decoderConfiguration;
    _lengthSize = parsed->lengthSize;
    return true;
}

Expected<std::vector<VideoFrame>, QString> H264Decoder::decode(const QByteArray& data, qint64 ptsMs)
{
    if (!_context)
        return unexpected(QStringLiteral("no decoder configuration yet"));
    // The decoder reads the lengths itself; check them first, as the data comes from outside.
    const auto nalus = avc::splitLengthPrefixed(data, _lengthSize);
    if (!nalus)
        return unexpected(nalus.error());
    if (av_new_packet(_packet, int(data.size())) < 0)
        return unexpected(QStringLiteral("out of memory"));
    std::memcpy(_packet->data, data.constData(), size_t(data.size()));
    _packet->pts = ptsMs;
    _packet->dts = ptsMs;
    int rc = avcodec_send_packet(_context, _packet);
    av_packet_unref(_packet);
    if (rc < 0 && rc != AVERROR(EAGAIN))
        return unexpected(QStringLiteral("undecodable picture"));
    std::vector<VideoFrame> out;
    while ((rc = avcodec_receive_frame(_context, _frame)) == 0) {
        VideoFrame picture = _converter.toI420(_frame->data, _frame->linesize, AVPixelFormat(_frame->format),
                                               _frame->width, _frame->height, _frame->width, _frame->height);
        if (!picture.isNull()) {
            picture.timestampMs = qint32(_frame->pts == AV_NOPTS_VALUE ? ptsMs : _frame->pts);
            out.push_back(std::move(picture));
        }
        av_frame_unref(_frame);
    }
    return out;
}

} // namespace kivora::media
