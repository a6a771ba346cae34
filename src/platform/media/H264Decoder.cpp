// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/H264Decoder.h"

#include "platform/media/AvcFormat.h"
#include "platform/media/CodingThreads.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace kivora::media {

namespace {

void freeContext(AVCodecContext* context) { avcodec_free_context(&context); }

bool isParameterSet(const QByteArray& nalu)
{
    const int type = nalu.isEmpty() ? 0 : nalu.at(0) & 0x1f;
    return type == avc::NAL_SPS || type == avc::NAL_PPS;
}

} // namespace

H264Decoder::H264Decoder(qint64 maxPixels) : _maxPixels(maxPixels) {}

H264Decoder::~H264Decoder() { close(); }

void H264Decoder::close()
{
    _codec.release();
    _threads = 0;
}

Expected<bool, QString> H264Decoder::configure(const QByteArray& decoderConfiguration)
{
    if (_codec.context && decoderConfiguration == _configuration)
        return true;
    const auto parsed = avc::parseDecoderConfigurationRecord(decoderConfiguration);
    if (!parsed)
        return unexpected(parsed.error());
    _configuration = decoderConfiguration;
    _lengthSize = parsed->lengthSize;
    // The size sits in the record's SPS, which libavcodec's parser reads only
    // along with a picture: the first picture gives it.
    _sizeKnown = false;
    _sizeParser.reset();
    if (_codec.context) {
        // The decoder opens afresh for the next picture, with the threads its
        // size calls for; until then nothing could tell it from a decoder
        // opened now. An open decoder does take new parameter sets (as packet
        // side data or as a record in place of a picture), but it does not
        // say whether it could use them, and where it could not it decodes on
        // with the old ones.
        _reopen = true;
        return true;
    }
    return open(1);
}

Expected<bool, QString> H264Decoder::open(int threads)
{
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
        static_cast<std::uint8_t*>(av_mallocz(size_t(_configuration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!_codec.context->extradata) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    std::memcpy(_codec.context->extradata, _configuration.constData(), size_t(_configuration.size()));
    _codec.context->extradata_size = int(_configuration.size());
    _codec.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    _codec.context->thread_type = FF_THREAD_SLICE;
    _codec.context->thread_count = threads;
    _codec.context->pkt_timebase = AVRational{1, 1000};
    // Checked where a picture's buffer is taken, so parameter sets inside
    // pictures are held to it too.
    _codec.context->max_pixels = _maxPixels;
    ++_openCount;
    const int rc = avcodec_open2(_codec.context, codec, nullptr);
    if (rc < 0) {
        close();
        return unexpected(QStringLiteral("cannot open the h264 decoder"));
    }
    _threads = threads;
    _reopen = false;
    return true;
}

std::optional<QString> H264Decoder::sizeRefusal(int width, int height) const
{
    if (qint64(width) * height <= _maxPixels)
        return std::nullopt;
    return QStringLiteral("a picture of %1x%2 is larger than the %3 pixels the decoder takes")
        .arg(width)
        .arg(height)
        .arg(_maxPixels);
}

std::optional<QSize> H264Decoder::pictureSize(const QByteArray& picture, const QList<QByteArray>& nalus)
{
    // One parser serves the pictures of a configuration until one gives the
    // size. The parser keeps the parameter sets a picture brings; it starts
    // again after such a picture, so that each picture is read with the
    // record's parameter sets and its own alone.
    if (!_sizeParser) {
        auto made = std::make_unique<SizeParser>(SizeParser{{av_parser_init(AV_CODEC_ID_H264), av_parser_close},
                                                            {avcodec_alloc_context3(nullptr), freeContext}});
        if (!made->parser || !made->context)
            return std::nullopt;
        AVCodecContext* context = made->context.get();
        context->extradata =
            static_cast<std::uint8_t*>(av_mallocz(size_t(_configuration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata)
            return std::nullopt;
        std::memcpy(context->extradata, _configuration.constData(), size_t(_configuration.size()));
        context->extradata_size = int(_configuration.size());
        made->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        _sizeParser = std::move(made);
    }
    AVCodecParserContext* parser = _sizeParser->parser.get();
    std::vector<std::uint8_t> padded(size_t(picture.size()) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), picture.constData(), size_t(picture.size()));
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, _sizeParser->context.get(), &out, &outSize, padded.data(), int(picture.size()),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    std::optional<QSize> size;
    if (parser->width > 0 && parser->height > 0)
        size = QSize(parser->width, parser->height);
    if (size || std::any_of(nalus.begin(), nalus.end(), isParameterSet))
        _sizeParser.reset();
    return size;
}

Expected<std::vector<VideoFrame>, QString> H264Decoder::decode(const QByteArray& data, qint64 ptsMs)
{
    if (!_codec.context)
        return unexpected(QStringLiteral("no decoder configuration yet"));
    // The decoder reads the lengths itself; check them first, as the data comes from outside.
    const auto nalus = avc::splitLengthPrefixed(data, _lengthSize);
    if (!nalus)
        return unexpected(nalus.error());
    // Until a picture is out, the decoder may still open again with the
    // threads its size calls for.
    int threads = _reopen ? 1 : _threads;
    if (!_sizeKnown)
        if (const auto size = pictureSize(data, *nalus)) {
            if (const auto refused = sizeRefusal(size->width(), size->height()))
                return unexpected(*refused);
            _sizeKnown = true;
            threads = codingThreads(size->width(), size->height());
        }
    if (_reopen || threads != _threads)
        if (const auto opened = open(threads); !opened)
            return unexpected(opened.error());
    if (av_new_packet(_codec.packet, int(data.size())) < 0)
        return unexpected(QStringLiteral("out of memory"));
    std::memcpy(_codec.packet->data, data.constData(), size_t(data.size()));
    _codec.packet->pts = ptsMs;
    _codec.packet->dts = ptsMs;
    int rc = avcodec_send_packet(_codec.context, _codec.packet);
    av_packet_unref(_codec.packet);
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
        if (const auto refused = sizeRefusal(_codec.context->width, _codec.context->height))
            return unexpected(*refused);
        return unexpected(QStringLiteral("undecodable picture"));
    }
    std::vector<VideoFrame> out;
    while ((rc = avcodec_receive_frame(_codec.context, _codec.frame)) == 0) {
        VideoFrame picture =
            _converter.toI420(_codec.frame->data, _codec.frame->linesize, AVPixelFormat(_codec.frame->format),
                              _codec.frame->width, _codec.frame->height, _codec.frame->width, _codec.frame->height);
        if (!_sizeKnown) {
            _sizeKnown = true;
            _sizeParser.reset();
        }
        if (!picture.isNull()) {
            picture.timestampMs = qint32(_codec.frame->pts == AV_NOPTS_VALUE ? ptsMs : _codec.frame->pts);
            out.push_back(std::move(picture));
        }
        av_frame_unref(_codec.frame);
    }
    return out;
}

} // namespace kivora::media
