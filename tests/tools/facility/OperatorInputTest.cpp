// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The operator's input: command lines and scripts, good and bad.

#include "FacilityOptions.h"
#include "LineReader.h"
#include "OperatorCommand.h"
#include "StreamNames.h"
#include "Timeline.h"

#include <gtest/gtest.h>

using namespace kivora::facility;
using Kind = OperatorCommand::Kind;
using ErrorKind = CommandError::Kind;

namespace {

// Feeds text to the parsers behind the operator's input and checks both what they accept and how
// they refuse the rest. Covered in turn are single command lines, raw bytes cut into lines, timed
// scripts, command-line options and stream names. The parsers hand back either a value or an
// error, and a script's entries carry commands already parsed, so a bad command surfaces when the
// script is read. Accepted lines are rows of a table whose defaults, empty text, zero and no
// switch, are expectations too: a field that a command does not use must stay at them.
struct GoodLine {
    const char* line;
    Kind kind;
    const char* text = "";
    qint64 number = 0;
    std::optional<bool> on = std::nullopt;
};

// Carries no state; it lets the rows below run as separate tests, so one failing line does not
// hide the others.
class GoodCommand : public ::testing::TestWithParam<GoodLine> {};

} // namespace

TEST_P(GoodCommand, IsRead)
{
    const GoodLine& g = GetParam();
    const auto c = parseOperatorCommand(QString::fromUtf8(g.line));
    // The streamed part is evaluated only when the assertion fails, so error() is not asked of a
    // result that holds a value.
    ASSERT_TRUE(c.hasValue()) << c.error().text.toStdString();
    EXPECT_EQ(c->kind, g.kind);
    EXPECT_EQ(c->text, QString::fromUtf8(g.text));
    // The fields are compared for every row. For "read 20000" that means number 20000 and no
    // switch, for "read off" number 0 and the switch false, so the two forms of one command cannot
    // be confused.
    EXPECT_EQ(c->number, g.number);
    EXPECT_EQ(c->on, g.on);
}

// Blanks around a line are dropped, while those inside a message stay. The largest number for
// extend, 2147483647, is the top of a signed 32-bit integer; one more is refused in the table of
// bad lines. An argument keeps its case, as the two logging rows show.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommand,
    ::testing::Values(
        GoodLine{"checkin", Kind::CheckIn}, GoodLine{"  checkin  ", Kind::CheckIn},
        // The text as it stands, inner blanks and "::" kept.
        GoodLine{"message Please  wait::here", Kind::Message, "Please  wait::here"},
        GoodLine{"message", Kind::Message, ""}, GoodLine{"message   ", Kind::Message, ""},
        GoodLine{"message Grüße", Kind::Message, "Grüße"}, GoodLine{"extend 600", Kind::Extend, "", 600},
        GoodLine{"extend 0", Kind::Extend, "", 0}, GoodLine{"extend 2147483647", Kind::Extend, "", 2147483647},
        GoodLine{"suspend", Kind::Suspend}, GoodLine{"resume", Kind::Resume}, GoodLine{"stop", Kind::Stop},
        GoodLine{"close", Kind::Close}, GoodLine{"reject", Kind::Reject},
        GoodLine{"logging DEBUG", Kind::Logging, "DEBUG"}, GoodLine{"logging debug", Kind::Logging, "debug"},
        GoodLine{"play-stream guest_7", Kind::PlayStream, "guest_7"}, GoodLine{"stop-play", Kind::StopPlay},
        GoodLine{"stop-publish", Kind::StopPublish}, GoodLine{"read off", Kind::Read, "", 0, false},
        GoodLine{"read on", Kind::Read, "", 0, true}, GoodLine{"read 20000", Kind::Read, "", 20000},
        GoodLine{"answer off", Kind::Answer, "", 0, false}, GoodLine{"answer-delay 1500", Kind::AnswerDelay, "", 1500},
        GoodLine{"bwcheck", Kind::BandwidthCheck}, GoodLine{"video off", Kind::Video, "", 0, false},
        GoodLine{"video 8000", Kind::Video, "", 8000}, GoodLine{"relay off", Kind::Relay, "", 0, false},
        GoodLine{"relay 8000", Kind::Relay, "", 8000}, GoodLine{"relay-delay 0", Kind::RelayDelay, "", 0},
        GoodLine{"mute on", Kind::Mute, "", 0, true}, GoodLine{"help", Kind::Help}, GoodLine{"quit", Kind::Quit},
        // Words part at any run of blanks, tabs, line feeds, vertical
        // tabs, form feeds and carriage returns; the text keeps them.
        GoodLine{"logging\tDEBUG", Kind::Logging, "DEBUG"}, GoodLine{"read \t\v\f\r\n 20000", Kind::Read, "", 20000},
        GoodLine{"message\tone\t two", Kind::Message, "one\t two"},
        // A no-break space is part of a word.
        GoodLine{"play-stream a\u00a0b", Kind::PlayStream, "a\u00a0b"}));

