// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SpeexCodec.h"

#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace kivora::media {

namespace {} // namespace

// Codes and decodes 16 kHz mono speech through libavcodec, one class for each direction. The
// encoder has to be configured before it takes frames, and a change of quality replaces its codec
// context. The decoder opens itself on the first acceptable packet. Each reuses one context, frame
// and packet across calls, so the steps that send, receive and unreference must stay in order.
// Failures come back as error values.
SpeexEncoder::SpeexEncoder() = default;
SpeexEncoder::~SpeexEncoder() { close(); }

void SpeexEncoder::close()
{
    // Resetting the quality along with the codec makes a later configure with the same value open
    // the encoder anew.
    _codec.release();
    _quality = -1;
}

Expected<bool, QString> SpeexEncoder::configure(int quality)
{
    if (quality < 0 || quality > 10)
        return unexpected(QStringLiteral("Speex quality %1 outside 0-10").arg(quality));
    // The same quality again keeps the open encoder and its coding state.
    if (_codec.context && quality == _quality)
        return true;
    close();
    routeFfmpegLog();
    const AVCodec* codec = avcodec_find_encoder_by_name("libspeex");

    if (!codec)
        return unexpected(QStringLiteral("libavcodec has no libspeex encoder"));
    if (!_codec.allocate(codec)) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _codec.context->sample_rate = AUDIO_SAMPLE_RATE;
    _codec.context->sample_fmt = AV_SAMPLE_FMT_S16;
    _codec.context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    _codec.context->time_base = AVRational{1, AUDIO_SAMPLE_RATE};
    // Private options are read when the codec opens, so they have to be set before avcodec_open2.
    av_opt_set_int(_codec.context->priv_data, "cbr_quality", quality, 0);
    av_opt_set_int(_codec.context->priv_data, "frames_per_packet", 1, 0);
    const int rc = avcodec_open2(_codec.context, codec, nullptr);
    // The encoder sets frame_size while opening. Any other size would not fit the frames that
    // encode accepts.
    if (rc < 0 || _codec.context->frame_size != AUDIO_FRAME_SAMPLES) {
        close();
        return unexpected(QStringLiteral("cannot open libspeex"));
    }
    _codec.frame->format = AV_SAMPLE_FMT_S16;
    _codec.frame->nb_samples = AUDIO_FRAME_SAMPLES;
    _codec.frame->sample_rate = AUDIO_SAMPLE_RATE;
    _codec.frame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    if (av_frame_get_buffer(_codec.frame, 0) < 0) {
        close();
        return unexpected(QStringLiteral("out of memory"));
    }
    _quality = quality;
    return true;
}

Expected<QByteArray, QString> SpeexEncoder::encode(const std::vector<qint16>& samples)
{
    if (!_codec.context)
        return unexpected(QStringLiteral("encoder not open"));
    if (samples.size() != size_t(AUDIO_FRAME_SAMPLES))
        return unexpected(QStringLiteral("a Speex frame is %1 samples").arg(AUDIO_FRAME_SAMPLES));
    // The encoder may still hold a reference to the buffer from the last call; writing into it
    // directly would change sound it has yet to code.
    if (av_frame_make_writable(_codec.frame) < 0)
        return unexpected(QStringLiteral("out of memory"));
    std::memcpy(_codec.frame->data[0], samples.data(), samples.size() * sizeof(qint16));
    // Counted in samples, matching the time base of one over the sample rate: 0, 320, 640. The
    // count runs on when a new quality reopens the encoder.
    _codec.frame->pts = _pts;
    _pts += AUDIO_FRAME_SAMPLES;
    int rc = avcodec_send_frame(_codec.context, _codec.frame);
    if (rc < 0)
        return unexpected(QStringLiteral("Speex encoding failed"));
    QByteArray out;
    // One frame in need not give a packet out, so an empty result is no error.
    while ((rc = avcodec_receive_packet(_codec.context, _codec.packet)) == 0) {
        out.append(reinterpret_cast<const char*>(_codec.packet->data), _codec.packet->size);
        av_packet_unref(_codec.packet);
    }
    return out;
}

SpeexDecoder::SpeexDecoder() = default;

SpeexDecoder::~SpeexDecoder() { _codec.release(); }

