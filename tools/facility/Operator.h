// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "OperatorCommand.h"

#include <QJsonValue>
#include <QString>

#include <functional>

namespace kivora::facility {

class OtherParty;
class VisitServer;

// Carries out the operator's commands on the server and the other party.
// Each status goes where the visitor's client reads it: visit commands as
// "Tolmak.Publish.Notify" on the visitor's published stream, the ends of a
// visit on its connection, the stops on the stream they stop.
class Operator {
public:
    // What became of a command; failures say why in text.
    struct Outcome {
        enum class Kind { Done, NoVisitor, NoStream, NoOtherParty, Refused, Quit, Help };
        Kind kind = Kind::Done;
        QString text;
        bool ok() const { return kind == Kind::Done || kind == Kind::Quit || kind == Kind::Help; }
    };
    // Tells the settings record of a change of the visit: "end" (seconds
    // from now), "checkedIn" and "suspended" (flags).
    using VisitUpdate = std::function<void(const QString& field, const QJsonValue& value)>;

    static inline const QString PUBLISH_NOTIFY = QStringLiteral("Tolmak.Publish.Notify");
    static inline const QString CONNECT_REJECTED = QStringLiteral("Tolmak.Connect.Rejected");
    static inline const QString CONNECT_CLOSED_BY_SERVER = QStringLiteral("Tolmak.Connect.ClosedByServer");
    static inline const QString PLAY_STOPPED_BY_SERVER = QStringLiteral("Tolmak.Play.StoppedByServer");
    static inline const QString PUBLISH_STOPPED_BY_SERVER = QStringLiteral("Tolmak.Publish.StoppedByServer");
    static inline const QString SET_SERVER_LOGGING = QStringLiteral("onTolmakSetServerLogging");
    static inline const QString SET_PLAY_STREAM = QStringLiteral("onTolmakSetPlayStream");
    // The word before "=" in an extension's parameter.
    static inline const QString EXTEND_PARAMETER = QStringLiteral("secondsRemaining");

    // otherParty may be null (a facility without one); both are observed.
    Operator(VisitServer& server, OtherParty* otherParty, VisitUpdate update = {});

    Outcome execute(const OperatorCommand& command);

private:
    Outcome notify(const QString& description);
    Outcome resume();
    Outcome playStream(const QString& name);

    VisitServer& _server;
    OtherParty* _party;
    VisitUpdate _update;
};

} // namespace kivora::facility
