#include "platform/rtmp/Server.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/MessageChannel.h"
#include "platform/rtmp/SendQueue.h"
#include "platform/runtime/Runtime.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRtmpServer, "kivora.rtmp.server")

namespace kivora::rtmp {

namespace {

// Calls that publishing and playing clients make by habit; answered with an
// empty result so that they go on.
bool isCourtesyCall(const QString& name)
{
    static const QStringList names{QStringLiteral("releaseStream"), QStringLiteral("FCPublish"),
                                   QStringLiteral("FCUnpublish"),   QStringLiteral("FCSubscribe"),
                                   QStringLiteral("FCUnsubscribe"), QStringLiteral("_checkbw"),
                                   QStringLiteral("getStreamLength")};
    return names.contains(name);
}

bool isVideoSequenceHeader(const QByteArray& p)
{
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) & 0x0f) == 7 && p.at(1) == 0;
}

bool isAudioSequenceHeader(const QByteArray& p)
{
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) >> 4) == 10 && p.at(1) == 0;
}

Status status(const QString& code, const QString& description, const QString& level = QStringLiteral("status"))
{
    return {code, description, level};
}

} // namespace

std::optional<Status> ServerHandler::refuseConnect(ServerConnection&, const AmfValue&) { return std::nullopt; }
void ServerHandler::connected(ServerConnection&) {}
std::optional<CallReply> ServerHandler::call(ServerConnection&, const QString&, const AmfValues&)
{
    return std::nullopt;
}
std::optional<Status> ServerHandler::refusePublish(ServerConnection&, const QString&) { return std::nullopt; }
std::optional<Status> ServerHandler::refusePlay(ServerConnection&, const QString&) { return std::nullopt; }
void ServerHandler::disconnected(ServerConnection&) {}

// ---------------------------------------------------------------------------

ServerConnection::ServerConnection(Server& server, runtime::Runtime& runtime, QTcpSocket* socket)
    : QObject(&server), _server(server), _channel(new MessageChannel(runtime, Session::Role::Server, socket, this))
{
    _channel->onEvent = [this](SessionEvent& e) { handleEvent(e); };
    _channel->onClosed = [this](const QString& reason) {
        qCDebug(lcRtmpServer) << "client gone:" << reason;
        _server.removeConnection(this);
    };
}

ServerConnection::~ServerConnection() = default;

bool ServerConnection::call(const QString& name, std::optional<Responder> responder, const AmfValues& arguments)
{
    if (!_accepted || !_channel->isOpen())
        return false;
    double id = 0;
    if (responder) {
        const auto added = _calls.add(std::move(*responder));
        if (!added)
            return false;
        id = *added;
    }
    _channel->sendCommand(0, {name, id, AmfValue::null(), arguments});
    return true;
}

void ServerConnection::sendStatus(std::uint32_t streamId, const Status& s)
{
    _channel->sendCommand(streamId, {QStringLiteral("onStatus"), 0, AmfValue::null(), {s.toInfo()}});
}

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

void ServerConnection::close()
{
    if (QTcpSocket* socket = _channel->socket())
        socket->disconnectFromHost();
}

void ServerConnection::reply(double transactionId, const CallReply& value)
{
    if (transactionId == 0)
        return;
    _channel->sendCommand(0, {value.error ? QStringLiteral("_error") : QStringLiteral("_result"), transactionId,
                              AmfValue::null(), {value.value}});
}

void ServerConnection::handleEvent(SessionEvent& e)
{
    using Kind = SessionEvent::Kind;
    switch (e.kind) {
    case Kind::Command:
        handleCommand(e);
        return;
    case Kind::Data:
        if (_accepted)
            _server.relayData(*this, e.streamId, e.data.name, e.data.arguments);
        return;
    case Kind::Audio:
    case Kind::Video:
        if (_accepted)
            _server.relayMedia(*this, e.streamId, e.kind == Kind::Video, e.timestamp, e.payload);
        return;
    default:
        return;
    }
}

