// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/VisitParameters.h"

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"

#include <QStringList>

#include <utility>

namespace kivora::util {

namespace {

// Copies one visit's data and its audio and video settings into a value object and renders that
// object as one line of text. The constructor does all the reading, including the search for the
// start message, so later calls work on the copies and not on the records. toString passes each
// field through a text overload chosen by its type and joins the results.
std::optional<QString> firstStartMessage(const services::CollectionPtr& messages)
{
    if (!messages)
        return std::nullopt;
    // The first match in list order wins; later start messages are ignored, and without a match
    // the result is empty.
    for (const auto& message : messages->records<services::Message>()) {
        if (message->fromStart())
            return message->message();
    }
    return std::nullopt;
}

// An absent text and a text that reads "null" look the same in the output.
QString text(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

QString text(qint32 value) { return QString::number(value); }

// Without this overload a bool would be promoted to qint32 and shown as 1 or 0.
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Neither argument is kept, so both need to live only as long as this call. The initialisers
// follow the order in which the members are declared, which is the order they run in.
VisitParameters::VisitParameters(const services::CurrentVisitationInfo& visit,
                                 const services::AudioVideoSettings& settings)
    : _visitUrl(visit.serverMrl()),
      _playName(visit.playName()),
      _publishName(visit.publishName()),
      _startOffset(visit.startOffset()),
      _endOffset(visit.endOffset()),
      _inmateName(visit.inmateName()),
      _startTimeString(visit.startTimeString()),
      _endTimeString(visit.endTimeString()),
      _checkedIn(visit.checkedIn()),
      _suspended(visit.suspended()),
      _startMessage(firstStartMessage(visit.messages())),
      _microphoneVolume(settings.microphoneVolumeSet()),
      _microphoneBoost(settings.microphoneBoostSet()),
      _microphoneAudioQuality(settings.microphoneAudioQualitySet()),
      _speakerVolume(settings.speakerVolumeSet()),
      _microphoneEchoSuppressionEnable(settings.microphoneEchoSuppressionEnable()),
      _cameraMaxFps(settings.cameraMaxFpsSet()),
      _cameraVideoQuality(settings.cameraVideoQualitySet()),
      _maxBandwidth(settings.maxBandwidthSet()),
      _cameraResolution(settings.cameraResolutionSet()),
      _pipPosition(settings.pipPositionSet())
{}

QString VisitParameters::toString() const
{
    // The order of the output is the order of this table; nothing sorts it, so a new field has to
    // be put in at its alphabetical place.
    const std::pair<const char*, QString> entries[] = {
        {"cameraMaxFps", text(_cameraMaxFps)},
        {"cameraResolution", text(_cameraResolution)},
        {"cameraVideoQuality", text(_cameraVideoQuality)},
        {"checkedIn", text(_checkedIn)},
        {"endOffset", text(_endOffset)},
        {"endTimeString", text(_endTimeString)},
        {"inmateName", text(_inmateName)},
        {"maxBandwidth", text(_maxBandwidth)},
        {"microphoneAudioQuality", text(_microphoneAudioQuality)},
        {"microphoneBoost", text(_microphoneBoost)},
        {"microphoneEchoSuppressionEnable", text(_microphoneEchoSuppressionEnable)},
        {"microphoneVolume", text(_microphoneVolume)},
        {"pipPosition", text(_pipPosition)},
        {"playName", text(_playName)},
        {"publishName", text(_publishName)},
        {"speakerVolume", text(_speakerVolume)},
        {"startMessage", text(_startMessage)},
        {"startOffset", text(_startOffset)},
        {"startTimeString", text(_startTimeString)},
        {"suspended", text(_suspended)},
        {"visitUrl", text(_visitUrl)},
    };
    QStringList parts;
    for (const auto& [name, value] : entries)
        parts.append(QLatin1String(name) + QLatin1Char('=') + value);
    // The values go in through a single arg call, which does not scan the inserted text again, so
    // a "%1" inside a URL or message stays as it is.
    return QStringLiteral("VisitParameters [%1]").arg(parts.join(QStringLiteral(", ")));
}

} // namespace kivora::util
