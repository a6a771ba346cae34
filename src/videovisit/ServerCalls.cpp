// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/ServerCalls.h"

#include "util/NumberText.h"

#include <QStringList>

namespace kivora::videovisit {

namespace {

// Both numbers are counts, so a caller holding an index passes index + 1: a playback status call
// with just a stream name yields "2 arguments expected, 1 given".
QString missing(std::size_t expected, std::size_t got)
{
    return QStringLiteral("%1 arguments expected, %2 given").arg(expected).arg(got);
}

} // namespace

Expected<rtmp::Status, QString> ServerCalls::readStatus(const rtmp::AmfValue& record)
{
    if (!record.hasProperties())
        return unexpected(QStringLiteral("the status record is not an object"));
    const rtmp::AmfValue& code = record.property(QStringLiteral("code"));
    if (!code.isString())
        return unexpected(QStringLiteral("the status record has no code"));
    const rtmp::AmfValue& description = record.property(QStringLiteral("description"));
    // Undefined and null pass here and end up as an empty description; a number or an object
    // refuses the whole record.
    if (!description.isString() && !description.isUndefined() && !description.isNull())
        return unexpected(QStringLiteral("the status record's description is not a text"));
    rtmp::Status status;
    status.code = code.toString();
    status.description = description.toString();
    // The level is optional: when it is missing or not a text, status.level keeps its default and
    // the record is still accepted.
    if (const rtmp::AmfValue& level = record.property(QStringLiteral("level")); level.isString())
        status.level = level.toString();
    return status;
}

QString ServerCalls::joinedText(const rtmp::AmfValue& value)
{
    using Type = rtmp::AmfValue::Type;
    switch (value.type()) {
    case Type::Undefined:
        return QStringLiteral("undefined");
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return value.toBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
        return util::numberText(value.toNumber());
    case Type::String:
        return value.toString();
    case Type::Object:
    case Type::EcmaArray:
        return QStringLiteral("[object Object]");
    case Type::StrictArray: {
        QStringList parts;
        // Null and undefined elements become empty pieces here, unlike at the top level, and
        // nested arrays flatten through the recursion: [1, null, [2, 3]] gives "1,,2,3".
        for (const rtmp::AmfValue& element : value.elements())
            parts << (element.isUndefined() || element.isNull() ? QString() : joinedText(element));
        return parts.join(QLatin1Char(','));
    }
    // A date is given as its plain number, not as a calendar text.
    case Type::Date:
        return util::numberText(value.toNumber());
    }
    return QString();
}

void ServerCalls::install(rtmp::ClientObject& client, ServerCallTarget& target, std::function<bool()> current)
{
    using Handler = std::function<void(const rtmp::AmfValues&)>;
    const auto add = [&client, current](const QString& name, Handler handler) {
        client.setHandler(name, [current, handler = std::move(handler)](const rtmp::AmfValues& arguments) {
            if (current())
                handler(arguments);
            return rtmp::AmfValue::null();
        });
    };
    ServerCallTarget* t = &target;
    // A call with one status record at the argument index given.
    const auto status = [t](const QString& call, const rtmp::AmfValues& arguments,
                            std::size_t index) -> std::optional<rtmp::Status> {
        if (arguments.size() <= index) {
            t->serverCallIgnored(call, missing(index + 1, arguments.size()));
            return std::nullopt;
        }
        auto read = readStatus(arguments[index]);
        if (!read) {
            t->serverCallIgnored(call, read.error());
            return std::nullopt;
        }
        return read.value();
    };
    const auto text = [t](const QString& call, const rtmp::AmfValues& arguments,
                          const QString& what) -> std::optional<QString> {
        if (arguments.empty()) {
            t->serverCallIgnored(call, missing(1, 0));
            return std::nullopt;
        }
        if (!arguments[0].isString()) {
            t->serverCallIgnored(call, QStringLiteral("the %1 is not a text").arg(what));
            return std::nullopt;
        }
        return arguments[0].toString();
    };

    add(ON_STATUS, [t, status](const rtmp::AmfValues& arguments) {
        if (auto s = status(ON_STATUS, arguments, 0))
            t->serverConnectionStatus(*s);
    });
    add(ON_PUBLISH_STREAM_STATUS, [t, status](const rtmp::AmfValues& arguments) {
        if (auto s = status(ON_PUBLISH_STREAM_STATUS, arguments, 0))
            t->serverPublishStreamStatus(*s);
    });
    add(ON_PLAYBACK_STREAM_STATUS, [t, status, text](const rtmp::AmfValues& arguments) {
        const auto name = text(ON_PLAYBACK_STREAM_STATUS, arguments, QStringLiteral("stream name"));
        if (!name)
            return;
        if (auto s = status(ON_PLAYBACK_STREAM_STATUS, arguments, 1))
            t->serverPlaybackStreamStatus(*name, *s);
    });
    add(ON_SET_PLAY_STREAM, [t, text](const rtmp::AmfValues& arguments) {
        if (auto name = text(ON_SET_PLAY_STREAM, arguments, QStringLiteral("stream name")))
            t->serverSetPlayStream(*name);
    });
    add(ON_SET_SERVER_LOGGING, [t, text](const rtmp::AmfValues& arguments) {
        if (auto level = text(ON_SET_SERVER_LOGGING, arguments, QStringLiteral("level")))
            t->serverSetLogging(*level);
    });
    add(ON_BW_DONE, [t](const rtmp::AmfValues& arguments) {
        if (!arguments.empty())
            t->serverBandwidthDone(arguments);
    });
    // The server's own bandwidth check only needs an answer.
    client.setHandler(ON_BW_CHECK, [](const rtmp::AmfValues&) { return rtmp::AmfValue::number(0); });
}

} // namespace kivora::videovisit
