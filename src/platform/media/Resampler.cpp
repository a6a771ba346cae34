// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/Resampler.h"

#include "platform/media/AudioBlock.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kivora::media {

namespace {

// Converts audio between a device's format and 16-bit speech samples through one libswresample
// context per object. The constructor fixes the direction and leaves the context null when the
// format has no match or the setup fails; both conversion methods then return nothing. The context
// carries filter state from call to call, so consecutive buffers of one stream must go through the
// same object in order.
AVSampleFormat avFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

} // namespace

Resampler::Resampler(const QAudioFormat& device, Direction direction) : _device(device)
{
    const AVSampleFormat format = avFormat(device.sampleFormat());
    if (format == AV_SAMPLE_FMT_NONE || device.channelCount() < 1 || device.sampleRate() <= 0)
        return;
    AVChannelLayout deviceLayout;
    // Only the channel count is known, so the library's usual layout for it is assumed, such as
    // left and right for two.
    av_channel_layout_default(&deviceLayout, device.channelCount());
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int rc = 0;
    // The library takes the output description before the input, so the device's side changes
    // place with the direction.
    if (direction == Direction::ToSpeech)
        rc = swr_alloc_set_opts2(&_context, &mono, AV_SAMPLE_FMT_S16, AUDIO_SAMPLE_RATE, &deviceLayout, format,
                                 device.sampleRate(), 0, nullptr);
    else
        rc = swr_alloc_set_opts2(&_context, &deviceLayout, format, device.sampleRate(), &stereo, AV_SAMPLE_FMT_S16,
                                 AUDIO_SAMPLE_RATE, 0, nullptr);
    // The context holds its own copy of the layout.
    av_channel_layout_uninit(&deviceLayout);
    // A failed allocation skips the init. swr_free also nulls the pointer, which is what isValid()
    // tests.
    if (rc < 0 || swr_init(_context) < 0)
        swr_free(&_context);
}

Resampler::~Resampler() { swr_free(&_context); }

std::vector<qint16> Resampler::toSpeech(const QByteArray& bytes)
{
    if (!_context)
        return {};
    const int frameBytes = _device.bytesPerFrame();
    // Counts whole frames: 10 bytes of 4-byte frames give 2.
    const int inSamples = frameBytes > 0 ? int(bytes.size() / frameBytes) : 0;
    // The estimate is an upper bound that includes samples the resampler still holds, so the
    // buffer is cut to the real count afterwards.
    std::vector<qint16> out(size_t(swr_get_out_samples(_context, inSamples)) + 32);
    // The formats from avFormat() are interleaved, so one plane pointer serves any channel count.
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(bytes.constData())};
    std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const int n = swr_convert(_context, dst, int(out.size()), in, inSamples);
    // A negative result is an error and becomes an empty block.
    out.resize(size_t(std::max(0, n)));
    return out;
}

QByteArray Resampler::fromStereoSpeech(const std::vector<qint16>& interleaved)
{
    if (!_context)
        return {};
    // Two values, left and right, make one sample for the library.
    const int inSamples = int(interleaved.size() / 2);
    const int outSamples = swr_get_out_samples(_context, inSamples) + 32;
    QByteArray out(qsizetype(outSamples) * _device.bytesPerFrame(), Qt::Uninitialized);
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(interleaved.data())};
    std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const int n = swr_convert(_context, dst, outSamples, in, inSamples);
    out.resize(qsizetype(std::max(0, n)) * _device.bytesPerFrame());
    return out;
}

} // namespace kivora::media
