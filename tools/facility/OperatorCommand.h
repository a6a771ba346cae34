// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QString>

#include <optional>

namespace kivora::facility {

// One command of the facility's operator, read from a line of standard input
// or a script entry. The grammar is operatorCommandHelp().
struct OperatorCommand {
    enum class Kind {
        CheckIn,
        Message,
        Extend,
        Suspend,
        Resume,
        Stop,
        Close,
        Reject,
        Logging,
        PlayStream,
        StopPlay,
        StopPublish,
        Read,
        Answer,
        AnswerDelay,
        BandwidthCheck,
        Video,
        Relay,
        RelayDelay,
        Mute,
        Resolution,
        Via,
        Status,
        Help,
        Quit,
    };
    // Where a "status" command sends its record.
    enum class Target { Connection, Publish, Play };
    // How statuses reach the visitor: as the server's status calls, or as
    // onStatus on the connection or the stream.
    enum class Route { Call, Stream };

    Kind kind = Kind::Help;
    // Message text, logging level, stream name or status description.
    QString text;
    // Status code of "status".
    QString code;
    Target target = Target::Connection;
    Route route = Route::Call;
    // "on" (true) or "off" (false) of read, answer, video and mute; absent
    // when a number was given instead.
    std::optional<bool> on;
    // Seconds of extend, bytes per second of read, video and relay, ms of
    // answer-delay and relay-delay.
    qint64 number = 0;
    int width = 0;
    int height = 0;
};

struct CommandError {
    enum class Kind { Empty, TooLong, UnknownCommand, MissingArgument, BadArgument, ExtraArgument };
    Kind kind;
    QString text;
};

// Longest line taken; a message is a line of text.
inline constexpr qsizetype MAX_COMMAND_LENGTH = 4096;
// Bounds of the numbers the commands take.
inline constexpr qint64 MAX_EXTEND_SECONDS = 2'147'483'647; // the client reads 32-bit seconds
inline constexpr qint64 MAX_RATE_BYTES_PER_SECOND = 100'000'000;
inline constexpr qint64 MAX_ANSWER_DELAY_MS = 600'000;
inline constexpr qint64 MAX_RELAY_DELAY_MS = 10'000;
inline constexpr int MAX_PICTURE_SIDE = 1920;

// Reads one line: white space around it is ignored, and so is a line that is
// empty or begins with "#" (CommandError::Kind::Empty).
Expected<OperatorCommand, CommandError> parseOperatorCommand(const QString& line);

// The commands, one a line, as --help and "help" show them.
QString operatorCommandHelp();

} // namespace kivora::facility
