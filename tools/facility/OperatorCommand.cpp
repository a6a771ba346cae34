// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "OperatorCommand.h"

#include <QRegularExpression>

#include <algorithm>

namespace kivora::facility {

namespace {

using Kind = OperatorCommand::Kind;

// Pairs a typed word with its command. The name points to a string literal, which lets the table
// be constexpr.
struct Word {
    const char* name;
    Kind kind;
};

// The parser finds commands only here, so a Kind without an entry cannot be reached from a line.
// Names must differ, since the search keeps the last match. A new word also needs its line in
// operatorCommandHelp(), which is written by hand.
constexpr Word WORDS[] = {
    {"checkin", Kind::CheckIn},
    {"message", Kind::Message},
    {"extend", Kind::Extend},
    {"suspend", Kind::Suspend},
    {"resume", Kind::Resume},
    {"stop", Kind::Stop},
    {"close", Kind::Close},
    {"reject", Kind::Reject},
    {"logging", Kind::Logging},
    {"play-stream", Kind::PlayStream},
    {"stop-play", Kind::StopPlay},
    {"stop-publish", Kind::StopPublish},
    {"read", Kind::Read},
    {"answer", Kind::Answer},
    {"answer-delay", Kind::AnswerDelay},
    {"bwcheck", Kind::BandwidthCheck},
    {"video", Kind::Video},
    {"relay", Kind::Relay},
    {"relay-delay", Kind::RelayDelay},
    {"mute", Kind::Mute},
    {"resolution", Kind::Resolution},
    {"via", Kind::Via},
    {"status", Kind::Status},
    {"help", Kind::Help},
    {"quit", Kind::Quit},
};

// Wraps kind and text so that a return statement can convert them to the parser's Expected result.
Unexpected<CommandError> fail(CommandError::Kind kind, const QString& text)
{
    return unexpected(CommandError{kind, text});
}

// A whole number from min to max, nothing else.
std::optional<qint64> wholeNumber(const QString& text, qint64 min, qint64 max)
{
    // Admits digits with an optional minus, so that "+5", "1e3" and "0x10" fail here, whatever
    // toLongLong() would make of them. Nineteen digits are the most a qint64 needs.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,19}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Nineteen digits can still overflow: 9999999999999999999 is above 9223372036854775807, and ok
    // is then false.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// What parts the words of a line: blank, tab, line feed, vertical tab, form
// feed and carriage return. Other white space (a no-break space) is part of a word.
bool isBlank(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The words of a text that begins and ends with none of them; a run of blanks parts two words.
QStringList words(const QString& text)
{
    QStringList list;
    const QChar* const end = text.cend();
    // Each round takes the text up to the next blank and then skips the whole run of blanks. For
    // "publish  A.B" the first word ends at 7, the next round starts at 9, and its word ends the
    // text. An empty text never enters the loop and gives an empty list.
    for (const QChar* at = text.cbegin(); at != end;) {
        const QChar* wordEnd = std::find_if(at, end, isBlank);
        list.append(QString(at, wordEnd - at));
        at = std::find_if_not(wordEnd, end, isBlank);
    }
    return list;
}

// Takes only the exact lower-case words. No value means neither, so that read, video and relay can
// go on to try a number while answer and mute refuse.
std::optional<bool> onOff(const QString& text)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

} // namespace

// Works from the outside in: length, surrounding white space, first word, table lookup, then the
// arguments as the command wants them. The first failure ends it. Fields that a command does not
// use keep their defaults, and the ranges checked here are the ones Operator::execute() builds on.
Expected<OperatorCommand, CommandError> parseOperatorCommand(const QString& input)
{
    // Measured before trimming, so blanks around the command count too: 4096 UTF-16 units pass and
    // 4097 fail.
    if (input.size() > MAX_COMMAND_LENGTH)
        return fail(CommandError::Kind::TooLong, QStringLiteral("longer than %1 characters").arg(MAX_COMMAND_LENGTH));
    const QString line = input.trimmed();
    // The line is trimmed by now, so an indented "#" starts a comment as well. Such lines have an
    // error kind of their own, which lets a caller tell them from real mistakes.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return fail(CommandError::Kind::Empty, QStringLiteral("nothing to do"));

    const auto blank = std::find_if(line.cbegin(), line.cend(), isBlank);
    // A value of -1 marks a line of a single word. For "extend 60" the blank is at 6, the word is
    // "extend" and the rest is "60".
    const qsizetype space = blank == line.cend() ? -1 : blank - line.cbegin();
    const QString word = space < 0 ? line : line.left(space);
    // The rest as it stands, for texts; split into words for the others.
    const QString rest = space < 0 ? QString() : line.mid(space).trimmed();

    std::optional<Kind> kind;
    // The comparison respects case, so "Extend" is an unknown command.
    for (const Word& w : WORDS)
        if (word == QLatin1String(w.name))
            kind = w.kind;
    if (!kind)
        return fail(CommandError::Kind::UnknownCommand,
                    QStringLiteral("unknown command %1 (help lists them)").arg(word));
    const QStringList args = words(rest);

    OperatorCommand c;
    c.kind = *kind;
    // Demands an exact number of words. A lambda cannot return from the parser, so it gives back
    // the error, if there is one, and each case passes it on. Too few and too many words differ in
    // kind but show the same usage.
    const auto wantArgs = [&](int count, const char* usage) -> std::optional<CommandError> {
        if (args.size() < count)
            return CommandError{CommandError::Kind::MissingArgument,
                                QStringLiteral("usage: %1").arg(QLatin1String(usage))};
        if (args.size() > count)
            return CommandError{CommandError::Kind::ExtraArgument,
                                QStringLiteral("usage: %1").arg(QLatin1String(usage))};
        return std::nullopt;
    };
    const auto bad = [](const char* usage) {
        return fail(CommandError::Kind::BadArgument, QStringLiteral("usage: %1").arg(QLatin1String(usage)));
    };

    switch (c.kind) {
    // Takes the unsplit rest, so that runs of blanks within a message survive. No text at all is
    // valid and gives an empty message.
    case Kind::Message:
        c.text = rest;
        return c;
    // Any single word passes as a level; its meaning is not checked here.
    case Kind::Logging: {
        if (auto e = wantArgs(1, "logging LEVEL"))
            return unexpected(*e);
        c.text = args[0];
        return c;
    }
    // The name is one word, so a name with a blank in it is refused as an extra argument.
    case Kind::PlayStream: {
        if (auto e = wantArgs(1, "play-stream NAME"))
            return unexpected(*e);
        c.text = args[0];
        return c;
    }
    case Kind::Extend: {
        constexpr const char* usage = "extend SECONDS (0 or more)";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        // Both ends are included: 0 passes and -1 fails.
        const auto seconds = wholeNumber(args[0], 0, MAX_EXTEND_SECONDS);
        if (!seconds)
            return bad(usage);
        c.number = *seconds;
        return c;
    }
    case Kind::Read:
    case Kind::Video:
    case Kind::Relay: {
        const char* usage = c.kind == Kind::Read    ? "read on|off|BYTES_PER_SECOND"
                            : c.kind == Kind::Video ? "video on|off|BYTES_PER_SECOND"
                                                    : "relay on|off|BYTES_PER_SECOND";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        // The words are tried first. If neither fits, c.on stays empty, and that absence is what
        // tells execute() to use c.number.
        c.on = onOff(args[0]);
        if (c.on)
            return c;
        // The range starts at 1, so a rate of 0 is refused and stopping has to be written as
        // "off".
        const auto rate = wholeNumber(args[0], 1, MAX_RATE_BYTES_PER_SECOND);
        if (!rate)
            return bad(usage);
        c.number = *rate;
        return c;
    }
    case Kind::Answer:
    case Kind::Mute: {
        const char* usage = c.kind == Kind::Answer ? "answer on|off" : "mute on|off";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        // There is no number form here, so a command returned from this case has a value in c.on,
        // and execute() may read it untested.
        c.on = onOff(args[0]);
        if (!c.on)
            return bad(usage);
        return c;
    }
    case Kind::AnswerDelay:
    case Kind::RelayDelay: {
        const bool answer = c.kind == Kind::AnswerDelay;
        const char* usage = answer ? "answer-delay MS (0 to 600000)" : "relay-delay MS (0 to 10000)";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        // The two commands share a form but not a limit: 20000 passes for answer-delay and fails
        // for relay-delay. The usage texts above spell the limits out and have to change together
        // with the constants.
        const auto ms = wholeNumber(args[0], 0, answer ? MAX_ANSWER_DELAY_MS : MAX_RELAY_DELAY_MS);
        if (!ms)
            return bad(usage);
        c.number = *ms;
        return c;
    }
    case Kind::Resolution: {
        constexpr const char* usage = "resolution WIDTHxHEIGHT (even, 16 to 1920)";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        // Every "x" parts the text, so "640x480" gives two sides, while "640" gives one and
        // "640x480x2" three, and both of these are refused. A capital "X" parts nothing.
        const QStringList sides = args[0].split(QLatin1Char('x'));
        if (sides.size() != 2)
            return bad(usage);
        const auto w = wholeNumber(sides[0], 16, MAX_PICTURE_SIDE);
        const auto h = wholeNumber(sides[1], 16, MAX_PICTURE_SIDE);
        // The tests run from left to right, so the values are read only once both are known to
        // exist. 641x480 fails because its width is odd.
        if (!w || !h || *w % 2 || *h % 2)
            return bad(usage);
        c.width = int(*w);
        c.height = int(*h);
        return c;
    }
    case Kind::Via: {
        constexpr const char* usage = "via call|stream";
        if (auto e = wantArgs(1, usage))
            return unexpected(*e);
        if (args[0] == QLatin1String("call"))
            c.route = OperatorCommand::Route::Call;
        else if (args[0] == QLatin1String("stream"))
            c.route = OperatorCommand::Route::Stream;
        else
            return bad(usage);
        return c;
    }
    case Kind::Status: {
        constexpr const char* usage = "status connection|publish|play CODE [DESCRIPTION]";
        // wantArgs() asks for an exact count, but a description may have any number of words, so
        // only the lower bound is tested.
        if (args.size() < 2)
            return fail(CommandError::Kind::MissingArgument, QStringLiteral("usage: %1").arg(QLatin1String(usage)));
        if (args[0] == QLatin1String("connection"))
            c.target = OperatorCommand::Target::Connection;
        else if (args[0] == QLatin1String("publish"))
            c.target = OperatorCommand::Target::Publish;
        else if (args[0] == QLatin1String("play"))
            c.target = OperatorCommand::Target::Play;
        else
            return bad(usage);
        c.code = args[1];
        // The description is the text after the code, as it stands.
        const qsizetype at = rest.indexOf(c.code, args[0].size()) + c.code.size();
        // The search for the code starts behind the target, so that a code equal to the target is
        // not found in its place. In "play play  go on" it starts at 4 and finds the code at 5,
        // and the text from 9 on, trimmed, is "go on". Without a description the text is empty.
        c.text = rest.mid(at).trimmed();
        return c;
    }
    // Commands that take no argument end here. A new command with an argument needs a case of its
    // own, or its argument is refused.
    default:
        if (!args.isEmpty())
            return fail(CommandError::Kind::ExtraArgument, QStringLiteral("%1 takes no argument").arg(word));
        return c;
    }
}

QString operatorCommandHelp()
{
    // The text has no placeholders and brings its own line ends, so it can be shown as it is.
    return QStringLiteral(
        "Operator commands, one a line (standard input, or \"command\" of a script entry):\n"
        "  checkin              Tolmak.Publish.Notify \"CheckIn.Yes\" to the visitor's published stream\n"
        "  message [TEXT]       Tolmak.Publish.Notify TEXT as it stands (no TEXT: the empty message,\n"
        "                       which withdraws the last one)\n"
        "  extend SECONDS       Tolmak.Publish.Notify \"EXTEND::secondsRemaining=SECONDS\": the visit\n"
        "                       now ends SECONDS from now\n"
        "  suspend              Tolmak.Publish.Notify \"SUSPEND\"; the other party stops publishing\n"
        "  resume               the other party publishes again: the visitor's played stream hears\n"
        "                       NetStream.Play.PublishNotify\n"
        "  stop                 Tolmak.Publish.Notify \"STOP\"\n"
        "  close                Tolmak.Connect.ClosedByServer to the visitor's connection, which the\n"
        "                       facility closes 1 s later\n"
        "  reject               Tolmak.Connect.Rejected to the visitor's connection, closed 1 s later\n"
        "  logging LEVEL        onTolmakSetServerLogging LEVEL (DEBUG, INFO, any other: off)\n"
        "  play-stream NAME     the other party publishes NAME, then onTolmakSetPlayStream NAME\n"
        "  stop-play            Tolmak.Play.StoppedByServer to the visitor's played stream, which\n"
        "                       the server stops sending\n"
        "  stop-publish         Tolmak.Publish.StoppedByServer to the visitor's published stream,\n"
        "                       which the server stops taking\n"
        "  read on|off|BPS      read the visitor's connection without a limit, not at all (its sends\n"
        "                       stall), or at BPS bytes per second\n"
        "  answer on|off        answer \"recData\" and \"sendData\", or leave them unanswered\n"
        "  answer-delay MS      wait MS before each answer\n"
        "  bwcheck              the server's bandwidth check again (onBWCheck, then onBWDone), after\n"
        "                       which the visitor tests its own bandwidth\n"
        "  video on|off|BPS     the other party's video: back on, stopped (nothing said), or at\n"
        "                       BPS bytes per second\n"
        "  relay on|off|BPS     the server carries the other party's video to the visitor, drops it,\n"
        "                       or lets BPS bytes a second through (whole groups of pictures)\n"
        "  relay-delay MS       the server holds the other party's video MS before carrying it\n"
        "  mute on|off          the other party mutes its video and says so (\"onVideoMuted\")\n"
        "  resolution WxH       the other party's camera size; it sends \"onResolutionChanged\"\n"
        "  via call|stream      statuses go as the server's calls (onTolmakStatus,\n"
        "                       onTolmakPublishStreamStatus, onTolmakPlaybackStreamStatus) or as\n"
        "                       onStatus on the connection or the stream\n"
        "  status connection|publish|play CODE [DESCRIPTION]\n"
        "                       any status record, by the current route\n"
        "  help                 this list\n"
        "  quit                 end the facility\n"
        "Empty lines and lines beginning with # are ignored.\n");
}

} // namespace kivora::facility
