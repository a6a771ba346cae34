// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Operator.h"

#include "OtherParty.h"
#include "StreamNames.h"
#include "VisitServer.h"

namespace kivora::facility {

namespace {

using Kind = Operator::Outcome::Kind;

Operator::Outcome done() { return {Kind::Done, {}}; }

// Turns the count that a server call returns into an outcome: one or more reached is Done, and 0
// gives the caller's failure kind with its text.
Operator::Outcome reachedOrNot(int reached, Kind none, const QString& why)
{
    return reached > 0 ? done() : Operator::Outcome{none, why};
}

// These texts go into failed outcomes. Two of them share the kind NoStream, so there only the text
// tells a missing publisher from a missing player.
const QString NO_VISITOR = QStringLiteral("no visitor is connected");
const QString NO_PUBLISHER = QStringLiteral("no visitor publishes a stream");
const QString NO_PLAYER = QStringLiteral("no visitor plays a stream");
const QString NO_PARTY = QStringLiteral("this facility runs without the other party");

} // namespace

// The server is held by reference and the other party by bare pointer, so both must outlive this
// object. The update callback may be empty, and execute() tests it before use.
Operator::Operator(VisitServer& server, OtherParty* otherParty, VisitUpdate update)
    : _server(server), _party(otherParty), _update(std::move(update))
{}

// Sends the text as the description of a PUBLISH_NOTIFY status to the published streams. With none
// published it fails with NoStream, which callers use to leave the settings record as it was.
Operator::Outcome Operator::notify(const QString& description)
{
    const int reached = _server.sendPublishStreamStatus({PUBLISH_NOTIFY, description});
    return reachedOrNot(reached, Kind::NoStream, NO_PUBLISHER);
}

// A connected other party publishes its stream anew, and the outcome is Done without waiting for
// the start or counting players. Otherwise the server sends the publish notice itself, and then a
// missing player is a failure.
Operator::Outcome Operator::resume()
{
    if (_party && _party->isConnected()) {
        // The relay tells the visitor's player "NetStream.Play.PublishNotify".
        _party->republish();
        return done();
    }
    const int reached = _server.sendPlaybackStreamStatus({rtmp::codes::PLAY_PUBLISH_NOTIFY, QStringLiteral("resumed")});
    return reachedOrNot(reached, Kind::NoStream, NO_PLAYER);
}

// Without a connected other party this only calls the visitors. If the party already publishes
// under the wire name, the call goes out at once, as no new publish start would come to trigger
// it. Otherwise the party moves to the new name first and the call waits for publishStarted.
Operator::Outcome Operator::playStream(const QString& name)
{
    if (!_party || !_party->isConnected()) {
        const int reached = _server.callVisitors(SET_PLAY_STREAM, {rtmp::AmfValue::string(name)});
        return reachedOrNot(reached, Kind::NoVisitor, NO_VISITOR);
    }
    // Tested before the party is touched, so that a command with no visitor leaves its stream
    // alone.
    if (_server.visitors().empty())
        return {Kind::NoVisitor, NO_VISITOR};
    if (wireStreamName(name) == _party->publishName()) {
        _server.callVisitors(SET_PLAY_STREAM, {rtmp::AmfValue::string(name)});
        return done();
    }
    // The visitor switches once the new stream runs, so that it hears no
    // publish notice of it.
    VisitServer* server = &_server;
    // Connected before publishUnder(), so that the start cannot be missed. The connection is
    // single-shot, or each later start, such as that of a resume, would repeat the call. The name
    // is captured by value because the lambda runs after this method has returned.
    QObject::connect(
        _party, &OtherParty::publishStarted, &_server,
        [server, name] { server->callVisitors(SET_PLAY_STREAM, {rtmp::AmfValue::string(name)}); },
        Qt::SingleShotConnection);
    _party->publishUnder(wireStreamName(name));
    // Done here means that the switch has begun; the visitors are called later.
    return done();
}

// Relies on the checks of parseOperatorCommand(): *c.on is read without a test for answer and
// mute, and the casts of c.number to int fit because the parser's bounds do. A command built in
// another way must keep these rules.
Operator::Outcome Operator::execute(const OperatorCommand& c)
{
    using K = OperatorCommand::Kind;
    const auto update = [this](const QString& field, const QJsonValue& value) {
        if (_update)
            _update(field, value);
    };
    const auto needParty = [this]() -> bool { return _party != nullptr; };

    switch (c.kind) {
    case K::CheckIn: {
        Outcome o = notify(QStringLiteral("CheckIn.Yes"));
        // The record changes only after the notice reached a publisher. Extend, suspend and resume
        // keep the same order.
        if (o.ok())
            update(QStringLiteral("checkedIn"), true);
        return o;
    }
    case K::Message:
        return notify(c.text);
    case K::Extend: {
        Outcome o = notify(QStringLiteral("EXTEND::%1=%2").arg(EXTEND_PARAMETER).arg(c.number));
        if (o.ok())
            update(QStringLiteral("end"), double(c.number));
        return o;
    }
    case K::Suspend: {
        Outcome o = notify(QStringLiteral("SUSPEND"));
        if (!o.ok())
            return o;
        // Comes after the notice, so that a suspend which reaches nobody leaves the other party
        // publishing. Only the stream ends here, not the connection, so that resume can publish
        // again.
        if (_party)
            _party->unpublish();
        update(QStringLiteral("suspended"), true);
        return o;
    }
    case K::Resume: {
        Outcome o = resume();
        if (o.ok())
            update(QStringLiteral("suspended"), false);
        return o;
    }
    case K::Stop:
        return notify(QStringLiteral("STOP"));
    case K::Close:
    case K::Reject: {
        const QString code = c.kind == K::Close ? CONNECT_CLOSED_BY_SERVER : CONNECT_REJECTED;
        const QString description =
            c.kind == K::Close ? QStringLiteral("The visit was closed.") : QStringLiteral("The visit was rejected.");
        // The status has to go out before the close is scheduled, because it travels on the
        // connection that will be closed.
        const int reached = _server.sendConnectionStatus({code, description});
        if (reached == 0)
            return {Kind::NoVisitor, NO_VISITOR};
        _server.closeVisitorsLater();
        return done();
    }
    case K::Logging:
        return reachedOrNot(_server.callVisitors(SET_SERVER_LOGGING, {rtmp::AmfValue::string(c.text)}), Kind::NoVisitor,
                            NO_VISITOR);
    case K::PlayStream:
        return playStream(c.text);
    case K::StopPlay:
        return reachedOrNot(
            _server.stopPlaybackStream({PLAY_STOPPED_BY_SERVER, QStringLiteral("Stopped by the server.")}),
            Kind::NoStream, NO_PLAYER);
    case K::StopPublish:
        return reachedOrNot(
            _server.stopPublishStream({PUBLISH_STOPPED_BY_SERVER, QStringLiteral("Stopped by the server.")}),
            Kind::NoStream, NO_PUBLISHER);
    case K::Read:
        // Three forms become one optional limit: "on" is no limit, "off" is a limit of 0, and
        // "read 5000" leaves c.on empty and gives 5000.
        return reachedOrNot(_server.setVisitorReadLimit(c.on ? (*c.on ? std::nullopt : std::optional<qint64>(0))
                                                             : std::optional<qint64>(c.number)),
                            Kind::NoVisitor, NO_VISITOR);
    case K::Relay: {
        if (!needParty())
            return {Kind::NoOtherParty, NO_PARTY};
        // Starts from the current settings and replaces only mode and rate, so that a delay set by
        // relay-delay stays in force.
        VisitServer::PartyVideo video = _server.otherPartyVideo();
        video.mode = c.on ? (*c.on ? VisitServer::PartyVideo::Mode::Relay : VisitServer::PartyVideo::Mode::Drop)
                          : VisitServer::PartyVideo::Mode::Limit;
        video.bytesPerSecond = c.number;
        _server.setOtherPartyVideo(video);
        return done();
    }
    case K::RelayDelay: {
        if (!needParty())
            return {Kind::NoOtherParty, NO_PARTY};
        VisitServer::PartyVideo video = _server.otherPartyVideo();
        video.delayMs = int(c.number);
        _server.setOtherPartyVideo(video);
        return done();
    }
    case K::Answer:
        _server.contract().setAnswering(*c.on);
        return done();
    case K::AnswerDelay:
        // The contract can refuse the delay itself, and the text then names the contract's own
        // maximum, not the parser's.
        if (!_server.contract().setAnswerDelayMs(int(c.number)))
            return {Kind::Refused,
                    QStringLiteral("a delay from 0 to %1 ms").arg(MediaServerContract::MAX_ANSWER_DELAY_MS)};
        return done();
    case K::BandwidthCheck:
        return reachedOrNot(_server.checkVisitorsBandwidth(), Kind::NoVisitor, NO_VISITOR);
    case K::Video:
        if (!needParty())
            return {Kind::NoOtherParty, NO_PARTY};
        if (c.on) {
            _party->setVideo(*c.on);
            return done();
        }
        // Must come before setVideoBandwidth(): switching the video on puts the budget back to the
        // configured bandwidth, which would otherwise overwrite the number just given.
        _party->setVideo(true);
        if (!_party->setVideoBandwidth(int(c.number)))
            return {Kind::Refused, QStringLiteral("the camera refuses %1 bytes a second").arg(c.number)};
        return done();
    case K::Mute:
        if (!needParty())
            return {Kind::NoOtherParty, NO_PARTY};
        _party->setMuted(*c.on);
        return done();
    case K::Resolution:
        if (!needParty())
            return {Kind::NoOtherParty, NO_PARTY};
        if (!_party->setResolution(c.width, c.height))
            return {Kind::Refused, QStringLiteral("the camera refuses %1x%2").arg(c.width).arg(c.height)};
        return done();
    case K::Via:
        _server.setRoute(c.route);
        return done();
    case K::Status: {
        const rtmp::Status status{c.code, c.text};
        // A connection status fails for want of a visitor, the other two for want of a stream,
        // hence the different failure kinds.
        switch (c.target) {
        case OperatorCommand::Target::Connection:
            return reachedOrNot(_server.sendConnectionStatus(status), Kind::NoVisitor, NO_VISITOR);
        case OperatorCommand::Target::Publish:
            return reachedOrNot(_server.sendPublishStreamStatus(status), Kind::NoStream, NO_PUBLISHER);
        case OperatorCommand::Target::Play:
            return reachedOrNot(_server.sendPlaybackStreamStatus(status), Kind::NoStream, NO_PLAYER);
        }
        return done();
    }
    // Help and quit act on nothing here; their kinds tell the caller what to show or that it
    // should end.
    case K::Help:
        return {Kind::Help, operatorCommandHelp()};
    case K::Quit:
        return {Kind::Quit, {}};
    }
    return done();
}

} // namespace kivora::facility
