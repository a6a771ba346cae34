// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/events/ExtendEvent.h"
#include "videovisit/events/MessageEvent.h"
#include "videovisit/events/RemoteStreamQualityEvent.h"
#include "videovisit/events/VideoQualityEvent.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

namespace kivora::videovisit {

namespace {

// Builds the bracketed text forms of four events and turns a stream rating into a quality event
// for the screen. Each toString() passes its fields to textForm() in output order with the values
// already made text: strings go through quoted(), numbers through QString::number().
QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// "[Class field=value …]"; text values come quoted already.
QString textForm(const char* className, std::initializer_list<std::pair<const char*, QString>> fields)
{
    QString out = QLatin1Char('[') + QLatin1String(className);
    // Each field brings its own leading blank, so none is left before the closing bracket. An
    // ExtendEvent of type extendEvent with 90 seconds gives [ExtendEvent type="extendEvent"
    // secondsRemaining=90].
    for (const auto& [field, value] : fields)
        out += QLatin1Char(' ') + QLatin1String(field) + QLatin1Char('=') + value;
    return out + QLatin1Char(']');
}

} // namespace

QString MessageEvent::toString() const
{
    return textForm("MessageEvent", {{"type", quoted(type())}, {"message", quoted(_message)}});
}

QString ExtendEvent::toString() const
{
    return textForm("ExtendEvent",
                    {{"type", quoted(type())}, {"secondsRemaining", QString::number(_secondsRemaining)}});
}

QString VideoQualityEvent::toString() const
{
    return textForm("VideoQualityEvent", {{"type", quoted(type())},
                                          {"changeType", quoted(_changeType)},
                                          {"qualityLevel", QString::number(_qualityLevel)}});
}

QString RemoteStreamQualityEvent::toString() const
{
    // Unlike the other three forms, this one leaves out the type.
    return textForm("RemoteStreamQualityEvent",
                    {{"changeType", quoted(_changeType)}, {"qualityLevel", QString::number(_qualityLevel)}});
}

// The rating's own type is dropped for the given one; DEGRADATION with level 2 stays exactly that,
// since both classes share the QualityLevels constants.
VideoQualityEvent VideoQualityEvent::buildFromRemoteStreamQualityEvent(QString type,
                                                                       const RemoteStreamQualityEvent& event)
{
    return VideoQualityEvent(std::move(type), event.changeType(), event.qualityLevel());
}

} // namespace kivora::videovisit
