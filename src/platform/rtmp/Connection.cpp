// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Connection.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/MessageChannel.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"

#include <QLoggingCategory>
#include <QSslSocket>

// Runs the client end of an RTMP connection over one MessageChannel at a time. connectTo() opens
// the socket and wires the channel's callbacks; established() then sends connect, whose reply sets
// _state and goes out as status(). Incoming events pass through handleEvent(), and commands on to
// handleCommand(), which gives replies to _calls, stream messages to the Stream of that id and
// other calls to _client. Streams send through the StreamLink overrides, which send nothing while
// _channel is null. Each way of ending goes through dropChannel(), which also detaches the
// streams.
Q_LOGGING_CATEGORY(lcRtmp, "kivora.rtmp")

namespace kivora::rtmp {

namespace {

// Without the kernel's figure, a ping every few seconds measures the round trip.
constexpr int PING_INTERVAL_MS = 5000;

// The command object of connect. Only app and tcUrl depend on the URL; the other properties are
// the same for every server.
AmfValue connectObject(const RtmpUrl& url)
{
    return amfObject({
        {QStringLiteral("app"), AmfValue::string(url.app)},
        {QStringLiteral("type"), AmfValue::string(QStringLiteral("nonprivate"))},
        {QStringLiteral("flashVer"), AmfValue::string(QStringLiteral("KivoraVideo/1.0"))},
        {QStringLiteral("tcUrl"), AmfValue::string(url.tcUrl)},
        {QStringLiteral("fpad"), AmfValue::boolean(false)},
        {QStringLiteral("capabilities"), AmfValue::number(15)},
        {QStringLiteral("audioCodecs"), AmfValue::number(0x0FFF)},
        {QStringLiteral("videoCodecs"), AmfValue::number(0x00FF)},
        {QStringLiteral("videoFunction"), AmfValue::number(1)},
        {QStringLiteral("objectEncoding"), AmfValue::number(0)},
    });
}

} // namespace

Connection::Connection(runtime::Runtime& runtime, QObject* parent) : QObject(parent), _runtime(runtime)
{
    // Queued signal connections copy their arguments by meta type, so Status is registered before
    // status() can be emitted.
    qRegisterMetaType<Status>();
}

// Streams are owned by whoever called createStream() and may outlive the connection, so they are
// detached here before their link goes away.
Connection::~Connection() { dropChannel(); }

bool Connection::connectTo(const QString& urlText)
{
    // All checks come before dropChannel(): a URL that is refused returns false and leaves a
    // running connection as it was.
    auto url = RtmpUrl::parse(urlText);
    if (!url) {
        qCWarning(lcRtmp) << "cannot use URL:" << url.error();
        return false;
    }
    if (url->secure && !QSslSocket::supportsSsl()) {
        qCWarning(lcRtmp) << "rtmps needs TLS, which this build lacks";
        return false;
    }
    // Replaces an earlier connection without a status() for its end; only its streams are told,
    // through linkDetached().
    dropChannel();
    _failure.reset();
    _urlText = urlText;
    _url = url.value();
    _state = State::Connecting;

    QTcpSocket* socket = _url.secure ? new QSslSocket : new QTcpSocket;
    _channel = new MessageChannel(_runtime, Session::Role::Client, socket, this);
    _channel->onEstablished = [this] { established(); };
    _channel->onEvent = [this](SessionEvent& e) { handleEvent(e); };
    _channel->onClosed = [this](FailureKind kind, const QString& reason) { channelClosed(kind, reason); };
    // The channel names streams by id only. A stream may be gone by the time its media is sent or
    // dropped, so each of these callbacks looks the id up and ignores one it does not find.
    _channel->onMediaSent = [this](const QueuedMedia& m) {
        if (StreamEndpoint* s = streamById(m.streamId))
            s->mediaSent(m);
    };
    _channel->onMediaDropped = [this](std::uint32_t id) {
        if (StreamEndpoint* s = streamById(id))
            s->mediaDropped();
    };
    _channel->onKeyFrameWanted = [this](std::uint32_t id) {
        if (StreamEndpoint* s = streamById(id))
            s->keyFrameWanted();
    };
    // The lambdas below capture this channel and not the member, which a later connectTo() may
    // have pointed at another one. The channel is also their context object, so Qt cuts the
    // connection when it is deleted.
    MessageChannel* channel = _channel;
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        if (_ssl)
            ssl->setSslConfiguration(*_ssl);
        // Over TLS the channel starts at encrypted, not at connected, so that no RTMP byte is sent
        // before the TLS handshake is done.
        connect(ssl, &QSslSocket::encrypted, channel, [channel] { channel->start(); });
        ssl->connectToHostEncrypted(_url.host, _url.port);
    } else {
        connect(socket, &QTcpSocket::connected, channel, [channel] { channel->start(); });
        socket->connectToHost(_url.host, _url.port);
    }
    return true;
}

