// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SyntheticSound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivora::media {

namespace {

// Computes samples one by one from a running position, so successive blocks join without a seam
// whatever their length. A tone follows directly from the time, while speech adds up harmonics of
// a gliding pitch whose phase is carried from sample to sample. That state makes the order of
// calls matter: each call to next() continues where the previous one ended.
constexpr double TONE_AMPLITUDE = 0.25; // -12 dBFS
constexpr double SPEECH_AMPLITUDE = 0.75; // peaks near -3 dBFS
constexpr double SYLLABLE_HZ = 4.0;
// Three vowel-like resonances, and how the voice moves between them.
constexpr double FORMANTS[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}};

} // namespace

std::vector<qint16> SyntheticSound::next(int count)
{
    // A negative count yields an empty block and leaves the position alone.
    std::vector<qint16> out(size_t(std::max(0, count)));
    for (qint16& sample : out) {
        const double t = double(_position++) / AUDIO_SAMPLE_RATE;
        double value = 0.0;
        switch (_kind) {
        case Kind::Tone:
            value = TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * _toneHz * t);
            break;
        case Kind::Speech:
            value = speechSample(t);
            break;
        case Kind::Silence:
            break;
        }
        // The harmonics can add up beyond full scale; clamping first keeps the conversion to 16
        // bits from wrapping. A value of 0.25 becomes 8192.
        sample = qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    }
    return out;
}

double SyntheticSound::speechSample(double t)
{
    // A phrase of 2.5 s of syllables followed by 0.7 s of pause.
    const double phrase = std::fmod(t, 3.2);
    // The phrase holds 2.5 * 4 = 10 whole syllables, so the pause begins where the envelope is
    // already zero and makes no click.
    if (phrase > 2.5)
        return 0.0;
    const double syllable = std::sin(std::numbers::pi * std::fmod(phrase * SYLLABLE_HZ, 1.0));
    const double envelope = syllable * syllable;
    const double f0 = 150.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    // The pitch changes all the time, so its phase is summed step by step; multiplying the current
    // pitch by t would make the wave jump.
    _phase += 2.0 * std::numbers::pi * f0 / AUDIO_SAMPLE_RATE;
    if (_phase > 2.0 * std::numbers::pi)
        _phase -= 2.0 * std::numbers::pi;
    // The vowel changes at syllable borders, where the envelope is zero: 1.1 s into a phrase is
    // syllable 4, which uses row 0 again.
    const auto& vowel = FORMANTS[int(phrase * SYLLABLE_HZ) % 4];
    double value = 0.0;
    for (int harmonic = 1; harmonic * f0 < 3800.0; ++harmonic) {
        const double hz = harmonic * f0;
        double weight = 0.0;
        for (double formant : vowel) {
            const double d = (hz - formant) / 120.0;
            // A harmonic on a resonance gets weight 1, one 120 Hz away about 0.37.
            weight += std::exp(-d * d);
        }
        value += (weight + 0.05) / harmonic * std::sin(harmonic * _phase);
    }
    return SPEECH_AMPLITUDE * envelope * value;
}

} // namespace kivora::media