TEST(OperatorCommandTest, ArgumentsThatAreNotTextAreReadIntoTheirFields)
{
    const auto status = parseOperatorCommand(QStringLiteral("status play NetStream.Play.Failed  no such  stream "));
    ASSERT_TRUE(status.hasValue());
    // The line splits into target, code and the remaining text. The two blanks before "no" and the
    // one at the end are dropped, but the two inside "such  stream" belong to the text and stay.
    EXPECT_EQ(status->target, OperatorCommand::Target::Play);
    EXPECT_EQ(status->code, QStringLiteral("NetStream.Play.Failed"));
    EXPECT_EQ(status->text, QStringLiteral("no such  stream"));
    // A code that also appears in the target word is found after it.
    const auto odd = parseOperatorCommand(QStringLiteral("status connection c"));
    ASSERT_TRUE(odd.hasValue());
    EXPECT_EQ(odd->code, QStringLiteral("c"));
    // Searching for the code from the start of the line would hit the c of "connection" and leave
    // "onnection c" behind as text.
    EXPECT_EQ(odd->text, QString());

    const auto size = parseOperatorCommand(QStringLiteral("resolution 640x480"));
    ASSERT_TRUE(size.hasValue());
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 480);

    const auto via = parseOperatorCommand(QStringLiteral("via stream"));
    ASSERT_TRUE(via.hasValue());
    EXPECT_EQ(via->route, OperatorCommand::Route::Stream);
}

TEST(OperatorCommandTest, BadLinesAreRefusedWithTheirKind)
{
    // The kind matters as much as the refusal. A blank line and a # note both count as Empty, and
    // an overlong line is TooLong even though its word is unknown as well. No-break and em spaces
    // do not part words, so "checkin" joined to "now" by one is a single unknown word. The number
    // of twenty nines does not fit 64 bits either and must be refused, not wrapped into range.
    const struct {
        QString line;
        ErrorKind kind;
    } cases[] = {
        {QString(), ErrorKind::Empty},
        {QStringLiteral("   "), ErrorKind::Empty},
        {QStringLiteral("# a note"), ErrorKind::Empty},
        {QString(MAX_COMMAND_LENGTH + 1, QLatin1Char('a')), ErrorKind::TooLong},
        {QStringLiteral("checkout"), ErrorKind::UnknownCommand},
        {QStringLiteral("CHECKIN"), ErrorKind::UnknownCommand},
        {QStringLiteral("checkin now"), ErrorKind::ExtraArgument},
        {QStringLiteral("checkin\u00a0now"), ErrorKind::UnknownCommand},
        {QStringLiteral("checkin\u2003now"), ErrorKind::UnknownCommand},
        {QStringLiteral("extend\t10\v20"), ErrorKind::ExtraArgument},
        {QStringLiteral("extend"), ErrorKind::MissingArgument},
        {QStringLiteral("extend -5"), ErrorKind::BadArgument},
        {QStringLiteral("extend 12.5"), ErrorKind::BadArgument},
        {QStringLiteral("extend 2147483648"), ErrorKind::BadArgument},
        {QStringLiteral("extend 99999999999999999999"), ErrorKind::BadArgument},
        {QStringLiteral("extend 10 20"), ErrorKind::ExtraArgument},
        {QStringLiteral("logging"), ErrorKind::MissingArgument},
        {QStringLiteral("play-stream a b"), ErrorKind::ExtraArgument},
        {QStringLiteral("read"), ErrorKind::MissingArgument},
        {QStringLiteral("read 0"), ErrorKind::BadArgument},
        {QStringLiteral("read fast"), ErrorKind::BadArgument},
        {QStringLiteral("video 100000001"), ErrorKind::BadArgument},
        {QStringLiteral("answer maybe"), ErrorKind::BadArgument},
        {QStringLiteral("answer-delay 600001"), ErrorKind::BadArgument},
        {QStringLiteral("relay-delay 10001"), ErrorKind::BadArgument},
        {QStringLiteral("relay slow"), ErrorKind::BadArgument},
        {QStringLiteral("mute yes"), ErrorKind::BadArgument},
        {QStringLiteral("resolution 640"), ErrorKind::BadArgument},
        {QStringLiteral("resolution 641x480"), ErrorKind::BadArgument},
        {QStringLiteral("resolution 4000x480"), ErrorKind::BadArgument},
        {QStringLiteral("resolution x"), ErrorKind::BadArgument},
        {QStringLiteral("via post"), ErrorKind::BadArgument},
        {QStringLiteral("status"), ErrorKind::MissingArgument},
        {QStringLiteral("status play"), ErrorKind::MissingArgument},
        {QStringLiteral("status stream Code"), ErrorKind::BadArgument},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that the overlong case does not flood the failure output.
        SCOPED_TRACE(c.line.left(40).toStdString());
        const auto parsed = parseOperatorCommand(c.line);
        ASSERT_FALSE(parsed.hasValue());
        EXPECT_EQ(parsed.error().kind, c.kind) << parsed.error().text.toStdString();
    }
}

