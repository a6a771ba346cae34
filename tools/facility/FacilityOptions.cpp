// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "FacilityOptions.h"

#include "StreamNames.h"

#include <QRegularExpression>

#include <map>

namespace kivora::facility {

namespace {

std::optional<qint64> whole(const QString& text, qint64 min, qint64 max)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// A stream or application name: printable, no blanks, no "/" in a stream name.
bool isName(const QString& text, bool slashAllowed)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.:@+-]{1,200}$"));
    static const QRegularExpression app(QStringLiteral("^[A-Za-z0-9_.@+-]{1,100}(/[A-Za-z0-9_.@+-]{1,100})?$"));
    return (slashAllowed ? app : name).match(text).hasMatch();
}

} // namespace

QString FacilityOptions::hostForUrls() const
{
    if (!urlHost.isEmpty())
        return urlHost;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return QStringLiteral("127.0.0.1");
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
               : address.toString();
}

Expected<FacilityOptions, QString> FacilityOptions::parse(const QStringList& arguments)
{
    FacilityOptions o;
    // Options that take a value.
    static const QStringList valued{
        QStringLiteral("--address"),       QStringLiteral("--port"),         QStringLiteral("--url-host"),
        QStringLiteral("--app"),           QStringLiteral("--publish-name"), QStringLiteral("--play-name"),
        QStringLiteral("--party-size"),    QStringLiteral("--party-fps"),    QStringLiteral("--party-bandwidth"),
        QStringLiteral("--log-file"),      QStringLiteral("--script"),       QStringLiteral("--via"),
        QStringLiteral("--answer-delay"),  QStringLiteral("--visit"),        QStringLiteral("--settings-port"),
        QStringLiteral("--start-offset"),  QStringLiteral("--end-offset"),   QStringLiteral("--stats"),
        QStringLiteral("--stats-interval")};
    static const QStringList flags{QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--no-party"),
                                   QStringLiteral("--no-stdin")};

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        if (flags.contains(name)) {
            if (value)
                return unexpected(QStringLiteral("%1 takes no value").arg(name));
            if (name == QLatin1String("--help") || name == QLatin1String("-h"))
                o.help = true;
            else if (name == QLatin1String("--no-party"))
                o.otherParty = false;
            else
                o.readStandardInput = false;
            continue;
        }
        if (!valued.contains(name))
            return unexpected(QStringLiteral("unknown option %1 (--help lists them)").arg(name));
        if (!value) {
            if (i + 1 >= arguments.size())
                return unexpected(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[++i];
        }
        const QString& v = *value;
        const auto bad = [&](const QString& what) { return unexpected(QStringLiteral("%1 takes %2").arg(name, what)); };

        if (name == QLatin1String("--address")) {
            if (!o.address.setAddress(v))
                return bad(QStringLiteral("an IP address"));
        } else if (name == QLatin1String("--port")) {
            const auto port = whole(v, 0, 65535);
            if (!port)
                return bad(QStringLiteral("a port from 0 (any free one) to 65535"));
            o.port = quint16(*port);
        } else if (name == QLatin1String("--url-host")) {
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
            const QStringList sides = v.split(QLatin1Char('x'));
            const auto w = sides.size() == 2 ? whole(sides[0], 16, MAX_PICTURE_SIDE) : std::nullopt;
            const auto h = sides.size() == 2 ? whole(sides[1], 16, MAX_PICTURE_SIDE) : std::nullopt;
            if (!w || !h || *w % 2 || *h % 2)
                return bad(QStringLiteral("WIDTHxHEIGHT, even, 16 to %1").arg(MAX_PICTURE_SIDE));
            o.partyWidth = int(*w);
            o.partyHeight = int(*h);
        } else if (name == QLatin1String("--party-fps")) {
            const auto fps = whole(v, 1, 60);
            if (!fps)
                return bad(QStringLiteral("frames a second from 1 to 60"));
            o.partyFps = double(*fps);
        } else if (name == QLatin1String("--party-bandwidth")) {
            const auto bps = whole(v, 4096, MAX_RATE_BYTES_PER_SECOND);
            if (!bps)
                return bad(QStringLiteral("bytes a second from 4096 to %1").arg(MAX_RATE_BYTES_PER_SECOND));
            o.partyBandwidth = int(*bps);
        } else if (name == QLatin1String("--log-file")) {
            if (v.isEmpty())
                return bad(QStringLiteral("a file"));
            o.logFile = v;
        } else if (name == QLatin1String("--script")) {
            o.scriptFile = v;
        } else if (name == QLatin1String("--via")) {
            if (v == QLatin1String("call"))
                o.route = OperatorCommand::Route::Call;
            else if (v == QLatin1String("stream"))
                o.route = OperatorCommand::Route::Stream;
            else
                return bad(QStringLiteral("call or stream"));
        } else if (name == QLatin1String("--answer-delay")) {
            const auto ms = whole(v, 0, MAX_ANSWER_DELAY_MS);
            if (!ms)
                return bad(QStringLiteral("milliseconds from 0 to %1").arg(MAX_ANSWER_DELAY_MS));
            o.answerDelayMs = int(*ms);
        } else if (name == QLatin1String("--visit")) {
            o.visitFile = v;
        } else if (name == QLatin1String("--settings-port")) {
            const auto port = whole(v, 0, 65535);
            if (!port)
                return bad(QStringLiteral("a port from 0 (any free one) to 65535"));
            o.settingsPort = quint16(*port);
        } else if (name == QLatin1String("--start-offset") || name == QLatin1String("--end-offset")) {
            const auto seconds = whole(v, -MAX_OFFSET_SECONDS, MAX_OFFSET_SECONDS);
            if (!seconds)
                return bad(QStringLiteral("whole seconds from -%1 to %1").arg(MAX_OFFSET_SECONDS));
            (name == QLatin1String("--start-offset") ? o.startOffset : o.endOffset) = *seconds;
        } else if (name == QLatin1String("--stats")) {
            if (v.isEmpty())
                return bad(QStringLiteral("a file, or - for standard output"));
            o.statsFile = v;
        } else if (name == QLatin1String("--stats-interval")) {
            const auto ms = whole(v, MIN_STATS_INTERVAL_MS, MAX_STATS_INTERVAL_MS);
            if (!ms)
                return bad(
                    QStringLiteral("milliseconds from %1 to %2").arg(MIN_STATS_INTERVAL_MS).arg(MAX_STATS_INTERVAL_MS));
            o.statsIntervalMs = int(*ms);
        }
    }
    if ((o.startOffset || o.endOffset || o.settingsPort != 0) && !o.visitFile)
        return unexpected(QStringLiteral("--start-offset, --end-offset and --settings-port go with --visit FILE"));
    if (o.statsFile && !o.otherParty)
        return unexpected(QStringLiteral("--stats are the other party's: not with --no-party"));
    if (o.publishName && o.playName && wireStreamName(*o.publishName) == wireStreamName(*o.playName))
        return unexpected(QStringLiteral("the visitor cannot publish the name it plays"));
    return o;
}

