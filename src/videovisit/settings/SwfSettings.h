// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/settings/CallSettings.h"

#include <QLatin1String>
#include <QSize>

#include <array>
#include <optional>

namespace kivora::videovisit {

// A camera resolution of the table, chosen by its index.
struct Resolution {
    QLatin1String name;
    int width;
    int height;
};

// The media component's record of its media settings: what the visit asks
// for, what is applied once the bandwidth cap and the camera have had their
// say, the mute state of the call and the other party's last video size.
// The table indices it holds (audio qualities, resolution rows) stay within
// their tables: setters refuse other values and return false.
class SwfSettings {
public:
    static constexpr std::array<Resolution, 9> RESOLUTIONS{{
        {QLatin1String("QQVGA"), 160, 120},
        {QLatin1String("QCIF"), 176, 144},
        {QLatin1String("QVGA"), 320, 240},
        {QLatin1String("CIF"), 352, 288},
        {QLatin1String("DCIF"), 528, 384},
        {QLatin1String("VGA"), 640, 480},
        {QLatin1String("SVGA"), 800, 600},
        {QLatin1String("720p"), 1280, 720},
        {QLatin1String("1080p"), 1920, 1080},
    }};
    // Bytes per second of the speech encoding at each encode quality 0-10.
    static constexpr std::array<int, 11> AUDIO_BANDWIDTHS{495,  720,  970,  1225, 1600, 2100,
                                                          2575, 2975, 3475, 4275, 5275};
    static constexpr int MAX_AUDIO_QUALITY = static_cast<int>(AUDIO_BANDWIDTHS.size()) - 1;
    static constexpr int MAX_RESOLUTION_INDEX = static_cast<int>(RESOLUTIONS.size()) - 1;
    static constexpr int MAX_MICROPHONE_GAIN = 100;
    static constexpr int MAX_VIDEO_QUALITY = 100;
    // Values of videoMaxBandwidth: no cap; no video on the published stream.
    static constexpr int UNCAPPED = 0;
    static constexpr int NO_VIDEO_BUDGET = -1;

    static bool isAudioQuality(int quality) { return quality >= 0 && quality <= MAX_AUDIO_QUALITY; }
    static bool isResolutionIndex(int index) { return index >= 0 && index <= MAX_RESOLUTION_INDEX; }

    // Playback volume in percent; 100 is full.
    int speakerVolume() const { return _speakerVolume; }
    void setSpeakerVolume(int percent) { _speakerVolume = percent; }
    // 0-100; a gain with a fraction is stored with the fraction cut.
    int microphoneGain() const { return _microphoneGain; }
    bool setMicrophoneGain(double gain);
    // Requested and applied speech encode quality, 0-10.
    int audioQuality() const { return _audioQuality; }
    bool setAudioQuality(int quality);
    int audioQualityApplied() const { return _audioQualityApplied; }
    bool setAudioQualityApplied(int quality);
    bool useEchoSuppression() const { return _useEchoSuppression; }
    void setUseEchoSuppression(bool on) { _useEchoSuppression = on; }
    // Requested row of RESOLUTIONS, and the row the camera delivers.
    int resolutionIndex() const { return _resolutionIndex; }
    bool setResolutionIndex(int index);
    int resolutionIndexApplied() const { return _resolutionIndexApplied; }
    bool setResolutionIndexApplied(int index);
    // Cap on all outgoing media in bytes per second, 0 or more; 0: no cap.
    int maxBandwidth() const { return _maxBandwidth; }
    bool setMaxBandwidth(int bytesPerSecond);
    // The video's share of the cap: 0 no cap, -1 no video on the published stream.
    int videoMaxBandwidth() const { return _videoMaxBandwidth; }
    void setVideoMaxBandwidth(int bytesPerSecond) { _videoMaxBandwidth = bytesPerSecond; }
    // Requested picture quality, 0-100.
    int videoQuality() const { return _videoQuality; }
    bool setVideoQuality(int quality);
    // Highest capture rate tried.
    int maxFps() const { return _maxFps; }
    void setMaxFps(int fps) { _maxFps = fps; }
    // Self-view corner code; 0 shows no self view.
    int pipPosition() const { return _pipPosition; }
    void setPipPosition(int position) { _pipPosition = position; }
    // The self view's height as a fraction of the screen's; never changes.
    double pipRelativeHeight() const { return _pipRelativeHeight; }

    // The mute state of the current call, while there is one.
    std::optional<CallSettings>& callSettings() { return _callSettings; }
    const std::optional<CallSettings>& callSettings() const { return _callSettings; }
    // The other party's last known video size, or the size it was last fitted to.
    const std::optional<QSize>& remoteVideoSize() const { return _remoteVideoSize; }
    void setRemoteVideoSize(std::optional<QSize> size) { _remoteVideoSize = size; }

private:
    int _speakerVolume = 100;
    int _microphoneGain = 50;
    int _audioQuality = 6;
    int _audioQualityApplied = 6;
    bool _useEchoSuppression = false;
    int _resolutionIndex = 3;
    int _resolutionIndexApplied = 3;
    int _maxBandwidth = 0;
    int _videoMaxBandwidth = 0;
    int _videoQuality = 85;
    int _maxFps = 30;
    int _pipPosition = 0;
    double _pipRelativeHeight = 0.25;
    std::optional<CallSettings> _callSettings;
    std::optional<QSize> _remoteVideoSize;
};

} // namespace kivora::videovisit
