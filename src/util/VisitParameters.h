// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

#include <optional>

namespace kivora::services {
class AudioVideoSettings;
class CurrentVisitationInfo;
} // namespace kivora::services

namespace kivora::util {

// Everything one visit needs from the settings record, copied once from its
// current visit and its audio and video settings and never changed.
class VisitParameters {
public:
    VisitParameters(const services::CurrentVisitationInfo& visit, const services::AudioVideoSettings& settings);

    const std::optional<QString>& visitUrl() const { return _visitUrl; }
    const std::optional<QString>& playName() const { return _playName; }
    const std::optional<QString>& publishName() const { return _publishName; }
    // Seconds from the result to the visit's start; 0 or less once started.
    qint32 startOffset() const { return _startOffset; }
    qint32 endOffset() const { return _endOffset; }
    const std::optional<QString>& inmateName() const { return _inmateName; }
    const std::optional<QString>& startTimeString() const { return _startTimeString; }
    const std::optional<QString>& endTimeString() const { return _endTimeString; }
    bool checkedIn() const { return _checkedIn; }
    bool suspended() const { return _suspended; }
    // The text of the first message marked as belonging to the start, unchanged.
    const std::optional<QString>& startMessage() const { return _startMessage; }
    qint32 microphoneVolume() const { return _microphoneVolume; }
    qint32 microphoneBoost() const { return _microphoneBoost; }
    qint32 microphoneAudioQuality() const { return _microphoneAudioQuality; }
    qint32 speakerVolume() const { return _speakerVolume; }
    bool microphoneEchoSuppressionEnable() const { return _microphoneEchoSuppressionEnable; }
    qint32 cameraMaxFps() const { return _cameraMaxFps; }
    qint32 cameraVideoQuality() const { return _cameraVideoQuality; }
    // Bytes per second, 0 for no cap.
    qint32 maxBandwidth() const { return _maxBandwidth; }
    qint32 cameraResolution() const { return _cameraResolution; }
    qint32 pipPosition() const { return _pipPosition; }

    // "VisitParameters [cameraMaxFps=15, ..., visitUrl=rtmp://...]", every
    // accessor in alphabetical order, absent texts as "null".
    QString toString() const;

private:
    std::optional<QString> _visitUrl;
    std::optional<QString> _playName;
    std::optional<QString> _publishName;
    qint32 _startOffset;
    qint32 _endOffset;
    std::optional<QString> _inmateName;
    std::optional<QString> _startTimeString;
    std::optional<QString> _endTimeString;
    bool _checkedIn;
    bool _suspended;
    std::optional<QString> _startMessage;
    qint32 _microphoneVolume;
    qint32 _microphoneBoost;
    qint32 _microphoneAudioQuality;
    qint32 _speakerVolume;
    bool _microphoneEchoSuppressionEnable;
    qint32 _cameraMaxFps;
    qint32 _cameraVideoQuality;
    qint32 _maxBandwidth;
    qint32 _cameraResolution;
    qint32 _pipPosition;
};

} // namespace kivora::util
