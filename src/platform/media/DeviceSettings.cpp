// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/DeviceSettings.h"

#include <QRegularExpression>

namespace kivora::media {

namespace {

std::optional<QList<CaptureFormat>> parseModes(const QString& text)
{
    static const QRegularExpression mode(QStringLiteral(R"(^(\d{1,4})x(\d{1,4})@(\d{1,3}(?:\.\d+)?)$)"));
    QList<CaptureFormat> formats;
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > DeviceSettings::MAX_MODES)
        return std::nullopt;
    for (const QString& part : parts) {
        const auto m = mode.match(part.trimmed());
        if (!m.hasMatch())
            return std::nullopt;
        const int w = m.captured(1).toInt();
        const int h = m.captured(2).toInt();
        const double fps = m.captured(3).toDouble();
        if (w < 2 || h < 2 || fps <= 0.0)
            return std::nullopt;
        formats.append({w, h, 1.0, fps});
    }
    return formats;
}

} // namespace

Expected<DeviceSettings, QString> DeviceSettings::parse(const QString& text)
{
    DeviceSettings settings;
    QString list = text.trimmed();
    if (list.isEmpty())
        return settings;
    if (list.compare(QStringLiteral("on"), Qt::CaseInsensitive) == 0)
        list = QStringLiteral("camera:front;microphone:speech");
    settings.synthetic = true;

    const QStringList entries = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.size() > MAX_DEVICES)
        return unexpected(QStringLiteral("more than %1 synthetic devices").arg(MAX_DEVICES));
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        const QString kind = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        const QStringList options =
            colon < 0 ? QStringList() : entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        PermissionBehaviour permission = PermissionBehaviour::Granted;
        QString name;
        if (kind == QLatin1String("camera")) {
            SyntheticCameraSetting camera;
            for (const QString& rawOption : options) {
                const QString option = rawOption.trimmed();
                const QString key = option.section(QLatin1Char('='), 0, 0).toLower();
                const QString value = option.section(QLatin1Char('='), 1);
                if (key == QLatin1String("front") || key == QLatin1String("back"))
                    camera.frontFacing = key == QLatin1String("front");
                else if (key == QLatin1String("deny"))
                    permission = PermissionBehaviour::Denied;
                else if (key == QLatin1String("ask"))
                    permission = PermissionBehaviour::AskThenGrant;
                else if (key == QLatin1String("fail"))
                    permission = PermissionBehaviour::RequestFails;
                else if (key == QLatin1String("name") && !value.isEmpty())
                    name = value;
                else if (key == QLatin1String("modes")) {
                    const auto formats = parseModes(value);
                    if (!formats)
                        return unexpected(QStringLiteral("bad camera modes \"%1\"").arg(value));
                    camera.formats = *formats;
                } else
                    return unexpected(QStringLiteral("unknown camera option \"%1\"").arg(option));
            }
            camera.permission = permission;
            camera.name = name.isEmpty()
                              ? QStringLiteral("Synthetic %1 camera %2")
                                    .arg(camera.frontFacing ? QStringLiteral("front") : QStringLiteral("back"))
                                    .arg(settings.cameras.size() + 1)
                              : name;
            settings.cameras.append(camera);
        } else if (kind == QLatin1String("microphone")) {
            SyntheticMicrophoneSetting microphone;
            for (const QString& rawOption : options) {
                const QString option = rawOption.trimmed();
                const QString key = option.section(QLatin1Char('='), 0, 0).toLower();
                const QString value = option.section(QLatin1Char('='), 1);
                if (key == QLatin1String("speech"))
                    microphone.sound = SyntheticSound::Kind::Speech;
                else if (key == QLatin1String("tone"))
                    microphone.sound = SyntheticSound::Kind::Tone;
                else if (key == QLatin1String("silence"))
                    microphone.sound = SyntheticSound::Kind::Silence;
                else if (key == QLatin1String("deny"))
                    permission = PermissionBehaviour::Denied;
                else if (key == QLatin1String("ask"))
                    permission = PermissionBehaviour::AskThenGrant;
                else if (key == QLatin1String("fail"))
                    permission = PermissionBehaviour::RequestFails;
                else if (key == QLatin1String("name") && !value.isEmpty())
                    name = value;
                else
                    return unexpected(QStringLiteral("unknown microphone option \"%1\"").arg(option));
            }
            microphone.permission = permission;
            microphone.name =
                name.isEmpty() ? QStringLiteral("Synthetic microphone %1").arg(settings.microphones.size() + 1) : name;
            settings.microphones.append(microphone);
        } else {
            return unexpected(QStringLiteral("unknown synthetic device \"%1\"").arg(kind));
        }
    }
    return settings;
}

Expected<DeviceSettings, QString> DeviceSettings::fromSources(const QStringList& args,
                                                              const QProcessEnvironment& environment)
{
    const QString option = QString::fromLatin1(OPTION);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == option) {
            if (i + 1 >= args.size())
                return unexpected(QStringLiteral("%1 needs a value").arg(option));
            return parse(args.at(i + 1));
        }
        if (args.at(i).startsWith(option + QLatin1Char('=')))
            return parse(args.at(i).mid(option.size() + 1));
    }
    return parse(environment.value(QString::fromLatin1(ENVIRONMENT_VARIABLE)));
}

} // namespace kivora::media
