// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Timeline.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kivora::facility {

// Turns a JSON script into a checked, time-ordered list of commands, or into one text that says
// what is wrong. load() reads a file, hands the bytes to parse() and puts the path before its
// error. The first fault ends the parse, so a script is taken whole or not at all.
Expected<Timeline, QString> Timeline::parse(const QByteArray& json)
{
    if (json.size() > MAX_FILE_BYTES)
        return unexpected(QStringLiteral("a script has at most %1 bytes").arg(MAX_FILE_BYTES));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return unexpected(QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return unexpected(QStringLiteral("a script is a JSON object"));
    const QJsonObject root = document.object();

    Timeline timeline;
    // A missing key reads as undefined and means publish; null, a number or another word is an
    // error.
    const QJsonValue from = root.value(QStringLiteral("from"));
    if (from.isString() && from.toString() == QLatin1String("start"))
        timeline.from = From::Start;
    else if (from.isString() && from.toString() == QLatin1String("connect"))
        timeline.from = From::Connect;
    else if (from.isUndefined() || (from.isString() && from.toString() == QLatin1String("publish")))
        timeline.from = From::Publish;
    else
        return unexpected(QStringLiteral("\"from\" is \"start\", \"connect\" or \"publish\""));

    // A missing "commands" fails here too, but an empty array is a valid script without entries.
    const QJsonValue commands = root.value(QStringLiteral("commands"));
    if (!commands.isArray())
        return unexpected(QStringLiteral("\"commands\" is an array"));
    const QJsonArray list = commands.toArray();
    if (list.size() > MAX_ENTRIES)
        return unexpected(QStringLiteral("a script has at most %1 commands").arg(MAX_ENTRIES));

    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("commands[%1]").arg(i);
        if (!list[i].isObject())
            return unexpected(where + QStringLiteral(" is not an object"));
        const QJsonObject item = list[i].toObject();
        const QJsonValue at = item.value(QStringLiteral("at"));
        // Both ends are allowed. The upper one, 604800 seconds, is 604800000 ms, which keeps
        // ScriptRunner's signed 32-bit elapsed time from overflowing.
        if (!at.isDouble() || !std::isfinite(at.toDouble()) || at.toDouble() < 0 || at.toDouble() > MAX_AT_SECONDS)
            return unexpected(where +
                              QStringLiteral(": \"at\" is a number of seconds from 0 to %1").arg(MAX_AT_SECONDS));
        const QJsonValue text = item.value(QStringLiteral("command"));
        if (!text.isString())
            return unexpected(where + QStringLiteral(": \"command\" is a text"));
        const auto command = parseOperatorCommand(text.toString());
        if (!command)
            return unexpected(where + QStringLiteral(": ") + command.error().text);
        // Rounded, not cut off: 0.2996 seconds becomes 300 ms, not 299.
        timeline.entries.push_back({std::llround(at.toDouble() * 1000), text.toString().trimmed(), command.value()});
    }
    // Must be stable to keep file order at equal times: entries at 2, 1, 2 run as the second, the
    // first, the third. ScriptRunner stops at the first entry not yet due, so it relies on this
    // order.
    std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.atMs < b.atMs; });
    return timeline;
}

Expected<Timeline, QString> Timeline::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > MAX_FILE_BYTES)
        return unexpected(QStringLiteral("%1: a script has at most %2 bytes").arg(path).arg(MAX_FILE_BYTES));
    // One byte more than allowed, so that a file that grew after the size check fails parse()'s
    // own limit instead of being cut short unnoticed.
    auto parsed = parse(file.read(MAX_FILE_BYTES + 1));
    if (!parsed)
        return unexpected(path + QStringLiteral(": ") + parsed.error());
    return parsed;
}

} // namespace kivora::facility