QString facilityHelp()
{
    return QStringLiteral(
               "kivora-facility: a local media server for video visits, with an operator and the other party.\n"
               "\n"
               "usage: kivora-facility [options]\n"
               "\n"
               "The server\n"
               "  --address ADDR         listen on ADDR (default 127.0.0.1; 0.0.0.0 for every address)\n"
               "  --port N               RTMP port (default 1935; 0: a free one). Once listening it prints\n"
               "                         \"listening on ADDR:PORT\" and \"visit url rtmp://HOST:PORT/APP\"\n"
               "  --url-host HOST        the host in the URLs given to the visitor (default: the address)\n"
               "  --app APP[/INSTANCE]   the application (default visit); APP alone accepts any instance\n"
               "  --publish-name NAME    the name the visitor publishes (default visitor, or the visit's)\n"
               "  --play-name NAME       the name the visitor plays, the other party's (default facility,\n"
               "                         or the visit's). On the wire both are mp4:NAME.f4v\n"
               "  --log-file FILE        every \"logMessage\" line is appended to FILE\n"
               "                         (default kivora-facility-messages.log)\n"
               "  --via call|stream      how statuses reach the visitor (default call: onTolmakStatus,\n"
               "                         onTolmakPublishStreamStatus, onTolmakPlaybackStreamStatus)\n"
               "  --answer-delay MS      wait MS before answering \"recData\" and \"sendData\"\n"
               "\n"
               "The other party (publishes the name the visitor plays, plays the visitor's)\n"
               "  --no-party             run without it\n"
               "  --party-size WxH       its synthetic camera's size (default 320x240)\n"
               "  --party-fps N          its frame rate (default 15)\n"
               "  --party-bandwidth BPS  its video bytes a second (default 40000)\n"
               "  --stats FILE|-         a JSON line of its statistics every interval (- : standard output)\n"
               "  --stats-interval MS    the interval (default 500)\n"
               "\n"
               "The operator\n"
               "  --script FILE          a timeline of commands (JSON, see the README)\n"
               "  --no-stdin             take no commands from standard input\n"
               "\n"
               "The visit\n"
               "  --visit FILE           also run the local settings service with this visit file, its\n"
               "                         current visit pointed at this server and these stream names, and\n"
               "                         print \"settings service on URL\" and \"launch uri URI\". The launch\n"
               "                         URI carries the visit file's password in the clear: it is the\n"
               "                         demo's own, printed on purpose, and only there, for the\n"
               "                         cross-launch\n"
               "  --settings-port N      the settings service's port (default 0: a free one)\n"
               "  --start-offset S       the visit starts S seconds after the service starts (default: the\n"
               "                         file's \"start\")\n"
               "  --end-offset S         the visit ends S seconds after the service starts\n"
               "\n") +
           operatorCommandHelp();
}

} // namespace kivora::facility
