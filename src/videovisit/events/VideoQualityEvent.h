// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/QualityLevels.h"
#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

class RemoteStreamQualityEvent;

// A quality change for the visit screen: of the outgoing video
// ("publishVideoQualityEvent") or of the other party's ("remoteVideoQualityEvent").
class VideoQualityEvent : public VideoVisitEvent, public QualityLevels {
public:
    static inline const QString PUBLISH_VIDEO_QUALITY_EVENT = QStringLiteral("publishVideoQualityEvent");
    static inline const QString REMOTE_VIDEO_QUALITY_EVENT = QStringLiteral("remoteVideoQualityEvent");

    VideoQualityEvent(QString type, QString changeType, qint32 qualityLevel)
        : VideoVisitEvent(std::move(type)), _changeType(std::move(changeType)), _qualityLevel(qualityLevel)
    {}

    // The given type with the change type and level of event.
    static VideoQualityEvent buildFromRemoteStreamQualityEvent(QString type, const RemoteStreamQualityEvent& event);

    const QString& changeType() const { return _changeType; }
    qint32 qualityLevel() const { return _qualityLevel; }
    // [VideoQualityEvent type="…" changeType="…" qualityLevel=…]
    QString toString() const;

private:
    QString _changeType;
    qint32 _qualityLevel;
};

} // namespace kivora::videovisit
