// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/ChunkStream.h"
#include "platform/rtmp/Failure.h"
#include "platform/rtmp/Handshake.h"
#include "platform/rtmp/Messages.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kivora::rtmp {

// Chunk streams we send on.
inline constexpr std::uint32_t CSID_CONTROL = 2;
inline constexpr std::uint32_t CSID_COMMAND = 3;
inline constexpr std::uint32_t CSID_AUDIO = 4;
inline constexpr std::uint32_t CSID_STREAM_COMMAND = 5;
inline constexpr std::uint32_t CSID_VIDEO = 6;

// What the session hands up: messages of the layers above the chunk stream,
// and the protocol events that they may want to see.
struct SessionEvent {
    enum class Kind {
        HandshakeDone,
        Command,
        Data,
        Audio,
        Video,
        UserControl, // ping requests are already answered
        PeerChunkSize, // value: the peer's new chunk size, as it takes effect
        WindowAckSize, // value: the window the peer asks us to acknowledge
        PeerBandwidth, // value: the bandwidth the peer grants
        Acknowledged, // value: the peer's count of bytes received
        // A whole command or data message whose body does not decode or
        // passes the AMF limits; the session goes on. messageType: its type;
        // error: why; command: the name and transaction id of a command,
        // where those could be read (else an empty name).
        Skipped,
        Failed, // failure and error: why; the session takes no more input
    };
    Kind kind = Kind::Failed;
    std::uint32_t streamId = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t value = 0;
    MessageType messageType = MessageType::CommandAmf0;
    Command command;
    DataMessage data;
    QByteArray payload;
    UserControl control;
    FailureKind failure = FailureKind::UnknownMessageType;
    // The failure in words, with its details.
    QString error;
};

// The warning for a Skipped event, with the count of messages its connection
// skipped so far.
QString skippedMessageText(const SessionEvent& skipped, std::uint64_t skippedSoFar);

// One side of an RTMP connection without a socket: bytes in, events and bytes
// out. It runs the handshake, the chunk stream in both directions and the
// protocol control messages (chunk size, abort, acknowledgements and their
// window, peer bandwidth, ping replies); everything else it hands up as events.
class Session {
public:
    enum class Role { Client, Server };

    // epochMs and random fill the handshake; random is generated when empty.
    explicit Session(Role role, std::uint32_t epochMs = 0, QByteArray handshakeRandom = {});

    // The client's C0 and C1; nothing for a server.
    void start();
    void receive(const char* data, std::size_t size);
    void receive(const QByteArray& bytes) { receive(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    std::vector<SessionEvent> takeEvents() { return std::exchange(_events, {}); }
    bool hasOutput() const { return !_output.isEmpty(); }
    QByteArray takeOutput();
    std::size_t pendingOutput() const { return static_cast<std::size_t>(_output.size()); }

    bool established() const { return _established; }
    bool failed() const { return _failed; }

    // Sending; each appends the message's chunks to the output. Only once
    // established: before, messages are dropped, except the chunk size and
    // the window, which wait for the handshake.
    void sendMessage(std::uint32_t chunkStreamId, MessageType type, std::uint32_t streamId, std::uint32_t timestamp,
                     const QByteArray& payload);
    // As sendMessage, but the chunks go to out, not the output, for the caller
    // to write a share of whole chunks at a time (chunkEnds: where each ends);
    // they count as sent. Until the last of them is written, nothing else may
    // go on the chunk stream and the chunk size must stay.
    void encodeMessage(std::uint32_t chunkStreamId, MessageType type, std::uint32_t streamId, std::uint32_t timestamp,
                       const QByteArray& payload, QByteArray& out, std::vector<qsizetype>& chunkEnds);
    void sendCommand(std::uint32_t streamId, const Command& command);
    void sendData(std::uint32_t streamId, std::uint32_t timestamp, const QString& name, const AmfValues& arguments);
    void sendUserControl(const UserControl& control);
    // Announces the size and uses it from the next message on.
    void setOutgoingChunkSize(std::uint32_t size);
    // Announces the window after which the peer acknowledges.
    void sendWindowAckSize(std::uint32_t size);
    void sendPeerBandwidth(std::uint32_t size, BandwidthLimit limit);
    void sendAbort(std::uint32_t chunkStreamId);

    std::uint32_t incomingChunkSize() const { return _decoder.chunkSize(); }
    std::uint32_t outgoingChunkSize() const { return _encoder.chunkSize(); }
    // The window after which we acknowledge, as the peer set it (0: never).
    std::uint32_t peerWindowAckSize() const { return _peerWindow; }
    std::uint32_t peerBandwidth() const { return _peerBandwidth; }
    std::uint64_t bytesReceived() const { return _bytesReceived; }
    std::uint64_t bytesSent() const { return _bytesSent; }
    // Command and data messages skipped since the start (Kind::Skipped).
    std::uint64_t skippedMessages() const { return _skippedMessages; }
    // The peer's last acknowledgement: its count of our bytes.
    std::uint32_t acknowledgedByPeer() const { return _acknowledgedByPeer; }

private:
    void fail(FailureKind kind, const QString& why);
    void feedChunks(const char* data, std::size_t size);
    void handle(Message&& message);
    void handleControl(const Message& message);
    void skip(const Message& message, const QString& why);
    void sendDeferred();

    Role _role;
    ClientHandshake _clientHandshake;
    ServerHandshake _serverHandshake;
    ChunkDecoder _decoder;
    ChunkEncoder _encoder;
    QByteArray _output;
    std::vector<SessionEvent> _events;
    bool _established = false;
    bool _failed = false;
    // Announcements asked for before the handshake ended.
    std::optional<std::uint32_t> _deferredChunkSize;
    std::optional<std::uint32_t> _deferredWindow;
    std::uint32_t _peerWindow = 0;
    std::uint32_t _announcedWindow = 0;
    std::uint32_t _peerBandwidth = 0;
    std::uint32_t _acknowledgedByPeer = 0;
    std::uint64_t _bytesReceived = 0;
    std::uint64_t _lastAckSent = 0;
    std::uint64_t _bytesSent = 0;
    std::uint64_t _skippedMessages = 0;
};

} // namespace kivora::rtmp