void Connection::dropChannel()
{
    _calls.clear();
    _pingTimer.reset();
    if (_channel) {
        MessageChannel* channel = _channel;
        // The member is cleared before close(), so code that runs from here on finds no channel to
        // send on. Deletion is deferred because this can be reached from one of the channel's own
        // callbacks, for example when a handler calls close().
        _channel = nullptr;
        channel->close();
        channel->deleteLater();
    }
    detachStreams();
}

void Connection::detachStreams()
{
    // Both containers are emptied before any stream is told, so a stream that reacts by calling
    // back into the connection cannot disturb the loop. Each pointer is tested only when its turn
    // comes, as one linkDetached() may lead to the end of another stream.
    std::vector<QPointer<Stream>> streams = std::exchange(_waitingStreams, {});
    for (auto& [id, stream] : std::exchange(_streams, {}))
        streams.push_back(stream);
    for (const QPointer<Stream>& stream : streams)
        if (stream)
            static_cast<StreamEndpoint&>(*stream).linkDetached();
}

void Connection::close()
{
    // Read before the state changes: only an established connection reports its end. A second
    // close() finds State::Closed and emits nothing.
    const bool wasConnected = _state == State::Connected;
    dropChannel();
    // Set before the signal, so that a slot sees isConnected() as false and may call connectTo()
    // at once.
    _state = State::Closed;
    if (wasConnected)
        Q_EMIT status(
            {codes::CONNECT_CLOSED, QStringLiteral("Connection closed by the client"), QStringLiteral("status")});
}

// Runs once the channel reports itself established. connect is registered with _calls directly,
// because call() refuses everything until the state is Connected, which only the reply to connect
// brings about.
void Connection::established()
{
    Session& session = _channel->session();
    session.setOutgoingChunkSize(OUTGOING_CHUNK_SIZE);
    Responder responder;
    QPointer<Connection> self(this);
    responder.result = [self](const AmfValue& info) {
        if (!self)
            return;
        // A _result alone does not mean success: the code in its information object decides, and
        // any code but CONNECT_SUCCESS leaves the connection Rejected.
        Status s = Status::fromInfo(info);
        if (s.code == codes::CONNECT_SUCCESS) {
            self->_state = State::Connected;
            // Pings are sent only when the kernel gives no round-trip figure, since roundTripMs()
            // prefers that figure to _pingRttMs.
            if (!self->_channel->kernelRttMs()) {
                self->_pingTimer = self->_runtime.createTimer(PING_INTERVAL_MS, 0);
                connect(self->_pingTimer.get(), &runtime::Timer::tick, self, &Connection::sendPing);
                self->_pingTimer->start();
            }
        } else {
            self->_state = State::Rejected;
        }
        Q_EMIT self->status(s);
    };
    responder.error = [self](const AmfValue& info) {
        if (!self)
            return;
        self->_state = State::Rejected;
        Status s = Status::fromInfo(info);
        // A server may refuse without naming a code. Listeners then get CONNECT_REJECTED, and the
        // level is error whatever the server sent.
        if (s.code.isEmpty())
            s.code = codes::CONNECT_REJECTED;
        s.level = QStringLiteral("error");
        Q_EMIT self->status(s);
    };
    const auto id = _calls.add(std::move(responder));
    _channel->sendCommand(0, {QStringLiteral("connect"), id.value_or(1), connectObject(_url), {}});
}

