// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

struct SwrContext;

namespace kivora::media {

// Converts device sound to and from the media layer's 16 kHz mono 16-bit
// samples with libswresample.
class Resampler {
public:
    enum class Direction { ToSpeech, FromSpeech };

    // Null (isValid false) when the device format cannot be converted.
    Resampler(const QAudioFormat& device, Direction direction);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool isValid() const { return _context != nullptr; }
    // Device bytes to speech samples.
    std::vector<qint16> toSpeech(const QByteArray& bytes);
    // Speech samples, as interleaved stereo (left, right) 16-bit pairs at 16
    // kHz, to device bytes.
    QByteArray fromStereoSpeech(const std::vector<qint16>& interleaved);

private:
    QAudioFormat _device;
    SwrContext* _context = nullptr;
};

} // namespace kivora::media