TEST(LineFramerTest, LinesAreCutAtLineBreaksAndALineOverTheLimitIsSkippedToItsEnd)
{
    // "checkin" with its carriage return is exactly 8 bytes, so it passes, and the return stays
    // part of the line. Eight a's pass as well, while nine b's and 24 c's are over the limit and
    // skipped.
    constexpr qsizetype LIMIT = 8;
    const QByteArray input = QByteArray("checkin\r\n\n") + QByteArray(LIMIT, 'a') + '\n' + QByteArray(LIMIT + 1, 'b') +
                             "\nstop\n" + QByteArray(3 * LIMIT, 'c') + "\nlast";
    const QStringList expected{QStringLiteral("checkin\r"), QString(), QString(LIMIT, QLatin1Char('a')),
                               QStringLiteral("stop"), QStringLiteral("last")};
    // Whole, and in pieces of one to five bytes: the same lines.
    for (qsizetype piece : {input.size(), qsizetype(1), qsizetype(2), qsizetype(5)}) {
        SCOPED_TRACE(piece);
        QStringList lines;
        // Counts once per overlong line, not per piece: the 24 c's arrive in several pieces of
        // five yet add only one, which together with the b's makes 2.
        int tooLong = 0;
        LineFramer framer(LIMIT);
        // The handlers are set before the first feed(), because lines are reported while bytes are
        // being fed.
        framer.onLine = [&](const QString& line) { lines << line; };
        framer.onLineTooLong = [&] { ++tooLong; };
        // The input is 63 bytes long, so pieces of 2 and 5 do not come out even; the last one is
        // cut to the remainder, 3 bytes for pieces of 5.
        for (qsizetype at = 0; at < input.size(); at += piece)
            framer.feed(input.constData() + at, std::min(piece, input.size() - at));
        EXPECT_EQ(lines, expected.mid(0, 4)) << "the last line waits for the end";
        // "last" has no line break after it, so feed() holds it back and finish() hands it over as
        // a line of its own.
        framer.finish();
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(tooLong, 2);
    }
}

TEST(OperatorCommandTest, TheHelpListsEveryCommandWord)
{
    const QString help = operatorCommandHelp();
    for (const char* word :
         {"checkin", "message",     "extend",    "suspend",      "resume", "stop",   "close",        "reject",
          "logging", "play-stream", "stop-play", "stop-publish", "read",   "answer", "answer-delay", "video",
          "relay",   "relay-delay", "mute",      "resolution",   "via",    "status", "help",         "quit"}) {
        SCOPED_TRACE(word);
        // The line break, two blanks and trailing blank pin the word to the start of a help entry;
        // otherwise "stop" would be found inside "stop-play".
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(word))));
        // A word counts as known if it parses alone, like "checkin", or fails for another reason,
        // like "extend", which lacks its argument.
        EXPECT_TRUE(parseOperatorCommand(QLatin1String(word)).hasValue() ||
                    parseOperatorCommand(QLatin1String(word)).error().kind != ErrorKind::UnknownCommand);
    }
}

