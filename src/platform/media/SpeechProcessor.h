// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/EchoReference.h"
#include "platform/media/Microphone.h"

#include <memory>
#include <vector>

extern "C" {
struct SpeexEchoState_;
struct SpeexPreprocessState_;
}

namespace kivora::media {

// What the microphone's sound goes through before coding, 20 ms at a time:
// echo suppression (speexdsp's echo canceller fed with what the speaker
// played, then its residual-echo suppressor), the gain, and the silence gate
// that holds back frames below the silence level. One thread at a time.
class SpeechProcessor {
public:
    // How long the gate stays open after the last frame above the silence level.
    static constexpr int SILENCE_HANGOVER_MS = 500;
    // Length of echo the canceller models.
    static constexpr int ECHO_TAIL_SAMPLES = 4096;

    explicit SpeechProcessor(std::shared_ptr<EchoReference> reference);
    ~SpeechProcessor();
    SpeechProcessor(const SpeechProcessor&) = delete;
    SpeechProcessor& operator=(const SpeechProcessor&) = delete;

    void configure(const SpeechEncoding& encoding);

    struct Result {
        std::vector<qint16> samples;
        int activity = 0; // 0-100
        bool send = true;
    };
    // Exactly AUDIO_FRAME_SAMPLES samples.
    Result process(const std::vector<qint16>& frame);

    // The factor a gain of 0-100 multiplies by: 0 silent, 50 unity, 100 four times (+12 dB).
    static double gainFactor(double gain);
    // Loudness 0-100 on a scale of decibels: -60 dBFS and below is 0, full scale 100.
    static int activityLevel(const std::vector<qint16>& samples);

private:
    void closeEcho();

    std::shared_ptr<EchoReference> _reference;
    SpeechEncoding _encoding;
    SpeexEchoState_* _echo = nullptr;
    SpeexPreprocessState_* _preprocess = nullptr;
    int _quietMs = SILENCE_HANGOVER_MS;
};

} // namespace kivora::media
