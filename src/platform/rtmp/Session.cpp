// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Session.h"

#include "platform/rtmp/Limits.h"

namespace kivora::rtmp {

// Turns bytes received from an RTMP peer into queued events, and messages to send into bytes for
// the caller to write. Input goes through the handshake of the session's role until that
// completes, then through the chunk decoder, whose whole messages handle() answers, queues as
// events or drops. Most sending goes through sendMessage() into _output, which takeOutput()
// empties; encodeMessage() writes to a buffer of the caller instead. _established opens sending
// and chunk decoding, and _failed ends both for good. A client has to call start() and write its
// output before the peer can answer.
Session::Session(Role role, std::uint32_t epochMs, QByteArray handshakeRandom)
    : _role(role), _clientHandshake(epochMs, handshakeRandom), _serverHandshake(epochMs, handshakeRandom)
{
    _decoder.setChunkSize(DEFAULT_CHUNK_SIZE);
    _encoder.setChunkSize(DEFAULT_CHUNK_SIZE);
}

void Session::start()
{
    if (_role == Role::Client)
        _output.append(_clientHandshake.start());
}

// Bytes appended to _output count as sent when they are taken here, handshake bytes included.
// encodeMessage() bypasses _output and so does its own counting.
QByteArray Session::takeOutput()
{
    _bytesSent += static_cast<std::uint64_t>(_output.size());
    return std::exchange(_output, {});
}

namespace {

FailureKind failureOf(ChunkError error)
{
    switch (error) {
    case ChunkError::MessageTooLong:
        return FailureKind::MessageTooLong;
    case ChunkError::TooManyChunkStreams:
        return FailureKind::TooManyChunkStreams;
    case ChunkError::TooManyPendingBytes:
        return FailureKind::TooManyPendingBytes;
    case ChunkError::NoPreviousHeader:
        return FailureKind::NoPreviousHeader;
    }
    // Reached only if error holds none of the enumerators above; the switch has no default, so
    // this gives the function a result on that path too.
    return FailureKind::NoPreviousHeader;
}

} // namespace

// The first failure wins: later calls return at once, so a session queues at most one Failed event
// and its cause isn't overwritten. Events queued before it stay available to takeEvents().
void Session::fail(FailureKind kind, const QString& why)
{
    if (_failed)
        return;
    _failed = true;
    SessionEvent e;
    e.kind = SessionEvent::Kind::Failed;
    e.failure = kind;
    e.error = why;
    _events.push_back(std::move(e));
}

void Session::receive(const char* data, std::size_t size)
{
    if (_failed || size == 0)
        return;
    // Counted before the handshake check, so handshake bytes are part of the total that
    // acknowledgements report.
    _bytesReceived += size;
    if (!_established) {
        const HandshakeState state = _role == Role::Client ? _clientHandshake.receive(data, size, _output)
                                                           : _serverHandshake.receive(data, size, _output);
        if (state == HandshakeState::Failed) {
            fail(FailureKind::UnsupportedVersion, QStringLiteral("handshake failed: unsupported RTMP version"));
            return;
        }
        if (state == HandshakeState::Pending)
            return;
        // Set before sendDeferred(), because sendMessage() drops everything while this is false
        // and the deferred setters would only store their values again.
        _established = true;
        SessionEvent e;
        e.kind = SessionEvent::Kind::HandshakeDone;
        _events.push_back(std::move(e));
        sendDeferred();
        // The buffer that ends the handshake may already hold the peer's first chunks. They are
        // taken back from the handshake and decoded now, after HandshakeDone is queued, so events
        // keep the order of the connection.
        const QByteArray rest =
            _role == Role::Client ? _clientHandshake.takeRemainder() : _serverHandshake.takeRemainder();
        feedChunks(rest.constData(), static_cast<std::size_t>(rest.size()));
    } else {
        feedChunks(data, size);
    }
    // Acknowledge each full window of received bytes.
    if (!_failed && _peerWindow > 0 && _bytesReceived - _lastAckSent >= _peerWindow) {
        // However many windows one call covers, one acknowledgement goes out, and the next window
        // counts from this total. With a window of 1000 and 2600 bytes received, the peer is told
        // 2600 and hears again at 3600 or later.
        _lastAckSent = _bytesReceived;
        // The wire field has 32 bits while the counter has 64, so the reported total wraps: after
        // 4294967300 bytes the peer is told 4.
        sendMessage(CSID_CONTROL, MessageType::Acknowledgement, 0, 0,
                    encodeU32(static_cast<std::uint32_t>(_bytesReceived & 0xffffffffu)));
    }
}

void Session::feedChunks(const char* data, std::size_t size)
{
    if (size > 0)
        _decoder.append(data, size);
    // One buffer can complete several messages, or none. The loop ends when the decoder has no
    // whole message left, and tests _failed again because handle() may have failed the session on
    // the message before.
    while (!_failed) {
        auto next = _decoder.next();
        if (!next) {
            fail(failureOf(next.error()), chunkErrorText(next.error()));
            return;
        }
        if (!next.value())
            return;
        handle(std::move(*next.value()));
    }
}

// Sorts a whole message by type. Control messages are dealt with in handleControl(); an
// undecodable command or data body costs only that message, while an unknown type fails the
// session. Stream id and timestamp are copied first so that each event pushed at the end carries
// them.
void Session::handle(Message&& message)
{
    SessionEvent e;
    e.streamId = message.streamId;
    e.timestamp = message.timestamp;
    switch (message.type) {
    case MessageType::SetChunkSize:
    case MessageType::Abort:
    case MessageType::Acknowledgement:
    case MessageType::WindowAckSize:
    case MessageType::SetPeerBandwidth:
    case MessageType::UserControl:
        handleControl(message);
        return;
    case MessageType::CommandAmf0:
    case MessageType::CommandAmf3: {
        auto command = decodeCommand(message);
        if (!command) {
            skip(message, QStringLiteral("bad command message: ") + command.error());
            return;
        }
        e.kind = SessionEvent::Kind::Command;
        e.command = std::move(command).value();
        break;
    }
    case MessageType::DataAmf0:
    case MessageType::DataAmf3: {
        auto data = decodeData(message);
        if (!data) {
            skip(message, QStringLiteral("bad data message: ") + data.error());
            return;
        }
        e.kind = SessionEvent::Kind::Data;
        e.data = std::move(data).value();
        break;
    }
    case MessageType::Audio:
    case MessageType::Video:
        e.kind = message.type == MessageType::Audio ? SessionEvent::Kind::Audio : SessionEvent::Kind::Video;
        // The payload is moved out, so message.payload must not be read after this.
        e.payload = std::move(message.payload);
        break;
    case MessageType::SharedObjectAmf0:
    case MessageType::SharedObjectAmf3:
    case MessageType::Aggregate:
        return; // not used by this system; skipped
    default:
        fail(FailureKind::UnknownMessageType,
             QStringLiteral("unknown message type %1").arg(static_cast<int>(message.type)));
        return;
    }
    _events.push_back(std::move(e));
}

// The chunk layer delivered this message whole, so the decoder still stands at a message boundary
// and reading can go on. The counter goes up before the event is queued, so skippedMessages()
// already includes it when the event is taken.
void Session::skip(const Message& message, const QString& why)
{
    ++_skippedMessages;
    SessionEvent e;
    e.kind = SessionEvent::Kind::Skipped;
    e.streamId = message.streamId;
    e.timestamp = message.timestamp;
    e.messageType = message.type;
    e.error = why;
    if (auto head = decodeCommandHead(message))
        e.command = std::move(*head);
    _events.push_back(std::move(e));
}

// Handles protocol control messages. User control and peer bandwidth have their own layouts and
// return early; the other four types share one 32-bit value, decoded once below. A body that
// doesn't decode fails the session.
void Session::handleControl(const Message& message)
{
    SessionEvent e;
    if (message.type == MessageType::UserControl) {
        auto control = decodeUserControl(message.payload);
        if (!control) {
            fail(FailureKind::BadControl, control.error());
            return;
        }
        // The ping's value is echoed back, and the reply is in the output before the event is
        // handed up.
        if (control->event == UserControlEvent::PingRequest)
            sendUserControl({UserControlEvent::PingResponse, control->value, 0});
        e.kind = SessionEvent::Kind::UserControl;
        e.control = control.value();
        e.streamId = control->value;
        _events.push_back(std::move(e));
        return;
    }
    if (message.type == MessageType::SetPeerBandwidth) {
        auto bandwidth = decodePeerBandwidth(message.payload);
        if (!bandwidth) {
            fail(FailureKind::BadControl, bandwidth.error());
            return;
        }
        _peerBandwidth = bandwidth->windowSize;
        // The receiver answers with its window when it differs from the one last sent.
        if (bandwidth->windowSize != _announcedWindow)
            sendWindowAckSize(bandwidth->windowSize);
        e.kind = SessionEvent::Kind::PeerBandwidth;
        e.value = bandwidth->windowSize;
        _events.push_back(std::move(e));
        return;
    }
    auto value = decodeU32(message.payload);
    if (!value) {
        fail(FailureKind::BadControl, value.error());
        return;
    }
    switch (message.type) {
    case MessageType::SetChunkSize: {
        // The top bit is dropped before the range check: 0x80001000 is read as 0x1000, that is
        // 4096.
        const std::uint32_t size = value.value() & 0x7FFFFFFFu;
        if (size < MIN_CHUNK_SIZE || size > MAX_CHUNK_SIZE) {
            fail(FailureKind::ChunkSizeOutOfRange, QStringLiteral("chunk size %1 out of range").arg(size));
            return;
        }
        // Takes effect before feedChunks() asks for the next message, which the peer already cuts
        // to the new size.
        _decoder.setChunkSize(size);
        e.kind = SessionEvent::Kind::PeerChunkSize;
        e.value = _decoder.chunkSize();
        break;
    }
    case MessageType::Abort:
        // The value is a chunk stream id here. No event is queued for an abort.
        _decoder.abort(value.value());
        return;
    case MessageType::Acknowledgement:
        _acknowledgedByPeer = value.value();
        e.kind = SessionEvent::Kind::Acknowledged;
        e.value = value.value();
        break;
    case MessageType::WindowAckSize:
        _peerWindow = value.value();
        e.kind = SessionEvent::Kind::WindowAckSize;
        e.value = value.value();
        break;
    // handle() passes on only the control types, each covered above, so this is not reached from
    // there.
    default:
        return;
    }
    _events.push_back(std::move(e));
}

void Session::sendMessage(std::uint32_t chunkStreamId, MessageType type, std::uint32_t streamId,
                          std::uint32_t timestamp, const QByteArray& payload)
{
    if (!_established || _failed)
        return;
    _encoder.encode(chunkStreamId, type, streamId, timestamp, payload.constData(),
                    static_cast<std::size_t>(payload.size()), _output);
}

void Session::encodeMessage(std::uint32_t chunkStreamId, MessageType type, std::uint32_t streamId,
                            std::uint32_t timestamp, const QByteArray& payload, QByteArray& out,
                            std::vector<qsizetype>& chunkEnds)
{
    if (!_established || _failed)
        return;
    // out may already hold bytes, so only the growth counts: from 100 to 350 bytes adds 250.
    const qsizetype before = out.size();
    _encoder.encode(chunkStreamId, type, streamId, timestamp, payload.constData(),
                    static_cast<std::size_t>(payload.size()), out, &chunkEnds);
    _bytesSent += static_cast<std::uint64_t>(out.size() - before);
}

void Session::sendCommand(std::uint32_t streamId, const Command& command)
{
    // Stream 0 is the connection itself and gets its own chunk stream; commands for a message
    // stream share theirs with sendData().
    sendMessage(streamId == 0 ? CSID_COMMAND : CSID_STREAM_COMMAND, MessageType::CommandAmf0, streamId, 0,
                encodeCommand(command));
}

void Session::sendData(std::uint32_t streamId, std::uint32_t timestamp, const QString& name, const AmfValues& arguments)
{
    sendMessage(CSID_STREAM_COMMAND, MessageType::DataAmf0, streamId, timestamp, encodeData(name, arguments));
}

void Session::sendUserControl(const UserControl& control)
{
    sendMessage(CSID_CONTROL, MessageType::UserControl, 0, 0, encodeUserControl(control));
}

// Before the handshake ends only the last requested size is kept, for sendDeferred() to announce.
void Session::setOutgoingChunkSize(std::uint32_t size)
{
    if (_failed)
        return;
    if (!_established) {
        _deferredChunkSize = size;
        return;
    }
    // The announcement has to be encoded before the encoder switches: the peer reads it with the
    // old size and uses the new one only after it.
    sendMessage(CSID_CONTROL, MessageType::SetChunkSize, 0, 0, encodeU32(size));
    _encoder.setChunkSize(size);
}

void Session::sendWindowAckSize(std::uint32_t size)
{
    if (_failed)
        return;
    if (!_established) {
        _deferredWindow = size;
        return;
    }
    // Remembered so that handleControl() doesn't announce the same window again when the peer
    // grants it.
    _announcedWindow = size;
    sendMessage(CSID_CONTROL, MessageType::WindowAckSize, 0, 0, encodeU32(size));
}

// Runs between the end of the handshake and the decoding of leftover bytes, so a peer bandwidth
// message among them is compared with the window announced here. The exchange empties each slot,
// so a value goes out once.
void Session::sendDeferred()
{
    if (const auto size = std::exchange(_deferredChunkSize, std::nullopt))
        setOutgoingChunkSize(*size);
    if (const auto window = std::exchange(_deferredWindow, std::nullopt))
        sendWindowAckSize(*window);
}

void Session::sendPeerBandwidth(std::uint32_t size, BandwidthLimit limit)
{
    sendMessage(CSID_CONTROL, MessageType::SetPeerBandwidth, 0, 0, encodePeerBandwidth({size, limit}));
}

void Session::sendAbort(std::uint32_t chunkStreamId)
{
    sendMessage(CSID_CONTROL, MessageType::Abort, 0, 0, encodeU32(chunkStreamId));
}

QString skippedMessageText(const SessionEvent& skipped, std::uint64_t skippedSoFar)
{
    // The error text is filled in last, because a later arg() would replace any place marker such
    // as %4 that it happened to contain.
    return QStringLiteral("skipped a message of type %1 on stream %2 (%3 so far): %4")
        .arg(static_cast<int>(skipped.messageType))
        .arg(skipped.streamId)
        .arg(qulonglong(skippedSoFar))
        .arg(skipped.error);
}

} // namespace kivora::rtmp
