// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/CallTracker.h"
#include "platform/rtmp/ClientObject.h"
#include "platform/rtmp/Relay.h"
#include "platform/rtmp/Status.h"
#include "platform/runtime/Clock.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kivora::runtime {
class Runtime;
}

namespace kivora::rtmp {

class MessageChannel;
class Server;
class ServerConnection;
struct SessionEvent;

// The reply a server-side handler gives to a client's call.
struct CallReply {
    bool error = false; // sent as _error with value as its information object
    AmfValue value = AmfValue::null();
};

// The answer to one call of a client, given when the handler is ready (see
// ServerHandler::callLater). Send it once; it goes nowhere once the client
// has gone, or when the client expects no answer.
class LaterReply {
public:
    void send(const CallReply& reply) const;
    // The client waits for an answer (the call carried a transaction id).
    bool expected() const { return _transactionId != 0; }

private:
    friend class ServerConnection;
    LaterReply(ServerConnection& connection, double transactionId);
    QPointer<ServerConnection> _connection;
    double _transactionId;
};

// A publisher's video limited to a rate, for a handler's publishedMedia():
// video goes while a byte budget that refills at bytesPerSecond (saving up at
// most burstBytes) is not spent; a frame larger than what is left goes on
// credit, so the average stays at the rate. Once a frame is dropped, the
// frames up to the next key frame are dropped too without spending the
// budget, since the players could not decode them. Audio always goes.
class VideoRateLimit {
public:
    VideoRateLimit(qint64 bytesPerSecond, qint64 burstBytes);
    // clockMs: the runtime's millisecond clock (it may wrap).
    MediaVerdict verdict(qint32 clockMs, const PublishedMedia& media);

private:
    qint64 _rate;
    qint64 _burst;
    double _budget;
    bool _waitingForKeyFrame = false;
    runtime::Unwrapper _clock{0};
    std::optional<qint64> _last;
};

// Decides what the server does for the calls of its clients. Every decision
// has a default: accept, relay, and no call handled (the client gets an _error).
class ServerHandler {
public:
    virtual ~ServerHandler() = default;
    // A status to refuse the connect with ("NetConnection.Connect.Rejected",
    // "…InvalidApp", or a code of the application's own); nothing accepts.
    virtual std::optional<Status> refuseConnect(ServerConnection& connection, const AmfValue& commandObject);
    virtual void connected(ServerConnection& connection);
    // A call of the client by name; nothing: no such method.
    virtual std::optional<CallReply> call(ServerConnection& connection, const QString& name,
                                          const AmfValues& arguments);
    // A call whose answer may come later, through reply. By default call()
    // decides, and its answer goes at once.
    virtual void callLater(ServerConnection& connection, const QString& name, const AmfValues& arguments,
                           LaterReply reply);
    // A status to refuse a publish or a play with; nothing accepts.
    virtual std::optional<Status> refusePublish(ServerConnection& connection, const QString& streamName);
    virtual std::optional<Status> refusePlay(ServerConnection& connection, const QString& streamName);
    // Each audio and video message of a publisher before the relay carries
    // it (Relay, MediaVerdict); a dropped video message makes the stream's
    // players wait for the next key frame.
    virtual MediaVerdict publishedMedia(ServerConnection& publisher, const QString& streamName,
                                        const PublishedMedia& media);
    // The send queue of a player with unreliable video dropped the stream's
    // video and waits for a key frame (at most once a second per player):
    // a publisher that can should send one now.
    virtual void keyFrameWanted(ServerConnection& player, const QString& streamName);
    virtual void disconnected(ServerConnection& connection);
};

// One client of the server. The application can call the client (with a
// Responder for its reply), send onStatus on one of its streams, and close it.
class ServerConnection : public QObject {
    Q_OBJECT
public:
    ~ServerConnection() override;

    bool isAccepted() const { return _accepted; }
    const AmfValue& connectObject() const { return _connectObject; }
    QString app() const { return _connectObject.property(QStringLiteral("app")).toString(); }