// Handles an end that did not come from close(): the channel's onClosed, or a close command from
// the server. The kind is kept for failure().
void Connection::channelClosed(FailureKind kind, const QString& reason)
{
    const State before = _state;
    _failure = kind;
    // With the member already null, dropChannel() skips closing the channel and just clears the
    // calls, the ping timer and the streams.
    if (_channel) {
        _channel->deleteLater();
        _channel = nullptr;
    }
    dropChannel();
    _state = State::Closed;
    // The state held on entry picks the code: Connected gives CONNECT_CLOSED, Connecting gives
    // CONNECT_FAILED. After Rejected nothing is emitted, as the refusal was already reported.
    if (before == State::Connected)
        Q_EMIT status({codes::CONNECT_CLOSED, reason, QStringLiteral("status")});
    else if (before == State::Connecting)
        Q_EMIT status({codes::CONNECT_FAILED, reason, QStringLiteral("error")});
}

bool Connection::call(const QString& name, std::optional<Responder> responder, const AmfValues& arguments)
{
    // Both tests are needed: while channelClosed() detaches the streams, the state can still be
    // Connected though the channel is gone.
    if (_state != State::Connected || !_channel)
        return false;
    const auto id = _calls.transactionFor(std::move(responder));
    if (!id)
        return false;
    _channel->sendCommand(0, {name, *id, AmfValue::null(), arguments});
    return true;
}

// Returns the stream before the server has given it an id. Until the reply it sits in
// _waitingStreams; then it either moves to _streams and is attached, or is told through
// linkRefused(). The replies hold only weak pointers, so the caller may destroy the stream, or the
// connection may end, in the meantime.
std::unique_ptr<Stream> Connection::createStream()
{
    if (_state != State::Connected || !_channel)
        return nullptr;
    if (_streams.size() >= static_cast<std::size_t>(MAX_MESSAGE_STREAMS))
        return nullptr;
    auto stream = std::make_unique<Stream>(static_cast<StreamLink&>(*this));
    QPointer<Stream> weak(stream.get());
    QPointer<Connection> self(this);
    // The stream stops waiting for its id, one way or the other.
    const auto answered = [weak, self] {
        // Uses self unchecked, so both replies test it before calling this. Entries of streams
        // destroyed while waiting are removed in the same pass.
        auto& waiting = self->_waitingStreams;
        waiting.erase(
            std::remove_if(waiting.begin(), waiting.end(), [&](const QPointer<Stream>& s) { return !s || s == weak; }),
            waiting.end());
    };
    Responder responder;
    responder.result = [weak, self, answered](const AmfValue& value) {
        if (!self)
            return;
        answered();
        const std::optional<std::uint32_t> id = streamIdFrom(value);
        if (!id) {
            qCWarning(lcRtmp) << "createStream answered with" << value.debugText() << "which is no stream id";
            if (weak)
                static_cast<StreamEndpoint&>(*weak).linkRefused(
                    {codes::STREAM_FAILED,
                     QStringLiteral("the server answered createStream with %1, which is no stream id")
                         .arg(value.debugText()),
                     QStringLiteral("error")});
            return;
        }
        // The server has made a stream nobody holds any more, so it is told to delete it.
        // Transaction id 0 asks for no reply.
        if (!weak) {
            // The stream went away before the server answered.
            if (self->_channel)
                self->_channel->sendCommand(
                    0, {QStringLiteral("deleteStream"), 0, AmfValue::null(), {AmfValue::number(*id)}});
            return;
        }
        // Entered in the map before linkAttached(), so that whatever the stream does on being
        // attached already finds it under its id.
        self->_streams[*id] = weak;
        static_cast<StreamEndpoint&>(*weak).linkAttached(*id);
    };
    responder.error = [weak, self, answered](const AmfValue& info) {
        if (!self)
            return;
        answered();
        if (weak)
            static_cast<StreamEndpoint&>(*weak).linkRefused(Status::fromInfo(info));
    };
    if (!call(QStringLiteral("createStream"), std::move(responder)))
        return nullptr;
    // Only a stream whose request went out is listed; when call() fails, the new stream is
    // destroyed on return.
    _waitingStreams.push_back(weak);
    return stream;
}

