// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// Camera, microphone, speaker, bandwidth and self-view settings of a visit; the values are not checked here.
class AudioVideoSettings : public Bean {
    Q_OBJECT
public:
    AudioVideoSettings();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    // Returns 0 until the field is written, so an untouched field and a 0 from the service look
    // alike; the other integer fields do the same.
    qint32 cameraMaxFpsSet() const { return intAt(CAMERA_MAX_FPS_SET); }
    // Goes straight to the slot without the type check of setValue(), which the qint32 parameter
    // makes needless. Writing 30 over 30 raises no signal.
    void setCameraMaxFpsSet(qint32 value) { setIntAt(CAMERA_MAX_FPS_SET, value); }
    qint32 cameraResolutionSet() const { return intAt(CAMERA_RESOLUTION_SET); }
    void setCameraResolutionSet(qint32 value) { setIntAt(CAMERA_RESOLUTION_SET, value); }
    qint32 cameraVideoQualitySet() const { return intAt(CAMERA_VIDEO_QUALITY_SET); }
    void setCameraVideoQualitySet(qint32 value) { setIntAt(CAMERA_VIDEO_QUALITY_SET, value); }
    qint32 maxBandwidthSet() const { return intAt(MAX_BANDWIDTH_SET); }
    void setMaxBandwidthSet(qint32 value) { setIntAt(MAX_BANDWIDTH_SET, value); }
    qint32 microphoneAudioQualitySet() const { return intAt(MICROPHONE_AUDIO_QUALITY_SET); }
    void setMicrophoneAudioQualitySet(qint32 value) { setIntAt(MICROPHONE_AUDIO_QUALITY_SET, value); }
    qint32 microphoneBoostSet() const { return intAt(MICROPHONE_BOOST_SET); }
    void setMicrophoneBoostSet(qint32 value) { setIntAt(MICROPHONE_BOOST_SET, value); }
    bool microphoneEchoSuppressionEnable() const { return flagAt(MICROPHONE_ECHO_SUPPRESSION_ENABLE); }
    void setMicrophoneEchoSuppressionEnable(bool value) { setFlagAt(MICROPHONE_ECHO_SUPPRESSION_ENABLE, value); }
    qint32 microphoneVolumeSet() const { return intAt(MICROPHONE_VOLUME_SET); }
    void setMicrophoneVolumeSet(qint32 value) { setIntAt(MICROPHONE_VOLUME_SET, value); }
    qint32 pipPositionSet() const { return intAt(PIP_POSITION_SET); }
    void setPipPositionSet(qint32 value) { setIntAt(PIP_POSITION_SET, value); }
    qint32 speakerVolumeSet() const { return intAt(SPEAKER_VOLUME_SET); }
    void setSpeakerVolumeSet(qint32 value) { setIntAt(SPEAKER_VOLUME_SET, value); }

private:
    // Slots in the order of describe(). A field inserted there at 3 would move maxBandwidthSet to
    // 4 and the later ones up by one; with these constants left as they are, the getters would
    // read their neighbours.
    static constexpr qsizetype CAMERA_MAX_FPS_SET = 0;
    static constexpr qsizetype CAMERA_RESOLUTION_SET = 1;
    static constexpr qsizetype CAMERA_VIDEO_QUALITY_SET = 2;
    static constexpr qsizetype MAX_BANDWIDTH_SET = 3;
    static constexpr qsizetype MICROPHONE_AUDIO_QUALITY_SET = 4;
    static constexpr qsizetype MICROPHONE_BOOST_SET = 5;
    static constexpr qsizetype MICROPHONE_ECHO_SUPPRESSION_ENABLE = 6;
    static constexpr qsizetype MICROPHONE_VOLUME_SET = 7;
    static constexpr qsizetype PIP_POSITION_SET = 8;
    static constexpr qsizetype SPEAKER_VOLUME_SET = 9;
};

} // namespace kivora::services
