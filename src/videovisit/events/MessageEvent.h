// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// A text for the visitor from the media server; an empty text withdraws it.
class MessageEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("messageEvent");

    MessageEvent(QString type, QString message) : VideoVisitEvent(std::move(type)), _message(std::move(message)) {}

    const QString& message() const { return _message; }
    // [MessageEvent type="…" message="…"]
    QString toString() const;

private:
    QString _message;
};

} // namespace kivora::videovisit
