// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The other party publishes again.
class VisitResumedEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("visitResumedEvent");

    explicit VisitResumedEvent(QString type = name) : VideoVisitEvent(std::move(type)) {}
};

} // namespace kivora::videovisit