StreamEndpoint* Connection::streamById(std::uint32_t id) const
{
    const auto it = _streams.find(id);
    // An entry whose stream has been destroyed counts as no stream, so callers need only one null
    // test.
    return it == _streams.end() || !it->second ? nullptr : it->second.data();
}

qint64 Connection::linkNowMs() { return _channel ? _channel->nowMs() : 0; }

void Connection::sendStreamCommand(std::uint32_t streamId, const Command& command)
{
    if (_channel)
        _channel->sendCommand(streamId, command);
}

void Connection::sendStreamData(std::uint32_t streamId, const QString& name, const AmfValues& arguments)
{
    if (_channel)
        _channel->sendData(streamId, 0, name, arguments);
}

void Connection::sendStreamControl(const UserControl& control)
{
    if (!_channel)
        return;
    // This writes to the session directly rather than through a send method of the channel, hence
    // the flush that follows.
    _channel->session().sendUserControl(control);
    _channel->flush();
}

void Connection::queueStreamMedia(QueuedMedia media)
{
    if (_channel)
        _channel->queueMedia(std::move(media));
}

void Connection::setStreamVideoReliable(std::uint32_t streamId, bool reliable)
{
    if (_channel)
        _channel->queue().setVideoReliable(streamId, reliable);
}

void Connection::dropStreamMedia(std::uint32_t streamId)
{
    if (_channel)
        _channel->queue().removeStream(streamId);
}

qint64 Connection::oldestStreamMediaAgeMs(std::uint32_t streamId)
{
    return _channel ? _channel->queue().oldestAgeMs(streamId, _channel->nowMs()) : 0;
}

std::uint64_t Connection::droppedStreamVideo(std::uint32_t streamId) const
{
    return _channel ? _channel->queue().dropped(streamId) : 0;
}

// Forgets the id, then removes the stream's queued media before deleteStream is sent, so that none
// of it is left to follow the command.
void Connection::streamGone(std::uint32_t id)
{
    _streams.erase(id);
    if (_channel) {
        _channel->queue().removeStream(id);
        _channel->sendCommand(0, {QStringLiteral("deleteStream"), 0, AmfValue::null(), {AmfValue::number(id)}});
    }
}

std::uint32_t Connection::serverChunkSize() const { return _channel ? _channel->session().incomingChunkSize() : 0; }

std::uint32_t Connection::windowAckSize() const { return _channel ? _channel->session().peerWindowAckSize() : 0; }

std::uint32_t Connection::peerBandwidth() const { return _channel ? _channel->session().peerBandwidth() : 0; }

double Connection::roundTripMs() const
{
    if (_channel)
        if (const auto rtt = _channel->kernelRttMs())
            return *rtt;
    return _pingRttMs;
}

void Connection::sendPing()
{
    if (!_channel)
        return;
    // Kept in full for the subtraction later, while the ping carries just the low 32 bits: a clock
    // at 4294967396 ms sends 100.
    _pingSentMs = _channel->nowMs();
    _channel->session().sendUserControl(
        {UserControlEvent::PingRequest, static_cast<std::uint32_t>(_pingSentMs & 0xffffffff), 0});
    _channel->flush();
}