TEST(TimelineTest, EntriesComeInTimeOrderAndTheSameTimeInFileOrder)
{
    // The file gives times in seconds and out of order. Parsing sorts them into milliseconds, 0,
    // 250, 2000 and 2000, and the two equal times must keep their order in the file, so the sort
    // has to be stable.
    const auto t = Timeline::parse(R"({"from": "connect", "commands": [
        {"at": 2, "command": "message second"},
        {"at": 0.25, "command": " checkin "},
        {"at": 2, "command": "message third"},
        {"at": 0, "command": "via stream"}]})");
    ASSERT_TRUE(t.hasValue()) << t.error().toStdString();
    EXPECT_EQ(t->from, Timeline::From::Connect);
    ASSERT_EQ(t->entries.size(), 4u);
    EXPECT_EQ(t->entries[0].atMs, 0);
    EXPECT_EQ(t->entries[1].atMs, 250);
    // The line is stored without the blanks that surround it in the script.
    EXPECT_EQ(t->entries[1].line, QStringLiteral("checkin"));
    EXPECT_EQ(t->entries[1].command.kind, Kind::CheckIn);
    EXPECT_EQ(t->entries[2].command.text, QStringLiteral("second"));
    EXPECT_EQ(t->entries[3].command.text, QStringLiteral("third"));

    // An empty list of commands is a valid script, and without "from" the times count from
    // Publish.
    const auto byDefault = Timeline::parse(R"({"commands": []})");
    ASSERT_TRUE(byDefault.hasValue());
    EXPECT_EQ(byDefault->from, Timeline::From::Publish);
    EXPECT_EQ(Timeline::parse(R"({"from": "start", "commands": []})")->from, Timeline::From::Start);
}

