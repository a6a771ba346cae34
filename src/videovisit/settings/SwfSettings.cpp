// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/settings/SwfSettings.h"

#include <cmath>

namespace kivora::videovisit {

namespace {

// Stores value in field when it is valid; a refused value leaves the field as it was.
template <typename T>
bool storeIf(bool valid, T& field, T value)
{
    if (!valid)
        return false;
    field = value;
    return true;
}

} // namespace

bool SwfSettings::setMicrophoneGain(double gain)
{
    // Checked before the cast: a gain out of int's range must not be converted.
    if (!(gain >= 0 && gain <= MAX_MICROPHONE_GAIN))
        return false;
    _microphoneGain = static_cast<int>(std::trunc(gain));
    return true;
}

bool SwfSettings::setAudioQuality(int quality) { return storeIf(isAudioQuality(quality), _audioQuality, quality); }

bool SwfSettings::setAudioQualityApplied(int quality)
{
    return storeIf(isAudioQuality(quality), _audioQualityApplied, quality);
}

bool SwfSettings::setResolutionIndex(int index) { return storeIf(isResolutionIndex(index), _resolutionIndex, index); }

bool SwfSettings::setResolutionIndexApplied(int index)
{
    return storeIf(isResolutionIndex(index), _resolutionIndexApplied, index);
}

bool SwfSettings::setMaxBandwidth(int bytesPerSecond)
{
    return storeIf(bytesPerSecond >= 0, _maxBandwidth, bytesPerSecond);
}

bool SwfSettings::setVideoQuality(int quality)
{
    return storeIf(quality >= 0 && quality <= MAX_VIDEO_QUALITY, _videoQuality, quality);
}

} // namespace kivora::videovisit
