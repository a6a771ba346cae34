// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>

namespace kivora::rtmp {

// The opening exchange of a connection in its simple form: C0/C1/C2 from the
// client, S0/S1/S2 from the server, each packet 1536 bytes after the one-byte
// version. Neither side checks the peer's digest, so a server that answers a
// simple C1 in the digest form is accepted as well.
inline constexpr int HANDSHAKE_PACKET_SIZE = 1536;
inline constexpr std::uint8_t RTMP_VERSION = 3;

enum class HandshakeState { Pending, Done, Failed };

// Bytes in, bytes out. Once Done, bytes fed past the handshake are left in
// takeRemainder() for the chunk layer.
class ClientHandshake {
public:
    // random: the 1528 filler bytes of C1 (generated when empty).
    explicit ClientHandshake(std::uint32_t epochMs = 0, QByteArray random = {});

    // C0 and C1.
    QByteArray start();
    // Consumes S0, S1, S2; appends C2 to out once S1 is in.
    HandshakeState receive(const char* data, std::size_t size, QByteArray& out);
    HandshakeState state() const { return _state; }
    QByteArray takeRemainder() { return std::exchange(_buffer, {}); }
    // The server's version bytes from S1 (0 in the simple form).
    std::uint32_t serverVersion() const { return _serverVersion; }

private:
    std::uint32_t _epoch;
    QByteArray _c1;
    QByteArray _buffer;
    bool _sentC2 = false;
    std::uint32_t _serverVersion = 0;
    HandshakeState _state = HandshakeState::Pending;
};

class ServerHandshake {
public:
    explicit ServerHandshake(std::uint32_t epochMs = 0, QByteArray random = {});

    // Consumes C0, C1, C2; appends S0, S1, S2 once C1 is in.
    HandshakeState receive(const char* data, std::size_t size, QByteArray& out);
    HandshakeState state() const { return _state; }
    QByteArray takeRemainder() { return std::exchange(_buffer, {}); }

private:
    std::uint32_t _epoch;
    QByteArray _random;
    QByteArray _buffer;
    bool _sentReply = false;
    HandshakeState _state = HandshakeState::Pending;
};

} // namespace kivora::rtmp