void Connection::replyToCall(double transactionId, const QString& name, std::optional<AmfValue> value)
{
    // Transaction id 0 marks a call whose sender expects no reply.
    if (transactionId == 0 || !_channel)
        return;
    // An empty optional means that no handler had the name, and is answered with _error. A handler
    // that returns AMF null still gives a value, and so a _result.
    if (value) {
        _channel->sendCommand(0, {QStringLiteral("_result"), transactionId, AmfValue::null(), {*value}});
    } else {
        const Status s{codes::CALL_FAILED, QStringLiteral("Method not found (%1)").arg(name), QStringLiteral("error")};
        _channel->sendCommand(0, {QStringLiteral("_error"), transactionId, AmfValue::null(), {s.toInfo()}});
    }
}

void Connection::handleEvent(SessionEvent& e)
{
    using Kind = SessionEvent::Kind;
    switch (e.kind) {
    case Kind::Command:
        handleCommand(e);
        return;
    case Kind::Skipped:
        qCWarning(lcRtmp).noquote() << skippedMessageText(e, ++_skippedMessages);
        // A reply that could not be decoded would leave its call waiting for good, so the call is
        // failed here from the name and transaction id.
        _calls.failIfReply(e.command.name, e.command.transactionId, e.error);
        return;
    case Kind::Data:
        if (StreamEndpoint* s = streamById(e.streamId))
            s->dataReceived(e.data.name, e.data.arguments);
        return;
    case Kind::Audio:
    case Kind::Video:
        if (StreamEndpoint* s = streamById(e.streamId))
            s->mediaReceived(e.kind == Kind::Video, e.timestamp, e.payload);
        return;
    case Kind::UserControl:
        // Only the answer to the latest ping counts; 0 in _pingSentMs means none was sent. Sent at
        // 5000 and answered with 5000 when the clock reads 5040, it gives 40 ms.
        if (e.control.event == UserControlEvent::PingResponse && _channel && _pingSentMs != 0 &&
            e.control.value == static_cast<std::uint32_t>(_pingSentMs & 0xffffffff))
            _pingRttMs = static_cast<double>(_channel->nowMs() - _pingSentMs);
        if (e.control.event == UserControlEvent::StreamBegin)
            if (StreamEndpoint* s = streamById(e.control.value))
                s->streamBegan();
        return;
    default:
        return;
    }
}

// The order of the tests matters: replies, onStatus and, on stream 0, close are dealt with before
// _client is asked, so a handler set under one of those names is not called for them.
void Connection::handleCommand(SessionEvent& e)
{
    const Command& c = e.command;
    if (c.name == QLatin1String("_result") || c.name == QLatin1String("_error")) {
        auto responder = _calls.take(c.transactionId);
        // A reply that no call is waiting for is ignored.
        if (!responder)
            return;
        const AmfValue value = replyValue(c.commandObject, c.arguments);
        const auto& handler = c.name == QLatin1String("_result") ? responder->result : responder->error;
        if (handler)
            handler(value);
        return;
    }
    if (c.name == QLatin1String("onStatus")) {
        const Status s = Status::fromInfo(replyValue(c.commandObject, c.arguments));
        // Stream 0 is the connection itself; a status on another id belongs to that stream and is
        // not emitted here.
        if (e.streamId != 0) {
            if (StreamEndpoint* stream = streamById(e.streamId))
                stream->statusReceived(s);
        } else {
            Q_EMIT status(s);
        }
        return;
    }
    if (e.streamId != 0) {
        if (StreamEndpoint* stream = streamById(e.streamId)) {
            // The stream's receiver may delete the connection, so it is watched across the call.
            // The answer is a null result whether or not anyone used the message.
            const QPointer<Connection> self(this);
            stream->dataReceived(c.name, c.arguments);
            if (self)
                replyToCall(c.transactionId, c.name, AmfValue::null());
        }
        return;
    }
    if (c.name == QLatin1String("close")) {
        channelClosed(FailureKind::PeerClosed, QStringLiteral("closed by the server"));
        return;
    }
    // A handler may delete the connection too, in which case its return value is dropped.
    const QPointer<Connection> self(this);
    const std::optional<AmfValue> value = _client.invoke(c.name, c.arguments);
    if (self)
        replyToCall(c.transactionId, c.name, value);
}

} // namespace kivora::rtmp
