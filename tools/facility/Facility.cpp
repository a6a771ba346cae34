// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Facility.h"

#include "DownlinkTest.h"
#include "LineReader.h"
#include "OtherParty.h"
#include "PartyStatistics.h"
#include "ScriptRunner.h"
#include "StreamNames.h"
#include "Timeline.h"
#include "VisitServer.h"

#include "SettingsService.h"
#include "VisitFile.h"

#include "platform/runtime/Runtime.h"

#include <QFile>
#include <QJsonDocument>
#include <QUrl>

#include <unistd.h>

namespace kivora::facility {

namespace {

// Assembles the server side of a visit and runs it from command lines. start() loads the visit
// file, opens the media server and, as the options ask, adds the other party, a script, the
// settings service, statistics and standard input. Script entries and typed lines both go to
// execute(), which parses them and hands them to the operator; a change to the visit comes back
// through updateVisit() and reaches the settings service. Signals from the server and the party
// become printed lines, statistics events, script starts or key-frame requests.
const QString CURRENT_VISIT = QStringLiteral("currentVisit");

} // namespace

// The stream names begin as the options give them; start() may replace them from the visit file.
// The runtime, the clock and both text streams are borrowed and must outlive this object.
Facility::Facility(runtime::Runtime& runtime, const runtime::Clock& deviceClock, FacilityOptions options,
                   QTextStream& out, QTextStream& err, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _deviceClock(deviceClock),
      _options(std::move(options)),
      _out(out),
      _err(err),
      _publishName(_options.visitorPublishName()),
      _playName(_options.visitorPlayName())
{}

Facility::~Facility() = default;

// Flushed line by line, so a program reading the output through a pipe sees a line as soon as it
// is printed.
void Facility::print(const QString& line)
{
    _out << line << '\n';
    _out.flush();
}

// Does nothing until start() has created the statistics, so without a statistics file events are
// dropped.
void Facility::writeEvent(const QString& name, const QJsonObject& details)
{
    if (_statistics)
        _statistics->writeEvent(name, details);
}

// Takes the port from the server, not from the options, so it names the port actually in use.
// Before the server exists the port reads 0.
QString Facility::visitUrl() const
{
    return QStringLiteral("rtmp://%1:%2/%3")
        .arg(_options.hostForUrls())
        .arg(_server ? _server->port() : 0)
        .arg(_options.app);
}

QString Facility::publishWireName() const { return wireStreamName(_publishName); }

QString Facility::playWireName() const { return wireStreamName(_playName); }

std::optional<QString> Facility::launchUri() const
{
    if (!_settings)
        return std::nullopt;
    const QString login = _visit.value(QStringLiteral("login")).toString();
    const QString password = _visit.value(QStringLiteral("password")).toString();
    QString base = _settings->baseAddress(); // "http://HOST:PORT/"
    base.replace(0, base.indexOf(QLatin1Char(':')), QStringLiteral("kivora"));
    return base + QStringLiteral("start?protocol=http&visitorLogin=") +
           QString::fromLatin1(QUrl::toPercentEncoding(login)) + QStringLiteral("&visitorPassword=") +
           QString::fromLatin1(QUrl::toPercentEncoding(password));
}

// Builds the parts in order of dependence and returns the first error as text. The server must
// listen before its port can go into URLs, and signals are wired before the party, the script or
// the input can cause one. After a failure the parts already made stay in their members until this
// object is destroyed.
Expected<bool, QString> Facility::start()
{
    // The visit file first: it may name the streams.
    if (_options.visitFile) {
        auto visit = tools::VisitFile::load(*_options.visitFile);
        if (!visit)
            return unexpected(visit.error());
        _visit = visit.value().root();
        const QJsonObject current = _visit.value(CURRENT_VISIT).toObject();
        if (!_visit.value(CURRENT_VISIT).isObject())
            return unexpected(QStringLiteral("%1 has no currentVisit").arg(*_options.visitFile));
        // A name given in the options outranks the one in the file.
        if (!_options.publishName && current.value(QStringLiteral("publishName")).isString())
            _publishName = current.value(QStringLiteral("publishName")).toString();
        if (!_options.playName && current.value(QStringLiteral("playName")).isString())
            _playName = current.value(QStringLiteral("playName")).toString();
        // Compared in wire form, the form the two streams carry on the server. The other party
        // publishes what the visitor plays, so equal names would put both publishers on one
        // stream.
        if (publishWireName() == playWireName())
            return unexpected(QStringLiteral("the visitor cannot publish the name it plays"));
    }

    if (auto opened = _logFile.open(_options.logFile); !opened)
        return unexpected(opened.error());

    _server = std::make_unique<VisitServer>(_runtime, _options.app);
    _server->setRoute(_options.route);
    _server->contract().setAnswerDelayMs(_options.answerDelayMs);
    if (!_server->listen(_options.address, _options.port))
        return unexpected(QStringLiteral("cannot listen on %1:%2").arg(_options.address.toString()).arg(_options.port));

    if (_options.otherParty) {
        OtherParty::Settings s;
        // Straight to the address it listens on, whatever name visitors are given.
        FacilityOptions direct = _options;
        direct.urlHost.clear();
        const QString partyHost = direct.hostForUrls();
        s.url = QStringLiteral("rtmp://%1:%2/%3").arg(partyHost).arg(_server->port()).arg(_server->otherPartyApp());
        // Crossed on purpose: the party publishes what the visitor plays and plays what the
        // visitor publishes.
        s.publishName = playWireName();
        s.playName = publishWireName();
        s.width = _options.partyWidth;
        s.height = _options.partyHeight;
        s.fps = _options.partyFps;
        s.bandwidth = _options.partyBandwidth;
        _party = std::make_unique<OtherParty>(_runtime, _deviceClock, s);
        // The adapter's tests measure the link the party's video crosses: the visitor's, not the loopback.
        _linkTest = std::make_unique<DownlinkTest>(
            _runtime, [this] { return _party ? _server->playerOf(_party->publishName()) : nullptr; });
        // The party only borrows the test, which stays owned here. The test looks the visitor up
        // when it starts, so one that joined later is found; a null result makes it report
        // failure.
        _party->setLinkTest(_linkTest.get());
    }
    // Needed before the script or the input runs, since execute() uses it. The party pointer is
    // null when the options ask for no other party.
    _operator = std::make_unique<Operator>(
        *_server, _party.get(), [this](const QString& field, const QJsonValue& value) { updateVisit(field, value); });

    if (_options.scriptFile) {
        auto timeline = Timeline::load(*_options.scriptFile);
        if (!timeline)
            return unexpected(timeline.error());
        // Script entries take the same path as typed commands, so they are parsed, reported and
        // recorded alike.
        _script = std::make_unique<ScriptRunner>(_runtime, timeline.value(),
                                                 [this](const Timeline::Entry& entry) { execute(entry.line); });
    }
    // Comes after the party is created, because its signals are connected here too, and before it
    // starts, so that its first signals are not missed.
    wireEvents();

    print(QStringLiteral("listening on %1:%2").arg(_options.address.toString()).arg(_server->port()));
    print(QStringLiteral("visit url %1").arg(visitUrl()));
    print(QStringLiteral("streams publish %1 play %2").arg(publishWireName(), playWireName()));
    if (_options.visitFile)
        if (auto started = startSettingsService(); !started)
            return started;

    if (_party && !_party->start())
        return unexpected(QStringLiteral("the other party cannot use %1").arg(_server->otherPartyApp()));
    if (_party && _options.statsFile) {
        // A dash sends the statistics to the standard output stream, mixed with the printed lines;
        // any other name is a file whose earlier contents are discarded.
        if (*_options.statsFile == QLatin1String("-")) {
            _statistics = std::make_unique<PartyStatistics>(_runtime, *_party, _out, _options.statsIntervalMs);
        } else {
            _statsFile = std::make_unique<QFile>(*_options.statsFile);
            if (!_statsFile->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return unexpected(
                    QStringLiteral("cannot write %1: %2").arg(*_options.statsFile, _statsFile->errorString()));
            // The stream writes through the file's pointer, so the file has to stay open for as
            // long as the stream is used.
            _statsStream = std::make_unique<QTextStream>(_statsFile.get());
            _statistics = std::make_unique<PartyStatistics>(_runtime, *_party, *_statsStream, _options.statsIntervalMs);
        }
        _statistics->start();
    }
    // Begun after the statistics, so that the script's first commands are recorded as events.
    if (_script && _script->from() == Timeline::From::Start)
        _script->begin();
    // Read last, when the operator and the optional parts exist for a command to act on.
    if (_options.readStandardInput) {
        _input = std::make_unique<LineReader>(STDIN_FILENO);
        connect(_input.get(), &LineReader::lineRead, this, [this](const QString& line) { execute(line); });
        connect(_input.get(), &LineReader::lineTooLong, this, [this] {
            _err << "error: a command line is longer than " << LineReader::MAX_LINE_BYTES << " bytes\n";
            _err.flush();
        });
        _input->start();
    }
    return true;
}

// Serves the file's visit with the values of this run put in: the server's URL, the stream names
// in use and, if given, the offsets from the options. The changed JSON is kept in _visit for later
// edits and parsed again, so it meets the same checks as a visit file. The server must already be
// listening, or the URL would carry port 0.
Expected<bool, QString> Facility::startSettingsService()
{
    QJsonObject current = _visit.value(CURRENT_VISIT).toObject();
    current.insert(QStringLiteral("serverMrl"), visitUrl());
    current.insert(QStringLiteral("publishName"), _publishName);
    current.insert(QStringLiteral("playName"), _playName);
    if (_options.startOffset)
        current.insert(QStringLiteral("start"), double(*_options.startOffset));
    if (_options.endOffset)
        current.insert(QStringLiteral("end"), double(*_options.endOffset));
    _visit.insert(CURRENT_VISIT, current);
    auto visit = tools::VisitFile::parse(QJsonDocument(_visit).toJson());
    if (!visit)
        return unexpected(visit.error());
    _settings = std::make_unique<tools::SettingsService>(visit.value(), _runtime.clock());
    if (!_settings->listen(_options.address, _options.settingsPort, _options.urlHost))
        return unexpected(QStringLiteral("the settings service cannot listen on %1:%2")
                              .arg(_options.address.toString())
                              .arg(_options.settingsPort));
    print(QStringLiteral("settings service on %1").arg(_settings->baseAddress()));
    // The one place the password is shown: the demo's own, for the cross-launch.
    print(QStringLiteral("launch uri %1").arg(*launchUri()));
    return true;
}

// Applies an operator's change to one field of the current visit. The edit is made on the JSON in
// _visit, so successive changes add up, and the whole visit is then parsed and handed to the
// service. Without a settings service there is nobody to tell and the change is ignored.
void Facility::updateVisit(const QString& field, const QJsonValue& value)
{
    if (!_settings)
        return;
    QJsonObject current = _visit.value(CURRENT_VISIT).toObject();
    if (field == QLatin1String("end")) {
        // The visit file counts from the service's start; the command from now.
        const double now = double(_runtime.clock().currentTimeMs() - _settings->startedMs()) / 1000;
        // With the service started 120 s ago, a command to end in 60 s is stored as 180. The other
        // ways of giving the end are removed below, so that only this one is left to count.
        current.insert(field, now + value.toDouble());
        current.remove(QStringLiteral("endTime"));
        current.remove(QStringLiteral("endTimeString"));
        current.remove(QStringLiteral("endOffset"));
    } else {
        current.insert(field, value);
    }
    _visit.insert(CURRENT_VISIT, current);
    // If the parser refuses the result, the service goes on serving the visit it had.
    if (auto visit = tools::VisitFile::parse(QJsonDocument(_visit).toJson()))
        _settings->setVisit(visit.value());
}

// Connects the signals once, during start(). This object is the context of the connections, so
// they end with it. The server's signals are wired in any case; those of the other party only if
// there is one.
void Facility::wireEvents()
{
    VisitServer* server = _server.get();
    connect(server, &VisitServer::visitorConnected, this, [this] {
        print(QStringLiteral("visitor connected"));
        writeEvent(QStringLiteral("visitor"), {{QStringLiteral("what"), QStringLiteral("connected")}});
        if (_script && _script->from() == Timeline::From::Connect)
            _script->begin();
    });
    connect(server, &VisitServer::visitorPublishing, this, [this](const QString& name) {
        print(QStringLiteral("visitor publishing %1").arg(name));
        writeEvent(QStringLiteral("visitor"),
                   {{QStringLiteral("what"), QStringLiteral("publishing")}, {QStringLiteral("name"), name}});
        if (_script && _script->from() == Timeline::From::Publish)
            _script->begin();
    });
    connect(server, &VisitServer::visitorPlaying, this, [this](const QString& name) {
        print(QStringLiteral("visitor playing %1").arg(name));
        writeEvent(QStringLiteral("visitor"),
                   {{QStringLiteral("what"), QStringLiteral("playing")}, {QStringLiteral("name"), name}});
        // A visitor that begins to play hears the other party's size.
        if (_party && name == _party->publishName())
            _party->announce();
    });
    connect(server, &VisitServer::playerWantsKeyFrame, this, [this](const QString& name) {
        // The party can supply key frames only for the stream it publishes itself; requests for
        // other names are left alone.
        if (_party && name == _party->publishName())
            _party->requestKeyFrame();
    });
    connect(server, &VisitServer::visitorReplaced, this, [this](const QString& name) {
        print(QStringLiteral("visitor republishing %1 from a new connection; the earlier one is closed").arg(name));
        writeEvent(QStringLiteral("visitor"),
                   {{QStringLiteral("what"), QStringLiteral("replaced")}, {QStringLiteral("name"), name}});
    });
    connect(server, &VisitServer::visitorDisconnected, this, [this] {
        print(QStringLiteral("visitor gone"));
        writeEvent(QStringLiteral("visitor"), {{QStringLiteral("what"), QStringLiteral("gone")}});
    });
    connect(server, &VisitServer::connectRefused, this,
            [this](const QString& app) { print(QStringLiteral("refused a connect for %1").arg(app)); });
    connect(&server->contract(), &MediaServerContract::logMessageReceived, this,
            [this](const QString& line) { _logFile.append(line); });
    if (!_party)
        return;
    OtherParty* party = _party.get();
    connect(party, &OtherParty::publishStarted, this,
            [this, party] { print(QStringLiteral("other party publishing %1").arg(party->publishName())); });
    connect(party, &OtherParty::playStarted, this,
            [this, party] { print(QStringLiteral("other party playing %1").arg(party->playName())); });
    connect(party, &OtherParty::failed, this,
            [this](const QString& why) { print(QStringLiteral("other party: %1").arg(why)); });
    // Recorded as a statistics event only; a status is not printed.
    connect(party, &OtherParty::statusReceived, this, [this](const QString& source, const rtmp::Status& s) {
        writeEvent(QStringLiteral("status"), {{QStringLiteral("source"), source},
                                              {QStringLiteral("code"), s.code},
                                              {QStringLiteral("description"), s.description},
                                              {QStringLiteral("level"), s.level}});
    });
}

// Runs one command line from the script or standard input. A line that does not parse, or that the
// operator refuses, is reported on the error stream; a successful one is confirmed with "ok" on
// the output. The outcome is returned as well, though the callers wired in start() do not use it.
Operator::Outcome Facility::execute(const QString& line)
{
    const auto command = parseOperatorCommand(line);
    if (!command) {
        // A blank line counts as done, with no confirmation and no event.
        if (command.error().kind == CommandError::Kind::Empty)
            return {Operator::Outcome::Kind::Done, {}};
        _err << "error " << line.trimmed() << ": " << command.error().text << '\n';
        _err.flush();
        return {Operator::Outcome::Kind::Refused, command.error().text};
    }
    const Operator::Outcome outcome = _operator->execute(command.value());
    // Written after the command has run, so the event can say whether it succeeded; the text is
    // cut to 200 characters to bound the record's size.
    writeEvent(QStringLiteral("command"),
               {{QStringLiteral("command"), line.trimmed().left(200)}, {QStringLiteral("ok"), outcome.ok()}});
    if (!outcome.ok()) {
        _err << "error " << line.trimmed() << ": " << outcome.text << '\n';
        _err.flush();
        return outcome;
    }
    if (outcome.kind == Operator::Outcome::Kind::Help)
        _out << outcome.text;
    // Printed after any help text, so the "ok" line marks the end of a command's output; its flush
    // sends the help text out too.
    print(QStringLiteral("ok %1").arg(line.trimmed()));
    // Asked for last, when the confirmation is already flushed and the event written.
    if (outcome.kind == Operator::Outcome::Kind::Quit)
        Q_EMIT quitRequested();
    return outcome;
}

} // namespace kivora::facility