TEST(TimelineTest, BadScriptsSayWhatIsWrong)
{
    // Each error is matched by a fragment that shows which check refused the script. Entries are
    // numbered from 0, so the bad second command is reported as commands[1]. The oversized input
    // is nothing but blanks, yet the error must speak of the limit and not of JSON, so the size is
    // checked before parsing.
    const struct {
        QByteArray json;
        const char* says;
    } cases[] = {
        {"", "not JSON"},
        {"[1, 2]", "a JSON object"},
        {R"({"commands": {}})", "\"commands\" is an array"},
        {R"({"from": "later", "commands": []})", "\"from\""},
        {R"({"from": 3, "commands": []})", "\"from\""},
        {R"({"commands": [7]})", "commands[0] is not an object"},
        {R"({"commands": [{"command": "checkin"}]})", "commands[0]: \"at\""},
        {R"({"commands": [{"at": -1, "command": "checkin"}]})", "commands[0]: \"at\""},
        {R"({"commands": [{"at": "1", "command": "checkin"}]})", "commands[0]: \"at\""},
        {R"({"commands": [{"at": 1e9, "command": "checkin"}]})", "commands[0]: \"at\""},
        {R"({"commands": [{"at": 1}]})", "commands[0]: \"command\" is a text"},
        {R"({"commands": [{"at": 1, "command": "checkin"}, {"at": 1, "command": "dance"}]})",
         "commands[1]: unknown command dance"},
        {R"({"commands": [{"at": 1, "command": ""}]})", "commands[0]: nothing to do"},
        {QByteArray(Timeline::MAX_FILE_BYTES + 1, ' '), "at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.left(60).toStdString());
        const auto t = Timeline::parse(c.json);
        ASSERT_FALSE(t.hasValue());
        EXPECT_TRUE(t.error().contains(QLatin1String(c.says))) << t.error().toStdString();
    }
    QByteArray many = R"({"commands": [)";
    // Running up to and including MAX_ENTRIES makes one entry too many; the entries themselves are
    // valid, so their number is the reason for refusal.
    for (int i = 0; i <= Timeline::MAX_ENTRIES; ++i)
        many += QByteArray(i ? "," : "") + R"({"at": 1, "command": "checkin"})";
    many += "]}";
    EXPECT_FALSE(Timeline::parse(many).hasValue());
    // A file that cannot be opened comes back as an error result, just like a bad script.
    EXPECT_FALSE(Timeline::load(QStringLiteral("/nonexistent/script.json")).hasValue());
}

TEST(FacilityOptionsTest, OptionsAreReadAndCheckedAgainstTheirRanges)
{
    // Values are taken from the next argument or after an equals sign. "-60" and "-" start with a
    // dash but must be read as values of the option before them, not as options.
    const auto o = FacilityOptions::parse(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--app=visit/4711"),
         QStringLiteral("--publish-name"), QStringLiteral("guest"), QStringLiteral("--party-size"),
         QStringLiteral("640x360"), QStringLiteral("--via"), QStringLiteral("stream"), QStringLiteral("--no-stdin"),
         QStringLiteral("--visit"), QStringLiteral("v.json"), QStringLiteral("--start-offset"), QStringLiteral("-60"),
         QStringLiteral("--stats"), QStringLiteral("-")});
    ASSERT_TRUE(o.hasValue()) << o.error().toStdString();
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->app, QStringLiteral("visit/4711"));
    EXPECT_EQ(o->visitorPublishName(), QStringLiteral("guest"));
    // No play name was given, so this is the default.
    EXPECT_EQ(o->visitorPlayName(), QStringLiteral("facility"));
    EXPECT_EQ(o->partyWidth, 640);
    EXPECT_EQ(o->partyHeight, 360);
    EXPECT_EQ(o->route, OperatorCommand::Route::Stream);
    EXPECT_FALSE(o->readStandardInput);
    // Accepted because --visit is present; an offset without it is in the list of bad arguments.
    EXPECT_EQ(o->startOffset, -60);
    EXPECT_EQ(o->statsFile, QStringLiteral("-"));
    EXPECT_EQ(o->hostForUrls(), QStringLiteral("127.0.0.1"));

    // Each inner list is a complete command line. Besides values out of range it holds a missing
    // value, a value given to a plain switch, and pairs that are fine alone but refused together,
    // such as --no-party with --stats.
    const QList<QStringList> bad{
        {QStringLiteral("--port"), QStringLiteral("65536")},
        {QStringLiteral("--port")},
        {QStringLiteral("--address"), QStringLiteral("not-an-address")},
        {QStringLiteral("--app"), QStringLiteral("a/b/c")},
        {QStringLiteral("--app"), QStringLiteral("")},
        {QStringLiteral("--publish-name"), QStringLiteral("with blank")},
        {QStringLiteral("--publish-name"), QStringLiteral("a/b")},
        {QStringLiteral("--party-size"), QStringLiteral("0x0")},
        {QStringLiteral("--party-bandwidth"), QStringLiteral("100")},
        {QStringLiteral("--stats-interval"), QStringLiteral("10")},
        {QStringLiteral("--start-offset"), QStringLiteral("10")}, // without --visit
        {QStringLiteral("--no-party=yes")},
        {QStringLiteral("--no-party"), QStringLiteral("--stats"), QStringLiteral("-")},
        {QStringLiteral("--dance")},
        // mp4:x.f4v and x are one stream on the wire.
        {QStringLiteral("--publish-name"), QStringLiteral("x"), QStringLiteral("--play-name"),
         QStringLiteral("mp4:x.f4v")},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_FALSE(FacilityOptions::parse(args).hasValue());
    }
    // Asking for help is a successful parse with a flag set, not an error.
    EXPECT_TRUE(FacilityOptions::parse({QStringLiteral("-h")})->help);
    EXPECT_TRUE(facilityHelp().contains(QLatin1String("--visit FILE")));
    EXPECT_TRUE(facilityHelp().contains(QLatin1String("password")));
}

TEST(StreamNamesTest, NamesOnTheWireAreTheMappedOnes)
{
    // The mapping adds the "mp4:" prefix and the ".f4v" suffix where they are missing. Both are
    // recognised in any case, and a name that already has them passes through unchanged.
    EXPECT_EQ(wireStreamName(QStringLiteral("visit_42")), QStringLiteral("mp4:visit_42.f4v"));
    EXPECT_EQ(wireStreamName(QStringLiteral("MP4:Visit_42.F4V")), QStringLiteral("MP4:Visit_42.F4V"));
    EXPECT_EQ(wireStreamName(QStringLiteral("mp4:a")), QStringLiteral("mp4:a.f4v"));
    // Mapping twice gives the same as mapping once, so a name that is already in wire form can go
    // through again without harm.
    EXPECT_EQ(wireStreamName(wireStreamName(QStringLiteral("a.f4v"))), QStringLiteral("mp4:a.f4v"));
}
