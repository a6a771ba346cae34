// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/events/PIPChangedEvent.h"

#include "platform/media/Camera.h"

namespace kivora::videovisit {

// Stores the self view's placement and watches the camera through a QObject pointer, which spares
// the header the full Camera type.
PIPChangedEvent::PIPChangedEvent(QString type, qint32 position, double relativeHeight, media::Camera* camera)
    : VideoVisitEvent(std::move(type)), _position(position), _relativeHeight(relativeHeight), _camera(camera)
{}

// The cast holds because the constructor accepts only a Camera.
media::Camera* PIPChangedEvent::camera() const { return static_cast<media::Camera*>(_camera.data()); }

} // namespace kivora::videovisit
