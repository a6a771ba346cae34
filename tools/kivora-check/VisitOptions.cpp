// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitOptions.h"

#include "platform/media/DeviceSettings.h"

namespace kivora::check {

Expected<VisitOptions, QString> VisitOptions::parse(const QStringList& args)
{
    VisitOptions o;
    const QString devices = QString::fromLatin1(media::DeviceSettings::OPTION);
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--json")) {
            o.json = true;
        } else if (a.startsWith(devices + QLatin1Char('='))) {
            o.deviceArguments << a;
        } else if (a == devices || a == QStringLiteral("--seconds")) {
            if (i + 1 >= args.size())
                return unexpected(QStringLiteral("%1 needs a value").arg(a));
            const QString v = args.at(++i);
            if (a == devices) {
                o.deviceArguments << a << v;
                continue;
            }
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok || n < 1 || n > MAX_SECONDS)
                return unexpected(QStringLiteral("--seconds takes 1 to %1, not %2").arg(MAX_SECONDS).arg(v));
            o.seconds = n;
        } else if (a.startsWith(QStringLiteral("--"))) {
            return unexpected(QStringLiteral("unknown option %1").arg(a));
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1)
        return unexpected(QStringLiteral("needs one launch URI"));
    o.launchUri = positional.at(0);
    return o;
}

} // namespace kivora::check
