// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/H264Encoder.h"

#include "platform/media/AvcFormat.h"
#include "platform/media/CodingThreads.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace kivora::media {

namespace {

// Turns I420 frames into length-prefixed H.264 through libx264, with the parameter sets kept apart
// as a decoder configuration record. configure must succeed before encode: it opens the encoder,
// or only adjusts the rate of an open one when size, frame rate and rate mode stay the same.
// encode then copies each frame into one reused buffer, decides whether to force a key frame, and
// collects the packets that are ready. The stored settings link the two, giving encode the
// expected size and the key frame interval.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

H264Encoder::H264Encoder() = default;

H264Encoder::~H264Encoder() { close(); }

void H264Encoder::close()
{
    _codec.release();
    _configuration.clear();
}

// Maps a higher quality to a lower CRF in a straight line: 1 gives 50, and each step takes off
// 32/99, about 0.32, until MAX_QUALITY caps it.
double H264Encoder::crfForQuality(int quality)
{
    if (quality <= 0)
        return DEFAULT_CRF;
    // 1 is the coarsest picture worth sending, 100 close to transparent; 85 is x264's own default.
    return 50.0 - (std::min(quality, VideoEncoding::MAX_QUALITY) - 1) * 32.0 / 99.0;
}

// Bandwidth decides first: without it the quality alone steers the rate. With both set, the
// quality steers and the bandwidth is a ceiling; with bandwidth alone, it is the target.
H264Encoder::RateMode H264Encoder::rateMode(const VideoEncoding& e)
{
    if (e.bandwidth <= 0)
        return RateMode::Constant;
    return e.quality > 0 ? RateMode::CappedConstant : RateMode::Average;
}

void H264Encoder::applyRate(const VideoEncoding& e)
{
    // The factor 8 turns bytes into bits: a bandwidth of 16000 becomes 128000 bits per second. The
    // product is taken in 64 bits so that a large bandwidth cannot overflow an int.
    const qint64 bits = qint64(e.bandwidth) * 8;
    switch (rateMode(e)) {
    case RateMode::Constant:
        _codec.context->bit_rate = 0;
        _codec.context->rc_max_rate = 0;
        _codec.context->rc_buffer_size = 0;
        av_opt_set_double(_codec.context->priv_data, "crf", crfForQuality(e.quality), 0);
        break;
    case RateMode::CappedConstant:
        _codec.context->bit_rate = 0;
        _codec.context->rc_max_rate = bits;
        _codec.context->rc_buffer_size = int(bits * VBV_SECONDS);
        av_opt_set_double(_codec.context->priv_data, "crf", crfForQuality(e.quality), 0);
        break;
    // No crf is set here, and none is left from another mode, because configure opens a new
    // context whenever the mode changes.
    case RateMode::Average:
        _codec.context->bit_rate = bits;
        _codec.context->rc_max_rate = bits;
        _codec.context->rc_buffer_size = int(bits * VBV_SECONDS);
        break;
    }
}

Expected<bool, QString> H264Encoder::configure(const H264Settings& settings)
{
    if (settings.width < 2 || settings.height < 2 || settings.fps <= 0.0)
        return unexpected(QStringLiteral("bad picture size or rate"));
    // A bandwidth going from 50000 to 80000 keeps the encoder, but one going to 0 changes the rate
    // mode and opens it again.
    const bool reopen = !_codec.context || settings.width != _settings.width || settings.height != _settings.height ||
                        settings.fps != _settings.fps || rateMode(settings.encoding) != rateMode(_settings.encoding);
    if (reopen)
        return open(settings);
    if (settings.encoding.bandwidth != _settings.encoding.bandwidth ||
        settings.encoding.quality != _settings.encoding.quality)
        applyRate(settings.encoding); // libx264 reconfigures itself at the next frame
    // Also brings in a new key frame interval, which encode reads for each frame without libx264
    // knowing of it.
    _settings = settings;
    return true;
}

// Settings and counters are stored only at the end. On a failure the context is gone, so the next
// configure with usable settings tries to open again.
Expected<bool, QString> H264Encoder::open(const H264Settings& settings)
{
    routeFfmpegLog();
    close();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return unexpected(QStringLiteral("libavcodec has no libx264 encoder"));
    if (!_codec.allocate(codec)) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _codec.context->width = settings.width;
    _codec.context->height = settings.height;
    _codec.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Millisecond ticks, so encode can pass ptsMs on unchanged.
    _codec.context->time_base = AVRational{1, 1000};
    _codec.context->framerate = av_d2q(settings.fps, 1000);
    // Slice threads (zerolatency) for the picture size; x264's own choice grows with the cores, not the picture.
    _codec.context->thread_count = codingThreads(settings.width, settings.height);
    // Puts the parameter sets into extradata, from which the configuration record is built below.
    _codec.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Without B-frames no picture waits for a later one, and coding order equals display order.
    _codec.context->max_b_frames = 0;
    av_opt_set(_codec.context->priv_data, "preset", PRESET, 0);
    av_opt_set(_codec.context->priv_data, "tune", TUNE, 0);
    av_opt_set(_codec.context->priv_data, "profile", PROFILE, 0);
    av_opt_set_int(_codec.context->priv_data, "forced-idr", 1, 0);
    // Key frames only when forced: no scene-cut or interval key frames of x264's own.
    av_opt_set(_codec.context->priv_data, "x264-params", "keyint=infinite:scenecut=0:log=0", 0);
    // Must come before avcodec_open2, which reads these values to set up the rate control.
    applyRate(settings.encoding);

    const int rc = avcodec_open2(_codec.context, codec, nullptr);
    if (rc < 0) {
        close();
        return unexpected(QStringLiteral("cannot open libx264: %1").arg(avError(rc)));
    }
    // av_frame_get_buffer sizes its planes from the format, width and height, so these come first.
    _codec.frame->format = AV_PIX_FMT_YUV420P;
    _codec.frame->width = settings.width;
    _codec.frame->height = settings.height;
    if (av_frame_get_buffer(_codec.frame, 0) < 0) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _configuration = avc::makeDecoderConfigurationRecord(avc::splitAnnexB(QByteArray::fromRawData(
        reinterpret_cast<const char*>(_codec.context->extradata), _codec.context->extradata_size)));
    if (_configuration.isEmpty()) {
        close();
        return unexpected(QStringLiteral("libx264 gave no parameter sets"));
    }
    _settings = settings;
    ++_openCount;
    _sinceKey = 0;
    return true;
}

Expected<std::vector<EncodedVideo>, QString> H264Encoder::encode(const VideoFrame& frame, qint64 ptsMs)
{
    if (!_codec.context)
        return unexpected(QStringLiteral("encoder not open"));
    if (frame.width() != _settings.width || frame.height() != _settings.height)
        return unexpected(QStringLiteral("frame of %1x%2 for an encoder of %3x%4")
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(_settings.width)
                              .arg(_settings.height));
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame
    // its own copy in that case, so the copy below cannot alter it.
    const int rc0 = av_frame_make_writable(_codec.frame);
    if (rc0 < 0)
        return unexpected(avError(rc0));
    // Rows are copied one at a time because libavcodec may pad its rows to a different stride.
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? frame.height() : frame.chromaHeight();
        const int bytes = frame.stride(p);
        for (int row = 0; row < rows; ++row)
            std::memcpy(_codec.frame->data[p] + row * _codec.frame->linesize[p], frame.plane(p) + row * bytes,
                        size_t(bytes));
    }
    _codec.frame->pts = ptsMs;
    // With an interval of 30, a key frame sets the count to 1 and 29 more pictures bring it to 30,
    // so the next one is forced: key frames are 30 pictures apart.
    const bool forceKey = _keyWanted || _sinceKey >= _settings.encoding.keyFrameInterval;
    _keyWanted = false;
    _codec.frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

    int rc = avcodec_send_frame(_codec.context, _codec.frame);
    if (rc < 0)
        return unexpected(QStringLiteral("encoding failed: %1").arg(avError(rc)));
    std::vector<EncodedVideo> out;
    while ((rc = avcodec_receive_packet(_codec.context, _codec.packet)) == 0) {
        EncodedVideo coded;
        coded.key = (_codec.packet->flags & AV_PKT_FLAG_KEY) != 0;
        coded.ptsMs = _codec.packet->pts;
        coded.dtsMs = _codec.packet->dts;
        coded.data = avc::toLengthPrefixed(
            avc::splitAnnexB(QByteArray(reinterpret_cast<const char*>(_codec.packet->data), _codec.packet->size)));
        av_packet_unref(_codec.packet);
        // Follows the packet's own flag and not forceKey, so a key frame that libx264 makes
        // unasked, such as the first, restarts the count too.
        _sinceKey = coded.key ? 1 : _sinceKey + 1;
        out.push_back(std::move(coded));
    }
    // EAGAIN is the normal end of the loop: the encoder wants another frame before it gives more.
    // The result may then be empty.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        return unexpected(QStringLiteral("encoding failed: %1").arg(avError(rc)));
    return out;
}

} // namespace kivora::media
