// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

#include <QtGlobal>

namespace kivora::videovisit {

// The media server moves the visit's end to secondsRemaining from now.
class ExtendEvent : public VideoVisitEvent {
public:
    static inline const QString name = QStringLiteral("extendEvent");
    static inline const QString callDescription = QStringLiteral("EXTEND");

    // parameters is the command's parameter, "word=seconds": the seconds are
    // the piece between the first and the second "=", blanks around it
    // ignored and a fraction cut toward zero; no "=" or no number gives 0.
    ExtendEvent(QString type, const QString& parameters);

    qint32 secondsRemaining() const { return _secondsRemaining; }
    // [ExtendEvent type="…" secondsRemaining=…]
    QString toString() const;

    static qint32 secondsFromParameters(const QString& parameters);

private:
    qint32 _secondsRemaining;
};

} // namespace kivora::videovisit
