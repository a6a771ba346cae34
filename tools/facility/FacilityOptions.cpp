// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "FacilityOptions.h"

#include "StreamNames.h"

#include <QRegularExpression>

namespace kivora::facility {

namespace {

using runtime::wholeNumber;

// A stream or application name: printable, no blanks, no "/" in a stream name.
bool isName(const QString& text, bool slashAllowed)
{
    // A stream name may hold ":" but no "/", while an application may hold one "/" but no ":". So
    // "visit/room1" passes as an application and "a/b/c" does not, and "mp4:visitor" passes only
    // as a stream name. The length limits are 200 for a name and 100 for each half of an
    // application.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.:@+-]{1,200}$"));
    static const QRegularExpression app(QStringLiteral("^[A-Za-z0-9_.@+-]{1,100}(/[A-Za-z0-9_.@+-]{1,100})?$"));
    return (slashAllowed ? app : name).match(text).hasMatch();
}

} // namespace

// The host part that goes before ":PORT" in a URL. An explicit urlHost wins unchanged, brackets
// included, since parse() has already checked its form.
QString FacilityOptions::hostForUrls() const
{
    if (!urlHost.isEmpty())
        return urlHost;
    // A wildcard address is something to listen on, not something a client can connect to, so the
    // loopback address stands in for it.
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return QStringLiteral("127.0.0.1");
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1
    // becomes [::1].
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
               : address.toString();
}

// Works in three steps: the command line object splits the arguments, the loop checks and stores
// each value, and the checks after the loop compare options with each other. The first problem
// found ends the parse with its message, so a caller gets either complete options or none.
Expected<FacilityOptions, QString> FacilityOptions::parse(const QStringList& arguments)
{
    FacilityOptions o;
    const auto commandLine = facilityCommandLine();
    const runtime::CommandLine::Outcome outcome = commandLine->parse(arguments);
    if (outcome == runtime::CommandLine::Outcome::Usage)
        return unexpected(commandLine->error());
    // Help and version return before any value is checked, so the other fields keep their defaults
    // and must not be acted on.
    o.help = outcome == runtime::CommandLine::Outcome::Help;
    o.version = outcome == runtime::CommandLine::Outcome::Version;
    if (o.help || o.version)
        return o;
    const QCommandLineParser& parser = commandLine->parser();
    if (!parser.positionalArguments().isEmpty())
        return unexpected(QStringLiteral("takes options only, not %1").arg(parser.positionalArguments().first()));
    // The two flags carry no value, so the loop below skips them and they are read here. Both are
    // negative on the command line and positive in the struct.
    o.otherParty = !parser.isSet(QStringLiteral("no-party"));
    o.readStandardInput = !parser.isSet(QStringLiteral("no-stdin"));

    // An option declared in facilityCommandLine() needs its own branch in this loop as well. The
    // chain has no final else, so one without a branch would be accepted and have no effect.
    for (const QString& optionName : parser.optionNames()) {
        const QString name = QStringLiteral("--") + optionName;
        if (!parser.isSet(optionName) || parser.values(optionName).isEmpty())
            continue;
        // For an option given several times, value() is the last one: "--port 1 --port 2" comes
        // through this loop twice and stores 2 both times.
        const QString v = parser.value(optionName);
        // Puts the option's name before what it takes, as in "--party-fps takes frames a second
        // from 1 to 60". Each branch returns this error at once.
        const auto bad = [&](const QString& what) { return unexpected(QStringLiteral("%1 takes %2").arg(name, what)); };

        if (name == QLatin1String("--address")) {
            if (!o.address.setAddress(v))
                return bad(QStringLiteral("an IP address"));
        } else if (name == QLatin1String("--port")) {
            // The upper bound is also what makes the cast to quint16 below lossless. Port 0 is
            // valid and asks for any free port.
            const auto port = wholeNumber(v, 0, 65535);
            if (!port)
                return bad(QStringLiteral("a port from 0 (any free one) to 65535"));
            o.port = quint16(*port);
        } else if (name == QLatin1String("--url-host")) {
            // An IPv6 address must come with its brackets, since only the bracketed form admits
            // colons: "[::1]" passes and "::1" does not. hostForUrls() relies on this and adds
            // none to a given host.
            static const QRegularExpression host(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]{1,253})$"));
            if (!host.match(v).hasMatch())
                return bad(QStringLiteral("a host name or address"));
            o.urlHost = v;
        } else if (name == QLatin1String("--app")) {
            if (!isName(v, true))
                return bad(QStringLiteral("APP or APP/INSTANCE (letters, digits, _ . @ + -)"));
            o.app = v;
        } else if (name == QLatin1String("--publish-name") || name == QLatin1String("--play-name")) {
            if (!isName(v, false))
                return bad(QStringLiteral("a stream name (letters, digits, _ . : @ + -)"));
            (name == QLatin1String("--publish-name") ? o.publishName : o.playName) = v;
        } else if (name == QLatin1String("--party-size")) {
            // Only a lower-case "x" separates the sides. "320x240" gives two parts; "320" gives
            // one and "1x2x3" three, and both leave w and h empty, so they fail with the same
            // message as a side out of range.
            const QStringList sides = v.split(QLatin1Char('x'));
            const auto w = sides.size() == 2 ? wholeNumber(sides[0], 16, MAX_PICTURE_SIDE) : std::nullopt;
            const auto h = sides.size() == 2 ? wholeNumber(sides[1], 16, MAX_PICTURE_SIDE) : std::nullopt;
            // The empty checks come first because *w and *h may be read only when they hold a
            // number. An odd side is refused too: "321x240" fails as 321 % 2 is 1.
            if (!w || !h || *w % 2 || *h % 2)
                return bad(QStringLiteral("WIDTHxHEIGHT, even, 16 to %1").arg(MAX_PICTURE_SIDE));
            o.partyWidth = int(*w);
            o.partyHeight = int(*h);
        } else if (name == QLatin1String("--party-fps")) {
            // Whole rates only, although partyFps is a double: "15" is stored as 15.0.
            const auto fps = wholeNumber(v, 1, 60);
            if (!fps)
                return bad(QStringLiteral("frames a second from 1 to 60"));
            o.partyFps = double(*fps);
        } else if (name == QLatin1String("--party-bandwidth")) {
            const auto bps = wholeNumber(v, 4096, MAX_RATE_BYTES_PER_SECOND);
            if (!bps)
                return bad(QStringLiteral("bytes a second from 4096 to %1").arg(MAX_RATE_BYTES_PER_SECOND));
            o.partyBandwidth = int(*bps);
        } else if (name == QLatin1String("--log-file")) {
            // An empty value, as in "--log-file=", still counts as given, so it has to be refused
            // here.
            if (v.isEmpty())
                return bad(QStringLiteral("a file"));
            o.logFile = v;
        } else if (name == QLatin1String("--script")) {
            o.scriptFile = v;
        } else if (name == QLatin1String("--via")) {
            // Matched exactly, in lower case. Without the option the route stays Call, as the
            // struct sets it.
            if (v == QLatin1String("call"))
                o.route = OperatorCommand::Route::Call;
            else if (v == QLatin1String("stream"))
                o.route = OperatorCommand::Route::Stream;
            else
                return bad(QStringLiteral("call or stream"));
        } else if (name == QLatin1String("--answer-delay")) {
            const auto ms = wholeNumber(v, 0, MAX_ANSWER_DELAY_MS);
            if (!ms)
                return bad(QStringLiteral("milliseconds from 0 to %1").arg(MAX_ANSWER_DELAY_MS));
            o.answerDelayMs = int(*ms);
        } else if (name == QLatin1String("--visit")) {
            o.visitFile = v;
        } else if (name == QLatin1String("--settings-port")) {
            const auto port = wholeNumber(v, 0, 65535);
            if (!port)
                return bad(QStringLiteral("a port from 0 (any free one) to 65535"));
            o.settingsPort = quint16(*port);
        } else if (name == QLatin1String("--start-offset") || name == QLatin1String("--end-offset")) {
            // Offsets may be negative, for a visit that began or ended before the service started.
            // The limit is 366 days, 31,622,400 seconds, either way.
            const auto seconds = wholeNumber(v, -MAX_OFFSET_SECONDS, MAX_OFFSET_SECONDS);
            // This tests whether there is a number, not its value, so an offset of 0 is accepted.
            if (!seconds)
                return bad(QStringLiteral("whole seconds from -%1 to %1").arg(MAX_OFFSET_SECONDS));
            (name == QLatin1String("--start-offset") ? o.startOffset : o.endOffset) = *seconds;
        } else if (name == QLatin1String("--stats")) {
            if (v.isEmpty())
                return bad(QStringLiteral("a file, or - for standard output"));
            o.statsFile = v;
        } else if (name == QLatin1String("--stats-interval")) {
            const auto ms = wholeNumber(v, MIN_STATS_INTERVAL_MS, MAX_STATS_INTERVAL_MS);
            if (!ms)
                return bad(
                    QStringLiteral("milliseconds from %1 to %2").arg(MIN_STATS_INTERVAL_MS).arg(MAX_STATS_INTERVAL_MS));
            o.statsIntervalMs = int(*ms);
        }
    }
    // These checks wait until the loop is done, so the order of options on the command line does
    // not matter. The offsets are optionals, so even "--start-offset 0" counts as given, while the
    // port counts only when it differs from its default, 0.
    if ((o.startOffset || o.endOffset || o.settingsPort != 0) && !o.visitFile)
        return unexpected(QStringLiteral("--start-offset, --end-offset and --settings-port go with --visit FILE"));
    // The statistics are measured by the other party, so without it there would be nothing to
    // write.
    if (o.statsFile && !o.otherParty)
        return unexpected(QStringLiteral("--stats are the other party's: not with --no-party"));
    // Compared in their wire form, since two different spellings could still meet as one stream on
    // the server. With only one name given there is nothing to compare yet: the other is a default
    // or comes from the visit file.
    if (o.publishName && o.playName && wireStreamName(*o.publishName) == wireStreamName(*o.playName))
        return unexpected(QStringLiteral("the visitor cannot publish the name it plays"));
    return o;
}

