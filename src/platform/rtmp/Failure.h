// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::rtmp {

// What ended an RTMP connection other than its own side closing it.
enum class FailureKind {
    // Found by the protocol session in what the peer sent.
    UnsupportedVersion, // the handshake names another protocol version
    MessageTooLong, // a message longer than MAX_MESSAGE_LENGTH
    TooManyChunkStreams, // more than MAX_ACTIVE_CHUNK_STREAMS with a message in progress
    TooManyPendingBytes, // unfinished messages over MAX_PENDING_BYTES
    NoPreviousHeader, // a compressed chunk header with nothing to continue
    BadControl, // a protocol control or user control message cut short
    ChunkSizeOutOfRange,
    UnknownMessageType,
    // Found by the channel on its socket.
    PeerClosed, // the peer closed the connection, or asked us to
    SocketError,
    SendBacklogFull, // the peer stopped reading: over MAX_SOCKET_BACKLOG_BYTES wait behind the socket
    MediaQueueFull, // media waiting over MAX_QUEUED_MEDIA_BYTES
};

} // namespace kivora::rtmp
