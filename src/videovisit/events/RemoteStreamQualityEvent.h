// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/QualityLevels.h"
#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The quality monitor's new rating of the played stream, and whether it fell or rose.
class RemoteStreamQualityEvent : public VideoVisitEvent, public QualityLevels {
public:
    static inline const QString REMOTE_STREAM_QUALITY = QStringLiteral("remoteStreamQuality");

    RemoteStreamQualityEvent(QString type, QString changeType, qint32 qualityLevel)
        : VideoVisitEvent(std::move(type)), _changeType(std::move(changeType)), _qualityLevel(qualityLevel)
    {}

    const QString& changeType() const { return _changeType; }
    qint32 qualityLevel() const { return _qualityLevel; }
    // [RemoteStreamQualityEvent changeType="…" qualityLevel=…]
    QString toString() const;

private:
    QString _changeType;
    qint32 _qualityLevel;
};

} // namespace kivora::videovisit
