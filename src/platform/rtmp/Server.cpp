// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Server.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/MessageChannel.h"
#include "platform/rtmp/SendQueue.h"
#include "platform/runtime/Runtime.h"

#include <QLoggingCategory>

#include <algorithm>

// Runs the server side of RTMP connections: accepts sockets, works through each client's commands,
// and passes media and data on to a relay shared by the connections. Events reach a
// ServerConnection from its MessageChannel; until connect has been accepted, other commands, media
// and data are ignored. A client then creates stream ids and publishes or plays on them, with the
// ServerHandler asked before the relay is told. The maps of published and played streams must stay
// in step with the relay, so stopping, closing and removal update both. Handler callbacks may end
// the connection they were given, hence the QPointer checks after them.
Q_LOGGING_CATEGORY(lcRtmpServer, "kivora.rtmp.server")

namespace kivora::rtmp {

namespace {

// Calls that publishing and playing clients make by habit; answered with an
// empty result so that they go on.
bool isCourtesyCall(const QString& name)
{
    // The comparison is case-sensitive. Names listed here are answered before the handler is
    // consulted, so an application cannot handle them through call() or callLater().
    static const QStringList names{QStringLiteral("releaseStream"),  QStringLiteral("FCPublish"),
                                   QStringLiteral("FCUnpublish"),    QStringLiteral("FCSubscribe"),
                                   QStringLiteral("FCUnsubscribe"),  QStringLiteral("_checkbw"),
                                   QStringLiteral("getStreamLength")};
    return names.contains(name);
}

Status status(const QString& code, const QString& description, const QString& level = QStringLiteral("status"))
{
    return {code, description, level};
}

} // namespace

// Negative arguments count as 0. The budget starts full, so a publisher can use its whole burst at
// once. With a burst of 0 the budget can never rise above 0, and all video is dropped.
VideoRateLimit::VideoRateLimit(qint64 bytesPerSecond, qint64 burstBytes)
    : _rate(std::max<qint64>(0, bytesPerSecond)), _burst(std::max<qint64>(0, burstBytes)), _budget(double(_burst))
{}

// Refills the budget for the time since the last video message, then decides. With a rate of 1000,
// a burst of 500 and a first key frame of 2000 bytes, the frame goes and leaves -1500. One second
// later the budget is -500, so a frame is dropped and the wait for a key frame begins. Two seconds
// after that it would be 1500 but is capped at 500, and the next key frame goes.
MediaVerdict VideoRateLimit::verdict(qint32 clockMs, const PublishedMedia& media)
{
    if (!media.video)
        return MediaVerdict::relay();
    // The clock is widened to 64 bits before subtracting, so that a wrap of the 32-bit value does
    // not look like a step back in time.
    const qint64 now = _clock.extend(static_cast<quint32>(clockMs));
    // The first video message has no earlier time to measure from and uses the starting budget. A
    // negative interval counts as 0, so it cannot take budget away.
    if (_last)
        _budget =
            std::min(double(_burst), _budget + double(_rate) * double(std::max<qint64>(0, now - *_last)) / 1000.0);
    // Stored before either drop below, because the refill up to this moment is already in the
    // budget and would otherwise be added twice.
    _last = now;
    if (_waitingForKeyFrame && !media.keyFrame)
        return MediaVerdict::drop();
    // Only a spent budget drops a frame; the frame's size is not compared with what is left. A key
    // frame can be dropped here too, and the wait then goes on to a later one.
    if (_budget <= 0) {
        _waitingForKeyFrame = true;
        return MediaVerdict::drop();
    }
    _waitingForKeyFrame = false;
    _budget -= double(media.payload.size());
    return MediaVerdict::relay();
}

std::optional<Status> ServerHandler::refuseConnect(ServerConnection&, const AmfValue&) { return std::nullopt; }
void ServerHandler::connected(ServerConnection&) {}
std::optional<CallReply> ServerHandler::call(ServerConnection&, const QString&, const AmfValues&)
{
    return std::nullopt;
}
void ServerHandler::callLater(ServerConnection& connection, const QString& name, const AmfValues& arguments,
                              LaterReply reply)
{
    // The default answers before returning. An empty result from call() becomes an error naming
    // the method, so a client that expects an answer is not left waiting.
    const std::optional<CallReply> result = call(connection, name, arguments);
    reply.send(result ? *result
                      : CallReply{true, status(codes::CALL_FAILED, QStringLiteral("Method not found (%1)").arg(name),
                                               QStringLiteral("error"))
                                            .toInfo()});
}
std::optional<Status> ServerHandler::refusePublish(ServerConnection&, const QString&) { return std::nullopt; }
std::optional<Status> ServerHandler::refusePlay(ServerConnection&, const QString&) { return std::nullopt; }
MediaVerdict ServerHandler::publishedMedia(ServerConnection&, const QString&, const PublishedMedia&)
{
    return MediaVerdict::relay();
}
void ServerHandler::keyFrameWanted(ServerConnection&, const QString&) {}
void ServerHandler::disconnected(ServerConnection&) {}

// ---------------------------------------------------------------------------

LaterReply::LaterReply(ServerConnection& connection, double transactionId)
    : _connection(&connection), _transactionId(transactionId)
{}

void LaterReply::send(const CallReply& reply) const
{
    // Both tests are needed: removeConnection() clears _accepted at once, but the object lives on
    // until its deferred deletion, and during that time the pointer is still set.
    if (_connection && _connection->_accepted)
        _connection->reply(_transactionId, reply);
}

// ---------------------------------------------------------------------------

ServerConnection::ServerConnection(Server& server, runtime::Runtime& runtime, QTcpSocket* socket)
    : QObject(&server), _server(server), _channel(new MessageChannel(runtime, Session::Role::Server, socket, this))
{
    _channel->onEvent = [this](SessionEvent& e) { handleEvent(e); };
    // The channel reports only a stream id. An id that is no longer played has no name to look up,
    // so the request is ignored.
    _channel->onKeyFrameWanted = [this](std::uint32_t streamId) {
        const auto played = _playing.find(streamId);
        if (played != _playing.end())
            _server.handler().keyFrameWanted(*this, played->second);
    };
    // removeConnection() defers the deletion, which matters here because this callback belongs to
    // a channel that is a child of the connection.
    _channel->onClosed = [this](FailureKind, const QString& reason) {
        qCDebug(lcRtmpServer) << "client gone:" << reason;
        _server.removeConnection(this);
    };
}

ServerConnection::~ServerConnection() = default;

// True means that the call was handed to the channel, not that the client has answered. The answer
// arrives later as _result or _error in handleCommand(), which finds the responder by transaction
// id.
bool ServerConnection::call(const QString& name, std::optional<Responder> responder, const AmfValues& arguments)
{
    if (!_accepted || !_channel->isOpen())
        return false;
    const auto id = _calls.transactionFor(std::move(responder));
    // Tests whether an id was given at all; an id whose value is 0 would still pass.
    if (!id)
        return false;
    _channel->sendCommand(0, {name, *id, AmfValue::null(), arguments});
    return true;
}

void ServerConnection::sendStatus(std::uint32_t streamId, const Status& s)
{
    // Transaction id 0 marks a command that expects no answer.
    _channel->sendCommand(streamId, {QStringLiteral("onStatus"), 0, AmfValue::null(), {s.toInfo()}});
}

// When several streams play the same name, the lowest id is returned, since the map is ordered by
// id: with 2 and 5 both playing it, the result is 2.
std::optional<std::uint32_t> ServerConnection::playingStream(const QString& streamName) const
{
    for (const auto& [id, name] : _playing)
        if (name == streamName)
            return id;
    return std::nullopt;
}

std::optional<std::uint32_t> ServerConnection::publishingStream(const QString& streamName) const
{
    for (const auto& [id, name] : _publishing)
        if (name == streamName)
            return id;
    return std::nullopt;
}

void ServerConnection::sendStreamBegin(std::uint32_t streamId)
{
    // Written through the session rather than as a channel command, so the channel is flushed
    // explicitly afterwards.
    _channel->session().sendUserControl({UserControlEvent::StreamBegin, streamId, 0});
    _channel->flush();
}

void ServerConnection::sendStreamEof(std::uint32_t streamId)
{
    _channel->session().sendUserControl({UserControlEvent::StreamEof, streamId, 0});
    _channel->flush();
}

void ServerConnection::sendData(std::uint32_t streamId, const QString& name, const AmfValues& arguments)
{
    _channel->sendData(streamId, 0, name, arguments);
}

void ServerConnection::sendMedia(std::uint32_t streamId, bool video, std::uint32_t timestamp, const QByteArray& payload)
{
    // Audio is marked as a key frame because the send queue drops only unmarked frames for being
    // late.
    _channel->queueMedia({streamId, video ? MessageType::Video : MessageType::Audio, timestamp, payload,
                          !video || isKeyFrame(payload), 0});
}

bool ServerConnection::isOpen() const { return _channel->isOpen(); }

std::optional<QString> ServerConnection::publishedName(std::uint32_t streamId) const
{
    const auto it = _publishing.find(streamId);
    return it == _publishing.end() ? std::nullopt : std::optional<QString>(it->second);
}

void ServerConnection::close()
{
    // Only the socket is told to disconnect. The stream maps, the relay and the handler are dealt
    // with in removeConnection() once the channel reports that it has closed.
    if (QTcpSocket* socket = _channel->socket())
        socket->disconnectFromHost();
}

void ServerConnection::reply(double transactionId, const CallReply& value)
{
    // The client gave no transaction id to match an answer to, so none is sent.
    if (transactionId == 0)
        return;
    _channel->sendCommand(0, {value.error ? QStringLiteral("_error") : QStringLiteral("_result"),
                              transactionId,
                              AmfValue::null(),
                              {value.value}});
}

// Commands are passed on even before the connection is accepted, since connect is itself a
// command; handleCommand() makes its own check.
void ServerConnection::handleEvent(SessionEvent& e)
{
    using Kind = SessionEvent::Kind;
    switch (e.kind) {
    case Kind::Command:
        handleCommand(e);
        return;
    case Kind::Skipped:
        qCWarning(lcRtmpServer).noquote() << skippedMessageText(e, ++_skippedMessages);
        // If the skipped message was the reply to one of the server's calls, that call is failed
        // now; its responder would otherwise wait for a reply that has already gone by.
        _calls.failIfReply(e.command.name, e.command.transactionId, e.error);
        return;
    case Kind::Data:
        if (_accepted)
            _server._relay.data(*this, e.streamId, e.data.name, e.data.arguments);
        return;
    case Kind::Audio:
    case Kind::Video:
        if (_accepted)
            handleMedia(e);
        return;
    default:
        return;
    }
}

void ServerConnection::handleMedia(const SessionEvent& e)
{
    // The name is a copy, so it stays valid if the handler ends the stream during its callback.
    // Media on a stream that is not being published is ignored.
    const std::optional<QString> name = publishedName(e.streamId);
    if (!name)
        return;
    const bool video = e.kind == SessionEvent::Kind::Video;
    const PublishedMedia media{video, e.timestamp, e.payload, video && isKeyFrame(e.payload)};
    // The handler may destroy the connection, so the relay is reached through this object only if
    // it still exists.
    const QPointer<ServerConnection> self(this);
    const MediaVerdict verdict = _server.handler().publishedMedia(*this, *name, media);
    if (self)
        _server._relay.media(*this, e.streamId, media, verdict);
}

// Publishing and playing exclude each other on one stream id, so at most one branch applies. The
// id stays in _streamIds, which lets the client use the stream again without another createStream.
bool ServerConnection::stopStream(std::uint32_t streamId, const Status& s)
{
    if (_publishing.count(streamId)) {
        _server._relay.unpublish(*this, streamId, s);
        _publishing.erase(streamId);
        return true;
    }
    if (_playing.count(streamId)) {
        _server._relay.stopPlay(*this, streamId);
        _playing.erase(streamId);
        // Queued media is removed before the end of the stream is announced, so that old frames do
        // not follow the EOF.
        _channel->queue().removeStream(streamId);
        sendStreamEof(streamId);
        sendStatus(streamId, s);
        return true;
    }
    return false;
}

void ServerConnection::setReadLimit(std::optional<qint64> bytesPerSecond) { _channel->setReadLimit(bytesPerSecond); }

std::optional<qint64> ServerConnection::readLimit() const { return _channel->readLimit(); }

qint64 ServerConnection::bytesSent() const { return _channel->bytesDrained(); }

void ServerConnection::handleConnect(const SessionEvent& e)
{
    const Command& c = e.command;
    // Stored before the handler is asked, so that refuseConnect() can already use connectObject()
    // and app(). The connection is not accepted yet, so call() returns false during that callback.
    _connectObject = c.commandObject;
    ServerHandler& handler = _server.handler();
    const QPointer<ServerConnection> self(this);
    if (const auto refusal = handler.refuseConnect(*this, _connectObject)) {
        if (!self)
            return;
        Status s = *refusal;
        // A refusal goes out with level "error" whatever level the handler chose.
        s.level = QStringLiteral("error");
        _channel->sendCommand(0, {QStringLiteral("_error"), c.transactionId, AmfValue::null(), {s.toInfo()}});
        close();
        return;
    }
    if (!self)
        return;
    Session& session = _channel->session();
    session.sendWindowAckSize(DEFAULT_WINDOW_ACK_SIZE);
    session.sendPeerBandwidth(DEFAULT_WINDOW_ACK_SIZE, BandwidthLimit::Dynamic);
    session.setOutgoingChunkSize(OUTGOING_CHUNK_SIZE);
    // Set before connected() runs, because call() and late replies do nothing on a connection that
    // is not accepted.
    _accepted = true;
    const AmfValue properties =
        amfObject({{QStringLiteral("fmsVer"), AmfValue::string(QStringLiteral("KivoraServer/1.0"))},
                   {QStringLiteral("capabilities"), AmfValue::number(31)}});
    AmfValue info = status(codes::CONNECT_SUCCESS, QStringLiteral("Connection succeeded.")).toInfo();
    // An object encoding of 0 tells the client that AMF0 is used.
    info.set(QStringLiteral("objectEncoding"), AmfValue::number(0));
    // Sent directly rather than through reply(), which puts null where this answer carries the
    // server's properties. It precedes connected(), so the client gets its result before anything
    // the handler sends from there.
    _channel->sendCommand(0, {QStringLiteral("_result"), c.transactionId, properties, {info}});
    handler.connected(*this);
}

void ServerConnection::handleCommand(SessionEvent& e)
{
    const Command& c = e.command;
    const QString& name = c.name;
    if (name == QLatin1String("connect")) {
        // A further connect on an accepted connection is ignored without an answer.
        if (!_accepted)
            handleConnect(e);
        return;
    }
    if (!_accepted)
        return;
    if (name == QLatin1String("_result") || name == QLatin1String("_error")) {
        if (auto responder = _calls.take(c.transactionId)) {
            // Either callback of a responder may be unset; a reply of that kind is then consumed
            // silently.
            const auto& f = name == QLatin1String("_result") ? responder->result : responder->error;
            if (f)
                f(replyValue(c.commandObject, c.arguments));
        }
        return;
    }
    if (name == QLatin1String("createStream")) {
        // The limit counts the ids currently held, so deleteStream makes room for another.
        if (_streamIds.size() >= static_cast<std::size_t>(MAX_MESSAGE_STREAMS)) {
            reply(c.transactionId,
                  {true,
                   status(codes::CALL_FAILED, QStringLiteral("too many streams"), QStringLiteral("error")).toInfo()});
            return;
        }
        // Ids count up from 1, leaving 0 for the connection itself, and a deleted id is not handed
        // out again: after creating 1 and 2 and deleting 1, the next is 3.
        const std::uint32_t id = _nextStreamId++;
        _streamIds.insert(id);
        reply(c.transactionId, {false, AmfValue::number(id)});
        return;
    }
    if (isCourtesyCall(name)) {
        reply(c.transactionId,
              {false, name == QLatin1String("getStreamLength") ? AmfValue::number(0) : AmfValue::null()});
        return;
    }
    ServerHandler& handler = _server.handler();
    // A command without arguments gives an empty stream name, which is passed to the handler like
    // any other.
    const QString streamName = c.arguments.empty() ? QString() : c.arguments.front().toString();
    if (name == QLatin1String("publish")) {
        // The id must come from createStream on this connection and be idle; otherwise the request
        // is ignored without a status.
        if (!_streamIds.count(e.streamId) || _publishing.count(e.streamId) || _playing.count(e.streamId))
            return;
        const QPointer<ServerConnection> self(this);
        if (auto refusal = handler.refusePublish(*this, streamName)) {
            if (self)
                sendStatus(e.streamId, *refusal);
            return;
        }
        // The stream is recorded only if the relay takes the publish, so media on a stream it
        // turned down is ignored by handleMedia().
        if (self && _server._relay.publish(*this, e.streamId, streamName))
            _publishing[e.streamId] = streamName;
        return;
    }
    if (name == QLatin1String("play")) {
        if (!_streamIds.count(e.streamId) || _publishing.count(e.streamId) || _playing.count(e.streamId))
            return;
        const QPointer<ServerConnection> self(this);
        if (auto refusal = handler.refusePlay(*this, streamName)) {
            if (self)
                sendStatus(e.streamId, *refusal);
            return;
        }
        if (!self)
            return;
        _playing[e.streamId] = streamName;
        // Set before the relay starts the play, so that the policy already covers the first media
        // queued. The server's setting is read here, so a later change affects only later plays.
        _channel->queue().setVideoReliable(e.streamId, _server._playedVideoReliable);
        _server._relay.play(*this, e.streamId, streamName);
        return;
    }
    if (name == QLatin1String("closeStream")) {
        endStream(e.streamId);
        return;
    }
    if (name == QLatin1String("deleteStream")) {
        // Without an argument, the stream that carried the command is meant. An argument that
        // gives no stream id is ignored rather than replaced by that default.
        const std::optional<std::uint32_t> id =
            c.arguments.empty() ? std::optional(e.streamId) : streamIdFrom(c.arguments.front());
        if (!id) {
            qCDebug(lcRtmpServer) << "deleteStream of" << c.arguments.front().debugText() << "ignored: no stream id";
            return;
        }
        // Ending the stream first takes it out of the relay; only then is its id given up. An id
        // this client does not hold changes nothing in its maps.
        endStream(*id);
        _streamIds.erase(*id);
        return;
    }
    // These get no answer and do not reach the handler; media to the client carries on as before.
    if (name == QLatin1String("receiveAudio") || name == QLatin1String("receiveVideo") ||
        name == QLatin1String("pause") || name == QLatin1String("seek"))
        return;
    handler.callLater(*this, name, c.arguments, LaterReply(*this, c.transactionId));
}

// Each erase reports whether the stream had that role, so the relay is told only about a role that
// was held. Unlike stopStream(), this sends the client no EOF or status itself, as the client
// asked for the end.
void ServerConnection::endStream(std::uint32_t streamId)
{
    if (_publishing.erase(streamId))
        _server._relay.unpublish(*this, streamId);
    if (_playing.erase(streamId))
        _server._relay.stopPlay(*this, streamId);
    _channel->queue().removeStream(streamId);
}

// ---------------------------------------------------------------------------

Server::Server(runtime::Runtime& runtime, ServerHandler* handler, QObject* parent)
    : QObject(parent), _runtime(runtime), _handler(handler), _relay(runtime)
{
    // Registering the type lets Qt carry a Status through queued signal connections.
    qRegisterMetaType<Status>();
    connect(&_listener, &QTcpServer::newConnection, this, &Server::accept);
}

// The connections are children of the server and are deleted later by the QObject base, so the
// relay is cleared while they still exist.
Server::~Server()
{
    _listener.close();
    _handler = nullptr; // no callbacks while tearing down
    _relay.clear();
}

// With port 0 the system picks a free port, which port() then reports. False means that listening
// could not start.
bool Server::listen(const QHostAddress& address, quint16 port) { return _listener.listen(address, port); }

void Server::close()
{
    _listener.close();
    // Loops over a copy, because removeConnection() erases from _connections. The handler still
    // hears disconnected() for each accepted client, unlike in the destructor.
    for (const auto& c : std::vector<QPointer<ServerConnection>>(_connections))
        if (c)
            removeConnection(c);
}

std::vector<ServerConnection*> Server::connections() const
{
    std::vector<ServerConnection*> out;
    for (const auto& c : _connections)
        if (c)
            out.push_back(c);
    return out;
}

void Server::accept()
{
    // One newConnection signal can stand for several waiting sockets, so the pending list is
    // emptied. clientConnected is emitted before the client's connect has been handled, so
    // isAccepted() is still false then.
    while (QTcpSocket* socket = _listener.nextPendingConnection()) {
        auto* connection = new ServerConnection(*this, _runtime, socket);
        _connections.push_back(connection);
        Q_EMIT clientConnected(connection);
    }
}

// Takes a client out of the list, the relay and the handler's view, in that order. Being erased
// from the list first makes a repeated or nested call return early, so the steps below run once
// per connection.
void Server::removeConnection(ServerConnection* connection)
{
    const auto it = std::find(_connections.begin(), _connections.end(), connection);
    if (it == _connections.end())
        return;
    _connections.erase(it);
    // Loops over copies, so that a change to the maps while the relay is at work cannot invalidate
    // the iteration.
    for (const auto& [id, name] : std::map<std::uint32_t, QString>(connection->_publishing))
        _relay.unpublish(*connection, id);
    for (const auto& [id, name] : std::map<std::uint32_t, QString>(connection->_playing))
        _relay.stopPlay(*connection, id);
    connection->_publishing.clear();
    connection->_playing.clear();
    connection->_channel->close();
    const bool wasAccepted = connection->_accepted;
    // Cleared before the handler hears of the loss, so calls and late replies made from
    // disconnected() go nowhere. A client that was never accepted is removed without that
    // callback.
    connection->_accepted = false;
    if (wasAccepted && _handler)
        _handler->disconnected(*connection);
    // Deferred because this can run inside a callback of the connection's own channel, which an
    // immediate delete would destroy while it is still executing.
    connection->deleteLater();
}

} // namespace kivora::rtmp
