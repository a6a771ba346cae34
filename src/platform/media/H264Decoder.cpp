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
    _codec.release();
}

Expected<bool, QString> H264Decoder::configure(const QByteArray& decoderConfiguration)
{
    if (_codec.context && decoderConfiguration == _configuration)
        return true;
    const auto parsed = avc::parseDecoderConfigurationRecord(decoderConfiguration);
    if (!parsed)
        return unexpected(parsed.error());
    close();
    routeFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");

    if (!codec)
        return unexpected(QStringLiteral("libavcodec has no h264 decoder"));
    if (!_codec.allocate(codec)) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _codec.context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(size_t(decoderConfiguration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!_codec.context->extradata) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    std::memcpy(_codec.context->extradata, decoderConfiguration.constData(), size_t(decoderConfiguration.size()));
    _codec.context->extradata_size = int(decoderConfiguration.size());
    _codec.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    _codec.context->thread_type = FF_THREAD_SLICE;
    _codec.context->thread_count = 0;
    _codec.context->pkt_timebase = AVRational{1, 1000};
    const int rc = avcodec_open2(_codec.context, codec, nullptr);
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
    if (!_codec.context)
        return unexpected(QStringLiteral("no decoder configuration yet"));
    // The decoder reads the lengths itself; check them first, as the data comes from outside.
    const auto nalus = avc::splitLengthPrefixed(data, _lengthSize);
    if (!nalus)
        return unexpected(nalus.error());
    if (av_new_packet(_codec.packet, int(data.size())) < 0)
        return unexpected(QStringLiteral("out of memory"));
    std::memcpy(_codec.packet->data, data.constData(), size_t(data.size()));
    _codec.packet->pts = ptsMs;
    _codec.packet->dts = ptsMs;
    int rc = avcodec_send_packet(_codec.context, _codec.packet);
    av_packet_unref(_codec.packet);
    if (rc < 0 && rc != AVERROR(EAGAIN))
        return unexpected(QStringLiteral("undecodable picture"));
    std::vector<VideoFrame> out;
    while ((rc = avcodec_receive_frame(_codec.context, _codec.frame)) == 0) {
        VideoFrame picture = _converter.toI420(_codec.frame->data, _codec.frame->linesize, AVPixelFormat(_codec.frame->format),
                                               _codec.frame->width, _codec.frame->height, _codec.frame->width, _codec.frame->height);
        if (!picture.isNull()) {
            picture.timestampMs = qint32(_codec.frame->pts == AV_NOPTS_VALUE ? ptsMs : _codec.frame->pts);
            out.push_back(std::move(picture));
        }
        av_frame_unref(_codec.frame);
    }
    return out;
}

} // namespace kivora::media
