// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "MediaOptions.h"

#include "StatsLines.h"

namespace kivora::check {

namespace {

std::optional<int> intIn(const QString& text, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

Expected<MediaOptions, QString> MediaOptions::parse(const QStringList& args)
{
    MediaOptions o;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--json")) {
            o.json = true;
            continue;
        }
        if (!a.startsWith(QStringLiteral("--"))) {
            positional.append(a);
            continue;
        }
        if (i + 1 >= args.size())
            return unexpected(QStringLiteral("%1 needs a value").arg(a));
        const QString v = args.at(++i);
        std::optional<int> number;
        if (a == QStringLiteral("--camera")) {
            o.camera = v;
        } else if (a == QStringLiteral("--microphone")) {
            o.microphone = v;
        } else if (a == QStringLiteral("--seconds") && (number = intIn(v, 1, MAX_SECONDS))) {
            o.seconds = *number;
        } else if (a == QStringLiteral("--width") && (number = intIn(v, 16, 4096))) {
            o.width = *number;
        } else if (a == QStringLiteral("--height") && (number = intIn(v, 16, 4096))) {
            o.height = *number;
        } else if (a == QStringLiteral("--fps") && (number = intIn(v, 1, 120))) {
            o.fps = *number;
        } else if (a == QStringLiteral("--bandwidth") && (number = intIn(v, 0, 100'000'000))) {
            o.bandwidth = number;
        } else if (a == QStringLiteral("--quality") && (number = intIn(v, 0, 100))) {
            o.quality = number;
        } else if (a == QStringLiteral("--stats-interval") &&
                   (number = intIn(v, StatsLines::MIN_INTERVAL_MS, StatsLines::MAX_INTERVAL_MS))) {
            o.statsIntervalMs = number;
        } else {
            return unexpected(QStringLiteral("bad option or value: %1 %2").arg(a, v));
        }
    }
    if (positional.size() != 2)
        return unexpected(QStringLiteral("needs an RTMP URL and a stream name"));
    o.url = positional.at(0);
    o.name = positional.at(1);
    return o;
}

} // namespace kivora::check
