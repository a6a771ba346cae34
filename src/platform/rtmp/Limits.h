// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <cstddef>
#include <cstdint>

namespace kivora::rtmp {

// Every bound on what a peer may make us hold. Each is checked before the
// memory it guards is allocated.

// Largest message we assemble; the wire format allows 16 MiB - 1.
inline constexpr std::uint32_t MAX_MESSAGE_LENGTH = 8u * 1024u * 1024u;
// Chunk streams that may hold a partly received message at once. Their ids
// span the protocol's whole range (2 to 65599); an id that has no message in
// progress keeps only its last header.
inline constexpr std::size_t MAX_ACTIVE_CHUNK_STREAMS = 64;
// Bytes of partly received messages held at once, over all chunk streams.
inline constexpr std::size_t MAX_PENDING_BYTES = 16u * 1024u * 1024u;
// Range of Set Chunk Size accepted from a peer (the protocol's whole range);
// sizes past the longest message act as MAX_EFFECTIVE_CHUNK_SIZE.
inline constexpr std::uint32_t MIN_CHUNK_SIZE = 1;
inline constexpr std::uint32_t MAX_CHUNK_SIZE = 0x7FFFFFFF;
inline constexpr std::uint32_t MAX_EFFECTIVE_CHUNK_SIZE = 0xFFFFFF;
// The chunk size every connection starts with and the one we announce.
inline constexpr std::uint32_t DEFAULT_CHUNK_SIZE = 128;
inline constexpr std::uint32_t OUTGOING_CHUNK_SIZE = 4096;

// AMF0: nesting of objects and arrays, bytes of one string, entries of one
// object or array.
inline constexpr int MAX_AMF_DEPTH = 32;
inline constexpr std::uint32_t MAX_AMF_STRING_LENGTH = 4u * 1024u * 1024u;
inline constexpr std::uint32_t MAX_AMF_ELEMENTS = 65536;
// AMF0 values one message may hold, nested ones and property values included
// (a one-byte null costs a whole value once decoded), and the memory its
// decoded values may take: their own size, their strings in UTF-16 and the
// names of their properties.
inline constexpr std::size_t MAX_AMF_VALUES = 65536;
inline constexpr std::size_t MAX_AMF_DECODED_BYTES = 16u * 1024u * 1024u;

// Message streams one connection may create.
inline constexpr int MAX_MESSAGE_STREAMS = 64;
// Calls waiting for their reply on one connection.
inline constexpr std::size_t MAX_PENDING_CALLS = 4096;

// Acknowledgement window we announce and the bandwidth we grant a peer.
inline constexpr std::uint32_t DEFAULT_WINDOW_ACK_SIZE = 2'500'000;

// Non-key video frames of an unreliable stream that waited longer than this in
// the send queue are dropped.
inline constexpr int LATE_VIDEO_THRESHOLD_MS = 400;
// Media bytes that may wait in one connection's send queue; past this the
// connection fails (reliable media that the link cannot carry).
inline constexpr std::size_t MAX_QUEUED_MEDIA_BYTES = 32u * 1024u * 1024u;
// The kernel's unsent bytes that a connection's socket holds at most
// (TCP_NOTSENT_LOWAT), as a time at the rate the socket drained over the last
// second, within a floor and a ceiling; queued media waits in the send
// queue, where its lateness can be judged, and calls and replies go ahead of it.
inline constexpr int KERNEL_UNSENT_MS = 50;
inline constexpr int MIN_KERNEL_UNSENT_BYTES = 4 * 1024;
inline constexpr int MAX_KERNEL_UNSENT_BYTES = 64 * 1024;
// A video message goes to the socket in slices of whole chunks of at most
// this many bytes (at least one chunk), each once the socket's buffer is
// empty, so that audio and calls wait for a slice, not a whole key frame:
// at 1 Mbit/s about 33 ms, near the kernel's own bound on unsent bytes.
inline constexpr std::int64_t MEDIA_SLICE_BYTES = 4 * 1024;
// Bytes of every kind (control messages, replies, calls, data, the media
// message in flight) that may wait in the socket's own buffer; past this the
// peer is taken as no longer reading and the connection fails. Media goes to
// the socket only once its buffer is empty, and besides media a visit writes
// a few kB a second at most (server logging at debug level), so a server
// that stops reading for a minute stays far below it.
inline constexpr std::int64_t MAX_SOCKET_BACKLOG_BYTES = 16 * 1024 * 1024;

// The server role: bytes of the newest group of pictures kept for late
// players (past it, they wait for the next key frame), and bytes of media
// that a handler's delays may hold per stream (past it, media is dropped).
inline constexpr std::size_t MAX_GOP_BYTES = 4u * 1024u * 1024u;
inline constexpr std::size_t MAX_DELAYED_MEDIA_BYTES = 16u * 1024u * 1024u;

} // namespace kivora::rtmp