void ServerConnection::handleConnect(const SessionEvent& e)
{
    const Command& c = e.command;
    _connectObject = c.commandObject;
    ServerHandler& handler = _server._handler ? *_server._handler : _server._defaults;
    const QPointer<ServerConnection> self(this);
    if (const auto refusal = handler.refuseConnect(*this, _connectObject)) {
        if (!self)
            return;
        Status s = *refusal;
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
    _accepted = true;
    const AmfValue properties = amfObject({{QStringLiteral("fmsVer"), AmfValue::string(QStringLiteral("KivoraServer/1.0"))},
                                           {QStringLiteral("capabilities"), AmfValue::number(31)}});
    AmfValue info = status(codes::CONNECT_SUCCESS, QStringLiteral("Connection succeeded.")).toInfo();
    info.set(QStringLiteral("objectEncoding"), AmfValue::number(0));
    _channel->sendCommand(0, {QStringLiteral("_result"), c.transactionId, properties, {info}});
    handler.connected(*this);
}

void ServerConnection::handleCommand(SessionEvent& e)
{
    const Command& c = e.command;
    const QString& name = c.name;
    if (name == QLatin1String("connect")) {
        if (!_accepted)
            handleConnect(e);
        return;
    }
    if (!_accepted)
        return;
    if (name == QLatin1String("_result") || name == QLatin1String("_error")) {
        if (auto responder = _calls.take(c.transactionId)) {
            const auto& f = name == QLatin1String("_result") ? responder->result : responder->error;
            if (f)
                f(replyValue(c.commandObject, c.arguments));
        }
        return;
    }
    if (name == QLatin1String("createStream")) {
        if (_streamIds.size() >= static_cast<std::size_t>(MAX_MESSAGE_STREAMS)) {
            reply(c.transactionId, {true, status(codes::CALL_FAILED, QStringLiteral("too many streams"), QStringLiteral("error")).toInfo()});
            return;
        }
        const std::uint32_t id = _nextStreamId++;
        _streamIds.insert(id);
        reply(c.transactionId, {false, AmfValue::number(id)});
        return;
    }
    if (isCourtesyCall(name)) {
        reply(c.transactionId, {false, name == QLatin1String("getStreamLength") ? AmfValue::number(0) : AmfValue::null()});
        return;
    }
    ServerHandler& handler = _server._handler ? *_server._handler : _server._defaults;
    const QString streamName = c.arguments.empty() ? QString() : c.arguments.front().toString();
    if (name == QLatin1String("publish")) {
        if (!_streamIds.count(e.streamId) || _publishing.count(e.streamId) || _playing.count(e.streamId))
            return;
        const QPointer<ServerConnection> self(this);
        if (auto refusal = handler.refusePublish(*this, streamName)) {
            if (self)
                sendStatus(e.streamId, *refusal);
            return;
        }
        if (self && _server.publish(*this, e.streamId, streamName))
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
        _server.play(*this, e.streamId, streamName);
        return;
    }
    if (name == QLatin1String("closeStream")) {
        endStream(e.streamId);
        return;
    }
    if (name == QLatin1String("deleteStream")) {
        const auto id = c.arguments.empty() ? e.streamId : static_cast<std::uint32_t>(c.arguments.front().toNumber());
        endStream(id);
        _streamIds.erase(id);
        return;
    }
    if (name == QLatin1String("receiveAudio") || name == QLatin1String("receiveVideo") ||
        name == QLatin1String("pause") || name == QLatin1String("seek"))
        return;
    const QPointer<ServerConnection> self(this);
    const std::optional<CallReply> result = handler.call(*this, name, c.arguments);
    if (!self)
        return;
    if (result)
        reply(c.transactionId, *result);
    else
        reply(c.transactionId,
              {true, status(codes::CALL_FAILED, QStringLiteral("Method not found (%1)").arg(name), QStringLiteral("error")).toInfo()});
}

void ServerConnection::endStream(std::uint32_t streamId)
{
    if (_publishing.erase(streamId))
        _server.unpublish(*this, streamId);
    if (_playing.erase(streamId))
        _server.stopPlay(*this, streamId);
    _channel->queue().removeStream(streamId);
}

// ---------------------------------------------------------------------------

Server::Server(runtime::Runtime& runtime, ServerHandler* handler, QObject* parent)
    : QObject(parent), _runtime(runtime), _handler(handler)
{
    qRegisterMetaType<Status>();
    connect(&_listener, &QTcpServer::newConnection, this, &Server::accept);
}

Server::~Server()
{
    _listener.close();
    _handler = nullptr; // no callbacks while tearing down
    _publications.clear();
}

bool Server::listen(const QHostAddress& address, quint16 port) { return _listener.listen(address, port); }

void Server::close()
{
    _listener.close();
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
    while (QTcpSocket* socket = _listener.nextPendingConnection()) {
        auto* connection = new ServerConnection(*this, _runtime, socket);
        _connections.push_back(connection);
        Q_EMIT clientConnected(connection);
    }
}

void Server::removeConnection(ServerConnection* connection)
{
    const auto it = std::find(_connections.begin(), _connections.end(), connection);
    if (it == _connections.end())
        return;
    _connections.erase(it);
    for (const auto& [id, name] : std::map<std::uint32_t, QString>(connection->_publishing))
        unpublish(*connection, id);
    for (const auto& [id, name] : std::map<std::uint32_t, QString>(connection->_playing))
        stopPlay(*connection, id);
    connection->_publishing.clear();
    connection->_playing.clear();
    connection->_channel->close();
    const bool wasAccepted = connection->_accepted;
    connection->_accepted = false;
    if (wasAccepted && _handler)
        _handler->disconnected(*connection);
    connection->deleteLater();
}

bool Server::publish(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    Publication& p = _publications[name];
    if (p.publisher) {
        connection.sendStatus(streamId, status(codes::PUBLISH_BAD_NAME, name + QStringLiteral(" is already published"),
                                               QStringLiteral("error")));
        return false;
    }
    p.publisher = &connection;
    p.publisherStream = streamId;
    p.metadata.reset();
    p.videoHeader.clear();
    p.audioHeader.clear();
    connection.sendStatus(streamId, status(codes::PUBLISH_START, name + QStringLiteral(" is now published.")));
    for (Player& player : p.players) {
        if (!player.connection)
            continue;
        player.waitingForKeyFrame = true;
        player.connection->_channel->session().sendUserControl({UserControlEvent::StreamBegin, player.streamId, 0});
        player.connection->sendStatus(player.streamId, status(codes::PLAY_PUBLISH_NOTIFY, name + QStringLiteral(" is now published.")));
    }
    return true;
}

void Server::unpublish(ServerConnection& connection, std::uint32_t streamId)
{
    for (auto it = _publications.begin(); it != _publications.end(); ++it) {
        Publication& p = it->second;
        if (p.publisher != &connection || p.publisherStream != streamId)
            continue;
        const QString name = it->first;
        p.publisher = nullptr;
        p.publisherStream = 0;
        p.metadata.reset();
        p.videoHeader.clear();
        p.audioHeader.clear();
        if (connection._channel->isOpen())
            connection.sendStatus(streamId, status(codes::UNPUBLISH_SUCCESS, name + QStringLiteral(" is now unpublished.")));
        for (Player& player : p.players) {
            if (!player.connection)
                continue;
            player.connection->_channel->session().sendUserControl({UserControlEvent::StreamEof, player.streamId, 0});
            player.connection->sendStatus(player.streamId, status(codes::PLAY_UNPUBLISH_NOTIFY, name + QStringLiteral(" is now unpublished.")));
        }
        if (p.players.empty())
            _publications.erase(it);
        return;
    }
}

void Server::startPlayer(Publication& p, Player& player)
{
    if (p.metadata)
        player.connection->_channel->sendData(player.streamId, 0, QStringLiteral("onMetaData"), *p.metadata);
    if (!p.videoHeader.isEmpty())
        sendToPlayer(player, true, 0, p.videoHeader);
    if (!p.audioHeader.isEmpty())
        sendToPlayer(player, false, 0, p.audioHeader);
}

void Server::play(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    Publication& p = _publications[name];
    connection._channel->session().sendUserControl({UserControlEvent::StreamBegin, streamId, 0});
    connection.sendStatus(streamId, status(codes::PLAY_RESET, QStringLiteral("Playing and resetting ") + name + QLatin1Char('.')));
    connection.sendStatus(streamId, status(codes::PLAY_START, QStringLiteral("Started playing ") + name + QLatin1Char('.')));
    p.players.push_back({&connection, streamId, true});
    if (p.publisher)
        startPlayer(p, p.players.back());
}

void Server::stopPlay(ServerConnection& connection, std::uint32_t streamId)
{
    for (auto it = _publications.begin(); it != _publications.end(); ++it) {
        auto& players = it->second.players;
        const auto before = players.size();
        players.erase(std::remove_if(players.begin(), players.end(),
                                     [&](const Player& pl) { return !pl.connection || (pl.connection == &connection && pl.streamId == streamId); }),
                      players.end());
        if (players.size() != before) {
            if (players.empty() && !it->second.publisher)
                _publications.erase(it);
            return;
        }
    }
}

Server::Publication* Server::publicationOf(ServerConnection& connection, std::uint32_t streamId)
{
    const auto it = connection._publishing.find(streamId);
    if (it == connection._publishing.end())
        return nullptr;
    const auto p = _publications.find(it->second);
    return p == _publications.end() ? nullptr : &p->second;
}

void Server::sendToPlayer(Player& player, bool video, std::uint32_t timestamp, const QByteArray& payload)
{
    player.connection->_channel->queueMedia(
        {player.streamId, video ? MessageType::Video : MessageType::Audio, timestamp, payload, !video || isKeyFrame(payload), 0});
}

void Server::relayMedia(ServerConnection& from, std::uint32_t streamId, bool video, std::uint32_t timestamp,
                        const QByteArray& payload)
{
    Publication* p = publicationOf(from, streamId);
    if (!p)
        return;
    if (video && isVideoSequenceHeader(payload))
        p->videoHeader = payload;
    if (!video && isAudioSequenceHeader(payload))
        p->audioHeader = payload;
    const bool key = video && isKeyFrame(payload);
    for (Player& player : p->players) {
        if (!player.connection)
            continue;
        if (video) {
            if (player.waitingForKeyFrame && !key)
                continue;
            player.waitingForKeyFrame = false;
        }
        sendToPlayer(player, video, timestamp, payload);
    }
}

void Server::relayData(ServerConnection& from, std::uint32_t streamId, const QString& name, const AmfValues& arguments)
{
    Publication* p = publicationOf(from, streamId);
    if (!p)
        return;
    QString outName = name;
    AmfValues outArgs = arguments;
    if (name == QLatin1String("@setDataFrame")) {
        if (arguments.empty())
            return;
        outName = arguments.front().toString();
        outArgs.erase(outArgs.begin());
        if (outName == QLatin1String("onMetaData"))
            p->metadata = outArgs;
    } else if (name == QLatin1String("@clearDataFrame")) {
        p->metadata.reset();
        return;
    } else if (name == QLatin1String("onMetaData")) {
        p->metadata = outArgs;
    }
    for (Player& player : p->players)
        if (player.connection)
            player.connection->_channel->sendData(player.streamId, 0, outName, outArgs);
}

} // namespace kivora::rtmp
