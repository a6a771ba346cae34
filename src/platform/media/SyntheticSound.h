// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"

namespace kivora::media {

// The synthetic microphone's sound, sample by sample: a steady tone, a
// speech-like voice (a gliding voiced fundamental with formant-like harmonics,
// syllables about four times a second and pauses), or silence.
class SyntheticSound {
public:
    enum class Kind { Tone, Speech, Silence };

    explicit SyntheticSound(Kind kind, double toneHz = 440.0) : _kind(kind), _toneHz(toneHz) {}

    Kind kind() const { return _kind; }
    // The next count samples at AUDIO_SAMPLE_RATE.
    std::vector<qint16> next(int count);

private:
    double speechSample(double t);

    Kind _kind;
    double _toneHz;
    quint64 _position = 0;
    double _phase = 0.0;
};

} // namespace kivora::media
