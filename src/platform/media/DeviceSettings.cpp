// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/DeviceSettings.h"

#include <QRegularExpression>
#include <QStringList>

namespace kivora::media {

namespace {

// Turns a synthetic device list, taken from the command line or the environment, into
// DeviceSettings. fromSources picks the text and parse cuts it at ";" into devices, then each
// device at its first ":" into a kind and its options. readDeviceOptions handles the options both
// kinds share and passes the rest to a lambda for that kind, which for cameras uses parseModes.
// The first error ends the parse with a message, and no partly filled settings are returned.
std::optional<QList<CaptureFormat>> parseModes(const QString& text)
{
    static const QRegularExpression mode(QStringLiteral(R"(^(\d{1,4})x(\d{1,4})@(\d{1,3}(?:\.\d+)?)$)"));
    QList<CaptureFormat> formats;
    // Modes are separated by "|" because ";" and "," have already been used to split devices and
    // options.
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Empty parts are skipped, so "modes=" and "modes=|" both arrive here with no parts and are
    // refused.
    if (parts.isEmpty() || parts.size() > DeviceSettings::MAX_MODES)
        return std::nullopt;
    for (const QString& part : parts) {
        const auto m = mode.match(part.trimmed());
        if (!m.hasMatch())
            return std::nullopt;
        const int w = m.captured(1).toInt();
        const int h = m.captured(2).toInt();
        const double fps = m.captured(3).toDouble();
        // The pattern still lets through sizes of 0 and 1 and a rate of 0.
        if (w < 2 || h < 2 || fps <= 0.0)
            return std::nullopt;
        // A rate such as 0.5 puts the maximum below this fixed minimum of 1.0; chooseCaptureMode
        // takes the smaller of the two as its lower bound, which keeps its clamp valid.
        formats.append({w, h, 1.0, fps});
    }
    return formats;
}

// Reads one device's options, separated by ",": the permission ("deny",
// "ask", "fail") and "name=TEXT" that every kind takes, and through `own`
// those of its kind: own(key, value, error) says whether it knows the key,
// and sets error for a bad value. An option that no one knows is refused.
template <typename OwnOption>
std::optional<QString> readDeviceOptions(const QStringList& options, const char* kind, PermissionBehaviour& permission,
                                         QString& name, OwnOption own)
{
    for (const QString& rawOption : options) {
        const QString option = rawOption.trimmed();
        const QString key = option.section(QLatin1Char('='), 0, 0).toLower();
        // Everything after the first "=" is the value, so "name=a=b" gives "a=b". A value cannot
        // contain "," or ";", as the text was split at those before.
        const QString value = option.section(QLatin1Char('='), 1);
        // The last permission word wins: "deny,ask" ends as AskThenGrant. A "name" without a value
        // falls through to own, which does not know that key, so it is reported as unknown.
        if (key == QLatin1String("deny"))
            permission = PermissionBehaviour::Denied;
        else if (key == QLatin1String("ask"))
            permission = PermissionBehaviour::AskThenGrant;
        else if (key == QLatin1String("fail"))
            permission = PermissionBehaviour::RequestFails;
        else if (key == QLatin1String("name") && !value.isEmpty())
            name = value;
        else if (QString error; !own(key, value, error))
            return QStringLiteral("unknown %1 option \"%2\"").arg(QLatin1String(kind), option);
        else if (!error.isEmpty())
            return error;
    }
    return std::nullopt;
}

} // namespace

Expected<DeviceSettings, QString> DeviceSettings::parse(const QString& text)
{
    DeviceSettings settings;
    QString list = text.trimmed();
    // Returns before synthetic is set, so an empty list does not switch to synthetic devices.
    if (list.isEmpty())
        return settings;
    // The short form becomes an ordinary list and takes the same path as one typed in full.
    if (list.compare(QStringLiteral("on"), Qt::CaseInsensitive) == 0)
        list = QStringLiteral("camera:front;microphone:speech");
    // Set even if no entry follows: a list of just ";" asks for synthetic devices and adds none.
    settings.synthetic = true;

    const QStringList entries = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.size() > MAX_DEVICES)
        return unexpected(QStringLiteral("more than %1 synthetic devices").arg(MAX_DEVICES));
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        // Only the first colon separates, so a name may contain others, as in "camera:name=a:b".
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        const QString kind = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        const QStringList options =
            colon < 0 ? QStringList() : entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Declared inside the loop, so one device's permission and name do not carry over to the
        // next.
        PermissionBehaviour permission = PermissionBehaviour::Granted;
        QString name;
        if (kind == QLatin1String("camera")) {
            SyntheticCameraSetting camera;
            const auto error = readDeviceOptions(
                options, "camera", permission, name, [&camera](const QString& key, const QString& value, QString& bad) {
                    if (key == QLatin1String("front") || key == QLatin1String("back")) {
                        camera.frontFacing = key == QLatin1String("front");
                        return true;
                    }
                    if (key != QLatin1String("modes"))
                        return false;
                    // A later "modes" option replaces the earlier list instead of adding to it.
                    if (const auto formats = parseModes(value))
                        camera.formats = *formats;
                    else
                        bad = QStringLiteral("bad camera modes \"%1\"").arg(value);
                    // The key is known even when its value is bad; returning false would report an
                    // unknown option in place of the message in bad.
                    return true;
                });
            if (error)
                return unexpected(*error);
            camera.permission = permission;
            // The number counts cameras of both facings: "camera:front;camera:back" gives
            // "Synthetic front camera 1" and "Synthetic back camera 2".
            camera.name = name.isEmpty()
                              ? QStringLiteral("Synthetic %1 camera %2")
                                    .arg(camera.frontFacing ? QStringLiteral("front") : QStringLiteral("back"))
                                    .arg(settings.cameras.size() + 1)
                              : name;
            settings.cameras.append(camera);
        } else if (kind == QLatin1String("microphone")) {
            SyntheticMicrophoneSetting microphone;
            const auto error = readDeviceOptions(options, "microphone", permission, name,
                                                 [&microphone](const QString& key, const QString&, QString&) {
                                                     // Only the key is looked at, and the last sound
                                                     // named wins.
                                                     if (key == QLatin1String("speech"))
                                                         microphone.sound = SyntheticSound::Kind::Speech;
                                                     else if (key == QLatin1String("tone"))
                                                         microphone.sound = SyntheticSound::Kind::Tone;
                                                     else if (key == QLatin1String("silence"))
                                                         microphone.sound = SyntheticSound::Kind::Silence;
                                                     else
                                                         return false;
                                                     return true;
                                                 });
            if (error)
                return unexpected(*error);
            microphone.permission = permission;
            // Microphones have their own count, so the first is number 1 however many cameras come
            // before it.
            microphone.name =
                name.isEmpty() ? QStringLiteral("Synthetic microphone %1").arg(settings.microphones.size() + 1) : name;
            settings.microphones.append(microphone);
        } else {
            return unexpected(QStringLiteral("unknown synthetic device \"%1\"").arg(kind));
        }
    }
    return settings;
}

Expected<DeviceSettings, QString> DeviceSettings::fromSources(const std::optional<QString>& optionList,
                                                              const QProcessEnvironment& environment)
{
    // The option replaces the variable entirely; the two lists are not merged. An unset variable
    // yields an empty string, which parse accepts.
    return parse(optionList.value_or(environment.value(QString::fromLatin1(ENVIRONMENT_VARIABLE))));
}

} // namespace kivora::media
