// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SpeechProcessor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace kivora::media {

// Cleans microphone frames of echo, applies the gain and decides whether each frame is worth
// sending. configure builds or tears down the Speex states and stores the settings that process
// then applies frame by frame. The echo step runs only while those states exist, and the silence
// gate carries its count of quiet time from one frame to the next.
SpeechProcessor::SpeechProcessor(std::shared_ptr<EchoReference> reference) : _reference(std::move(reference)) {}

SpeechProcessor::~SpeechProcessor() { closeEcho(); }

void SpeechProcessor::closeEcho()
{
    // The preprocessor holds a pointer to the echo state, so it goes first.
    if (_preprocess)
        speex_preprocess_state_destroy(_preprocess);
    if (_echo)
        speex_echo_state_destroy(_echo);
    _preprocess = nullptr;
    _echo = nullptr;
}

void SpeechProcessor::configure(const SpeechEncoding& encoding)
{
    const bool echoWanted = encoding.echoSuppression && _reference;
    // An existing canceller is kept when other settings change, so it does not have to learn the
    // echo path again.
    if (echoWanted && !_echo) {
        _echo = speex_echo_state_init(AUDIO_FRAME_SAMPLES, ECHO_TAIL_SAMPLES);
        int rate = AUDIO_SAMPLE_RATE;
        speex_echo_ctl(_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        _preprocess = speex_preprocess_state_init(AUDIO_FRAME_SAMPLES, AUDIO_SAMPLE_RATE);
        // With noise reduction and automatic gain off, the preprocessor is left with suppressing
        // residual echo.
        int off = 0;
        speex_preprocess_ctl(_preprocess, SPEEX_PREPROCESS_SET_DENOISE, &off);
        speex_preprocess_ctl(_preprocess, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(_preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, _echo);
        // What the speaker played before now is no echo of anything still to come.
        _reference->clear();
    } else if (!echoWanted) {
        closeEcho();
    }
    _encoding = encoding;
}

double SpeechProcessor::gainFactor(double gain)
{
    // Squaring gives finer steps at the quiet end: a gain of 25 gives 0.25.
    const double g = std::clamp(gain, 0.0, SpeechEncoding::MAX_GAIN) / SpeechEncoding::UNITY_GAIN;
    return g * g;
}

int SpeechProcessor::activityLevel(const std::vector<qint16>& samples)
{
    if (samples.empty())
        return 0;
    double energy = 0.0;
    for (qint16 s : samples)
        energy += double(s) * s;
    const double rms = std::sqrt(energy / double(samples.size())) / 32768.0;
    // Digital silence has no logarithm to round, so it leaves here.
    if (rms <= 0.0)
        return 0;
    const double db = 20.0 * std::log10(rms);
    // Maps -60 to 0 dB onto 0 to 100: an rms of 0.1 is -20 dB and gives 67.
    return std::clamp(int(std::lround((db + 60.0) * 100.0 / 60.0)), 0, 100);
}

SpeechProcessor::Result SpeechProcessor::process(const std::vector<qint16>& frame)
{
    Result result;
    result.samples = frame;
    // A short frame is padded with silence and a long one cut, because the canceller works on a
    // fixed frame size.
    result.samples.resize(size_t(AUDIO_FRAME_SAMPLES), 0);
    if (_echo) {
        const std::vector<qint16> played = _reference->read(size_t(AUDIO_FRAME_SAMPLES));
        std::vector<qint16> cleaned(static_cast<size_t>(AUDIO_FRAME_SAMPLES));
        speex_echo_cancellation(_echo, result.samples.data(), played.data(), cleaned.data());
        speex_preprocess_run(_preprocess, cleaned.data());
        result.samples = std::move(cleaned);
    }
    const double factor = gainFactor(_encoding.gain);
    if (factor != 1.0)
        for (qint16& s : result.samples)
            s = qint16(std::clamp(std::lround(s * factor), -32768L, 32767L));

    result.activity = activityLevel(result.samples);
    if (_encoding.silenceLevel == 0) {
        result.send = true;
    } else {
        // Judged after echo removal and gain. After a loud frame 24 quiet ones of 20 ms still
        // pass; the 25th reaches 500 ms and is held back. The count starts at 500, so the gate is
        // closed until the first loud frame.
        _quietMs = result.activity >= _encoding.silenceLevel ? 0 : _quietMs + AUDIO_FRAME_MS;
        result.send = _quietMs < SILENCE_HANGOVER_MS;
    }
    return result;
}

} // namespace kivora::media
