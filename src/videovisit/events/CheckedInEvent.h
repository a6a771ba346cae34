// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The officer has checked the visitor in.
class CheckedInEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("checkedInEvent");
    static inline const QString callDescription = QStringLiteral("CheckIn.Yes");

    explicit CheckedInEvent(QString type = name) : VideoVisitEvent(std::move(type)) {}
};

} // namespace kivora::videovisit
