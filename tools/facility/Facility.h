// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "FacilityOptions.h"
#include "LogMessageFile.h"
#include "Operator.h"

#include "platform/Expected.h"

#include <QJsonObject>
#include <QObject>
#include <QTextStream>

#include <memory>
#include <optional>

namespace kivora::runtime {
class Clock;
class Runtime;
} // namespace kivora::runtime

namespace kivora::tools {
class SettingsService;
}

namespace kivora::facility {

class LineReader;
class DownlinkTest;
class OtherParty;
class PartyStatistics;
class ScriptRunner;
class VisitServer;

// The local facility as a whole, what kivora-facility runs and what tests
// run in their own process: the media server, the other party, the
// operator's script and commands, the "logMessage" file, the other party's
// statistics and, with a visit file, the settings service and the launch URI.
//
// What it prints, one line each, on out: "listening on ADDR:PORT", "visit
// url URL", "streams publish NAME play NAME" (the names on the wire),
// "settings service on URL", "launch uri URI", "ok COMMAND" for each command
// carried out, and what happens ("visitor connected", "visitor publishing
// NAME", ...); on err: "error COMMAND: WHY".
class Facility : public QObject {
    Q_OBJECT
public:
    // runtime drives the server, the other party, the script and the
    // statistics; deviceClock is read on the synthetic devices' capture
    // threads. out and err must outlive the facility.
    Facility(runtime::Runtime& runtime, const runtime::Clock& deviceClock, FacilityOptions options, QTextStream& out,
             QTextStream& err, QObject* parent = nullptr);
    ~Facility() override;

    // Everything listed above, in order; the error says what could not start.
    Expected<bool, QString> start();
    // Carries out one operator line, printing its outcome.
    Operator::Outcome execute(const QString& line);

    const FacilityOptions& options() const { return _options; }
    QString visitUrl() const;
    QString publishWireName() const;
    QString playWireName() const;
    // With a visit file: the URI a visitor's client is cross-launched with.
    // It carries the visit's password in the clear.
    std::optional<QString> launchUri() const;

    VisitServer& server() { return *_server; }
    OtherParty* otherParty() { return _party.get(); }
    tools::SettingsService* settingsService() { return _settings.get(); }
    ScriptRunner* script() { return _script.get(); }

Q_SIGNALS:
    void quitRequested();

private:
    Expected<bool, QString> startSettingsService();
    void updateVisit(const QString& field, const QJsonValue& value);
    void wireEvents();
    void print(const QString& line);
    // An event line among the statistics, when they are written.
    void writeEvent(const QString& name, const QJsonObject& details);

    runtime::Runtime& _runtime;
    const runtime::Clock& _deviceClock;
    FacilityOptions _options;
    QTextStream& _out;
    QTextStream& _err;
    QString _publishName;
    QString _playName;
    std::unique_ptr<VisitServer> _server;
    std::unique_ptr<DownlinkTest> _linkTest;
    std::unique_ptr<OtherParty> _party;
    std::unique_ptr<Operator> _operator;
    LogMessageFile _logFile;
    QJsonObject _visit;
    std::unique_ptr<tools::SettingsService> _settings;
    std::unique_ptr<ScriptRunner> _script;
    std::unique_ptr<QFile> _statsFile;
    std::unique_ptr<QTextStream> _statsStream;
    std::unique_ptr<PartyStatistics> _statistics;
    std::unique_ptr<LineReader> _input;
};

} // namespace kivora::facility
