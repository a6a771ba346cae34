#include "videovisit/settings/SwfSettings.h"

#include <cmath>

namespace kivora::videovisit {

bool SwfSettings::setMicrophoneGain(double gain)
{
    if (!(gain >= 0 && gain <= MAX_MICROPHONE_GAIN))
        return false;
    _microphoneGain = static_cast<int>(std::trunc(gain));
    return true;
}

bool SwfSettings::setAudioQuality(int quality)
{
    if (!isAudioQuality(quality))
        return false;
    _audioQuality = quality;
    return true;
}

bool SwfSettings::setAudioQualityApplied(int quality)
{
    if (!isAudioQuality(quality))
        return false;
    _audioQualityApplied = quality;
    return true;
}

bool SwfSettings::setResolutionIndex(int index)
{
    if (!isResolutionIndex(index))
        return false;
    _resolutionIndex = index;
    return true;
}

bool SwfSettings::setResolutionIndexApplied(int index)
{
    if (!isResolutionIndex(index))
        return false;
    _resolutionIndexApplied = index;
    return true;
}

bool SwfSettings::setMaxBandwidth(int bytesPerSecond)
{
    if (bytesPerSecond < 0)
        return false;
    _maxBandwidth = bytesPerSecond;
    return true;
}

bool SwfSettings::setVideoQuality(int quality)
{
    if (quality < 0 || quality > MAX_VIDEO_QUALITY)
        return false;
    _videoQuality = quality;
    return true;
}

} // namespace kivora::videovisit
