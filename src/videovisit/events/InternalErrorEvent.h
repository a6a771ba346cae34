// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// A fatal connection or stream status: the visit cannot go on.
class InternalErrorEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("internalErrorEvent");

    explicit InternalErrorEvent(QString type = name) : VideoVisitEvent(std::move(type)) {}
};

} // namespace kivora::videovisit
