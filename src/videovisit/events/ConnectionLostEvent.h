// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The media server no longer answers (a ping or a bandwidth test phase went unanswered).
class ConnectionLostEvent : public VideoVisitEvent {
public:
    static inline const QString CONNECTION_LOST = QStringLiteral("connectionLostEvent");

    explicit ConnectionLostEvent(QString type = CONNECTION_LOST) : VideoVisitEvent(std::move(type)) {}
};

} // namespace kivora::videovisit
