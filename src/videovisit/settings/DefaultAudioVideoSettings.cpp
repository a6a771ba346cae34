// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/settings/DefaultAudioVideoSettings.h"

#include "videovisit/settings/SwfSettings.h"

namespace kivora::videovisit {

// Copies the values of a freshly constructed SwfSettings into a new settings object, so that the
// defaults are kept in one place and a change there carries over.
std::shared_ptr<services::AudioVideoSettings> defaultAudioVideoSettings()
{
    const SwfSettings defaults;
    auto settings = std::make_shared<services::AudioVideoSettings>();
    // Without boost the microphone's gain is half its volume.
    settings->setMicrophoneVolumeSet(defaults.microphoneGain() * 2);
    settings->setMicrophoneBoostSet(0);
    settings->setMicrophoneAudioQualitySet(defaults.audioQuality());
    settings->setSpeakerVolumeSet(defaults.speakerVolume());
    settings->setMicrophoneEchoSuppressionEnable(defaults.useEchoSuppression());
    settings->setCameraMaxFpsSet(defaults.maxFps());
    settings->setCameraVideoQualitySet(defaults.videoQuality());
    settings->setMaxBandwidthSet(defaults.maxBandwidth());
    // Index 3 by default, the CIF row of 352 x 288.
    settings->setCameraResolutionSet(defaults.resolutionIndex());
    // The default 0 means that no self view is shown.
    settings->setPipPositionSet(defaults.pipPosition());
    return settings;
}

} // namespace kivora::videovisit
