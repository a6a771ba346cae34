// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

#include <QObject>
#include <QPointer>

namespace kivora::media {
class Camera;
}

namespace kivora::videovisit {

// The self view is to be shown anew: its corner code, its height as a
// fraction of the screen's, and the camera in use. The camera is observed:
// it reads as none once it has gone.
class PIPChangedEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("pipChangedEvent");

    PIPChangedEvent(QString type, qint32 position, double relativeHeight, media::Camera* camera);

    qint32 position() const { return _position; }
    double relativeHeight() const { return _relativeHeight; }
    media::Camera* camera() const;

private:
    qint32 _position;
    double _relativeHeight;
    QPointer<QObject> _camera;
};

} // namespace kivora::videovisit