Expected<bool, QString> SpeexDecoder::open()
{
    routeFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder_by_name("libspeex");
    if (!codec)
        codec = avcodec_find_decoder_by_name("speex");
    if (!codec)
        return unexpected(QStringLiteral("libavcodec has no Speex decoder"));
    if (!_codec.allocate(codec))
        return unexpected(QStringLiteral("out of memory"));
    _codec.context->sample_rate = AUDIO_SAMPLE_RATE;
    _codec.context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    if (avcodec_open2(_codec.context, codec, nullptr) < 0) {
        _codec.release();
        return unexpected(QStringLiteral("cannot open the Speex decoder"));
    }
    return true;
}

Expected<std::vector<qint16>, QString> SpeexDecoder::decode(const QByteArray& packet)
{
    // Checked before the decoder is opened or any memory is allocated.
    if (packet.isEmpty() || packet.size() > MAX_PACKET_BYTES)
        return unexpected(QStringLiteral("Speex packet of %1 bytes").arg(packet.size()));
    if (!_codec.context) {
        const auto opened = open();
        if (!opened)
            return unexpected(opened.error());
    }
    // av_new_packet adds the padding that libavcodec's decoders need behind the data, which a
    // plain pointer into the QByteArray would not promise.
    if (av_new_packet(_codec.packet, int(packet.size())) < 0)
        return unexpected(QStringLiteral("out of memory"));
    std::memcpy(_codec.packet->data, packet.constData(), size_t(packet.size()));
    std::vector<qint16> out;
    // Takes every frame the decoder holds, keeping at most MAX_DECODED_SAMPLES.
    const auto drain = [&] {
        int received;
        while ((received = avcodec_receive_frame(_codec.context, _codec.frame)) == 0) {
            // Once out is full, room is 0 but frames are still received, so that the decoder is
            // emptied. With 15900 samples kept, a frame of 320 adds 100.
            const auto room =
                std::min<qsizetype>(_codec.frame->nb_samples, MAX_DECODED_SAMPLES - qsizetype(out.size()));
            if (_codec.frame->format == AV_SAMPLE_FMT_S16) {
                const qint16* s = reinterpret_cast<const qint16*>(_codec.frame->data[0]);
                // Samples from an earlier packet land in out first, so the sound stays in stream
                // order.
                out.insert(out.end(), s, s + room);
            } else if (_codec.frame->format == AV_SAMPLE_FMT_FLT || _codec.frame->format == AV_SAMPLE_FMT_FLTP) {
                // The sound is mono, so planar and interleaved floats look the same in the first
                // plane.
                const float* f = reinterpret_cast<const float*>(_codec.frame->data[0]);
                for (qsizetype i = 0; i < room; ++i)
                    out.push_back(qint16(std::clamp(f[i], -1.0f, 1.0f) * 32767.0f));
            }
            av_frame_unref(_codec.frame);
        }
        // AVERROR(EAGAIN) means the decoder wants more input; the last check relies on telling
        // that from a real error.
        return received;
    };
    int rc = avcodec_send_packet(_codec.context, _codec.packet);
    if (rc == AVERROR(EAGAIN)) {
        // Frames of an earlier packet are still waiting: take them, then the packet.
        drain();
        rc = avcodec_send_packet(_codec.context, _codec.packet);
    }
    if (rc < 0) {
        // What waits from an earlier packet cannot be decoded, or this packet
        // cannot: drop what waits and try the packet once more on its own.
        avcodec_flush_buffers(_codec.context);
        rc = avcodec_send_packet(_codec.context, _codec.packet);
    }
    // Released only after the last try, because each send needs the same data.
    av_packet_unref(_codec.packet);
    if (rc < 0) {
        avcodec_flush_buffers(_codec.context);
        return unexpected(QStringLiteral("undecodable Speex packet"));
    }
    if (drain() != AVERROR(EAGAIN)) {
        // A frame of the packet was corrupt: drop the rest of it, so that the
        // next packet starts afresh.
        avcodec_flush_buffers(_codec.context);
        // Sound decoded before the corrupt frame is still returned; only a packet that gave none
        // is an error.
        if (out.empty())
            return unexpected(QStringLiteral("undecodable Speex packet"));
    }
    return out;
}

} // namespace kivora::media
