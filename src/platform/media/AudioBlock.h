// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

#include <vector>

namespace kivora::media {

// Speech runs at one rate everywhere in the media layer: 16 kHz mono, signed
// 16-bit samples, in frames of 20 ms (what wideband Speex codes at once).
inline constexpr int AUDIO_SAMPLE_RATE = 16000;
inline constexpr int AUDIO_FRAME_SAMPLES = 320;
inline constexpr int AUDIO_FRAME_MS = 20;

// A run of mono samples at AUDIO_SAMPLE_RATE and the media-clock time of its first sample.
struct AudioBlock {
    std::vector<qint16> samples;
    qint32 timestampMs = 0;
};

} // namespace kivora::media
