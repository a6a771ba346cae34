// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/events/ExtendEvent.h"

#include "util/NumberText.h"

#include <QStringList>

namespace kivora::videovisit {

ExtendEvent::ExtendEvent(QString type, const QString& parameters)
    : VideoVisitEvent(std::move(type)), _secondsRemaining(secondsFromParameters(parameters))
{}

qint32 ExtendEvent::secondsFromParameters(const QString& parameters)
{
    const QStringList pieces = parameters.split(QLatin1Char('='));
    if (pieces.size() < 2)
        return 0;
    bool ok = false;
    const double seconds = pieces.at(1).trimmed().toDouble(&ok);
    // A number beyond the 32-bit range is held at its end, never wrapped; NaN gives 0.
    return ok ? util::clampToInt32(seconds) : 0;
}

} // namespace kivora::videovisit
