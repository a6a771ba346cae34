// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The media server stops the visit; the visit ends.
class StopEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("stopEvent");
    static inline const QString callDescription = QStringLiteral("STOP");

    explicit StopEvent(QString type = name) : VideoVisitEvent(std::move(type)) {}
};

} // namespace kivora::videovisit