    bool call(const QString& name, std::optional<Responder> responder, const AmfValues& arguments = {});
    // onStatus on a message stream of this client (0: the connection).
    void sendStatus(std::uint32_t streamId, const Status& status);
    // The stream ids this client publishes or plays on, by stream name.
    std::optional<std::uint32_t> playingStream(const QString& streamName) const;
    std::optional<std::uint32_t> publishingStream(const QString& streamName) const;
    // Ends a stream of this client from the server's side: the relay stops
    // carrying media to or from it, the queued media to it is dropped, and
    // the client hears status on it (a player after Stream EOF; the players
    // of a published stream hear "…UnpublishNotify"). The client may publish
    // or play on it again. False when it neither publishes nor plays there.
    bool stopStream(std::uint32_t streamId, const Status& status);
    // Reads this client's connection at no more than bytesPerSecond (0: not
    // at all) or without a limit (nothing, the default). While limited, the
    // socket buffers little (MessageChannel::LIMITED_READ_BUFFER_BYTES), so
    // the client's sends stall behind TCP.
    void setReadLimit(std::optional<qint64> bytesPerSecond);
    std::optional<qint64> readLimit() const;
    // Bytes of every kind handed to the kernel for this client so far
    // (MessageChannel::bytesDrained), media and calls alike.
    qint64 bytesSent() const;
    // Command and data messages from this client that did not decode or
    // passed the AMF limits, skipped with a warning; a reply among them
    // failed its call with "NetConnection.Call.Failed".
    std::uint64_t skippedMessages() const { return _skippedMessages; }
    // Ends the connection once what was sent has gone out.
    void close();

private:
    friend class Server;
    friend class Relay;
    friend class LaterReply;
    ServerConnection(Server& server, runtime::Runtime& runtime, QTcpSocket* socket);

    // What the relay sends to this client's streams.
    void sendStreamBegin(std::uint32_t streamId);
    void sendStreamEof(std::uint32_t streamId);
    void sendData(std::uint32_t streamId, const QString& name, const AmfValues& arguments);
    void sendMedia(std::uint32_t streamId, bool video, std::uint32_t timestamp, const QByteArray& payload);
    bool isOpen() const;
    std::optional<QString> publishedName(std::uint32_t streamId) const;

    void handleEvent(SessionEvent& event);
    void handleCommand(SessionEvent& event);
    void handleConnect(const SessionEvent& event);
    void handleMedia(const SessionEvent& event);
    void reply(double transactionId, const CallReply& value);
    void endStream(std::uint32_t streamId);

    Server& _server;
    MessageChannel* _channel; // child
    bool _accepted = false;
    AmfValue _connectObject;
    CallTracker _calls;
    std::set<std::uint32_t> _streamIds;
    std::uint32_t _nextStreamId = 1;
    std::uint64_t _skippedMessages = 0;
    std::map<std::uint32_t, QString> _publishing; // stream id -> name
    std::map<std::uint32_t, QString> _playing;
};

// The server role: accepts connections on a TCP port, lets a ServerHandler
// decide on connects, calls, publishes and plays, and relays each stream
// from its publisher to its players (Relay).
class Server : public QObject {
    Q_OBJECT
public:
    // handler is observed and may be null (every default decision).
    Server(runtime::Runtime& runtime, ServerHandler* handler, QObject* parent = nullptr);
    ~Server() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return _listener.serverPort(); }
    void close();
    std::vector<ServerConnection*> connections() const;
    // Whether video relayed to players goes however late (the default), or
    // under the send queue's lateness rule, as a publisher's unreliable video.
    void setPlayedVideoReliable(bool reliable) { _playedVideoReliable = reliable; }

Q_SIGNALS:
    void clientConnected(kivora::rtmp::ServerConnection* connection);

private:
    friend class ServerConnection;
    ServerHandler& handler() { return _handler ? *_handler : _defaults; }
    void accept();
    void removeConnection(ServerConnection* connection);
    runtime::Runtime& _runtime;
    ServerHandler* _handler;
    ServerHandler _defaults;
    QTcpServer _listener;
    std::vector<QPointer<ServerConnection>> _connections;
    Relay _relay;
    bool _playedVideoReliable = true;
};

} // namespace kivora::rtmp