// The single description of the options: parse() reads arguments with it and facilityHelp() prints
// it, so what is accepted and what is documented cannot drift apart. Each call builds a new
// object, which the caller owns.
std::unique_ptr<runtime::CommandLine> facilityCommandLine()
{
    auto c = std::make_unique<runtime::CommandLine>(
        QStringLiteral("kivora-facility"), QStringLiteral("[options]"),
        QStringLiteral("A local media server for video visits, with an operator and the other party."));
    // Naming a value is what makes the parser expect one after the option. An option added through
    // flag() below takes none.
    const auto valued = [&c](const char* name, const char* valueName, const QString& description) {
        c->addOption(QCommandLineOption(QString::fromLatin1(name), description, QString::fromLatin1(valueName)));
    };
    const auto flag = [&c](const char* name, const QString& description) {
        c->addOption(QCommandLineOption(QString::fromLatin1(name), description));
    };
    // beginGroup() goes before the options it covers, so a new option belongs among those of its
    // group.
    c->beginGroup(QStringLiteral("The server"));
    valued("address", "ADDR", QStringLiteral("Listen on ADDR (default 127.0.0.1; 0.0.0.0 for every address)."));
    // The defaults in these texts are written by hand, here 1935 and further down 320x240, 15,
    // 40000 and 500. When one changes in FacilityOptions, its text has to change with it.
    valued("port", "N",
           QStringLiteral("RTMP port (default 1935; 0: a free one). Once listening it prints \"listening on "
                          "ADDR:PORT\" and \"visit url rtmp://HOST:PORT/APP\"."));
    valued("url-host", "HOST", QStringLiteral("The host in the URLs given to the visitor (default: the address)."));
    valued("app", "APP[/INSTANCE]", QStringLiteral("The application (default visit); APP alone accepts any instance."));
    valued("publish-name", "NAME", QStringLiteral("The name the visitor publishes (default visitor, or the visit's)."));
    valued("play-name", "NAME",
           QStringLiteral("The name the visitor plays, the other party's (default facility, or the visit's). On "
                          "the wire both are mp4:NAME.f4v."));
    valued("log-file", "FILE",
           QStringLiteral("Every \"logMessage\" line is appended to FILE (default kivora-facility-messages.log)."));
    valued("via", "call|stream",
           QStringLiteral("How statuses reach the visitor (default call: onTolmakStatus, "
                          "onTolmakPublishStreamStatus, onTolmakPlaybackStreamStatus)."));
    valued("answer-delay", "MS", QStringLiteral("Wait MS before answering \"recData\" and \"sendData\"."));
    c->beginGroup(QStringLiteral("The other party (publishes the name the visitor plays, plays the visitor's)"));
    flag("no-party", QStringLiteral("Run without it."));
    valued("party-size", "WxH", QStringLiteral("Its synthetic camera's size (default 320x240)."));
    valued("party-fps", "N", QStringLiteral("Its frame rate (default 15)."));
    valued("party-bandwidth", "BPS", QStringLiteral("Its video bytes a second (default 40000)."));
    valued("stats", "FILE|-", QStringLiteral("A JSON line of its statistics every interval (- for standard output)."));
    valued("stats-interval", "MS", QStringLiteral("The interval (default 500)."));
    c->beginGroup(QStringLiteral("The operator"));
    valued("script", "FILE", QStringLiteral("A timeline of commands (JSON, see the README)."));
    flag("no-stdin", QStringLiteral("Take no commands from standard input."));
    c->beginGroup(QStringLiteral("The visit"));
    valued("visit", "FILE",
           QStringLiteral("Also run the local settings service with this visit file, its current visit pointed "
                          "at this server and these stream names, and print \"settings service on URL\" and "
                          "\"launch uri URI\". The launch URI carries the visit file's password in the "
                          "clear: it is the demo's own, printed on purpose, and only there, for the cross-launch."));
    valued("settings-port", "N", QStringLiteral("The settings service's port (default 0: a free one)."));
    valued("start-offset", "S",
           QStringLiteral("The visit starts S seconds after the service starts (default: the file's \"start\")."));
    valued("end-offset", "S", QStringLiteral("The visit ends S seconds after the service starts."));
    // The operator's commands are not options and are never parsed here; they only join the help
    // text.
    c->addSection(operatorCommandHelp());
    return c;
}

// Builds the whole command line just to read its text, so it needs no earlier parse.
QString facilityHelp() { return facilityCommandLine()->helpText(); }

} // namespace kivora::facility
