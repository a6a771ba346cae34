// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Handshake.h"

#include "platform/rtmp/ByteIO.h"

#include <QRandomGenerator>

#include <utility>

namespace kivora::rtmp {

namespace {

constexpr int RANDOM_SIZE = HANDSHAKE_PACKET_SIZE - 8;

QByteArray fillerOrRandom(QByteArray given)
{
    if (given.size() == RANDOM_SIZE)
        return given;
    QByteArray random(RANDOM_SIZE, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), RANDOM_SIZE / 4);
    return random;
}

// time, four zero bytes (the simple form's version field), filler.
QByteArray packet(std::uint32_t time, const QByteArray& filler)
{
    QByteArray p;
    p.reserve(HANDSHAKE_PACKET_SIZE);
    putU32(p, time);
    putU32(p, 0);
    p.append(filler);
    return p;
}

// An echo of the peer's packet: its time, our time of reading, its filler.
QByteArray echo(const QByteArray& peerPacket, std::uint32_t readTime)
{
    QByteArray p;
    p.reserve(HANDSHAKE_PACKET_SIZE);
    p.append(peerPacket.constData(), 4);
    putU32(p, readTime);
    p.append(peerPacket.constData() + 8, HANDSHAKE_PACKET_SIZE - 8);
    return p;
}

} // namespace

ClientHandshake::ClientHandshake(std::uint32_t epochMs, QByteArray random)
    : _epoch(epochMs), _c1(packet(epochMs, fillerOrRandom(std::move(random))))
{}

QByteArray ClientHandshake::start()
{
    QByteArray out;
    putU8(out, RTMP_VERSION);
    out.append(_c1);
    return out;
}

HandshakeState ClientHandshake::receive(const char* data, std::size_t size, QByteArray& out)
{
    if (_state != HandshakeState::Pending) {
        _buffer.append(data, static_cast<qsizetype>(size));
        return _state;
    }
    _buffer.append(data, static_cast<qsizetype>(size));
    if (_buffer.isEmpty())
        return _state;
    // Version 3 is plain RTMP; anything else (6 is the encrypted form) is refused.
    if (static_cast<std::uint8_t>(_buffer.at(0)) != RTMP_VERSION) {
        _state = HandshakeState::Failed;
        return _state;
    }
    if (!_sentC2 && _buffer.size() >= 1 + HANDSHAKE_PACKET_SIZE) {
        const QByteArray s1 = _buffer.mid(1, HANDSHAKE_PACKET_SIZE);
        ByteReader r(s1);
        std::uint32_t time = 0;
        r.u32(time);
        r.u32(_serverVersion);
        out.append(echo(s1, _epoch));
        _sentC2 = true;
    }
    if (_buffer.size() >= 1 + 2 * HANDSHAKE_PACKET_SIZE) {
        // S2 is an echo of C1 in the simple form and a digest in the other;
        // either is accepted.
        _buffer.remove(0, 1 + 2 * HANDSHAKE_PACKET_SIZE);
        _state = HandshakeState::Done;
    }
    return _state;
}

ServerHandshake::ServerHandshake(std::uint32_t epochMs, QByteArray random)
    : _epoch(epochMs), _random(fillerOrRandom(std::move(random)))
{}

HandshakeState ServerHandshake::receive(const char* data, std::size_t size, QByteArray& out)
{
    _buffer.append(data, static_cast<qsizetype>(size));
    if (_state != HandshakeState::Pending || _buffer.isEmpty())
        return _state;
    if (static_cast<std::uint8_t>(_buffer.at(0)) != RTMP_VERSION) {
        _state = HandshakeState::Failed;
        return _state;
    }
    if (!_sentReply && _buffer.size() >= 1 + HANDSHAKE_PACKET_SIZE) {
        // A client that sent C1 in the digest form gets simple S1 and S2,
        // which such clients accept when S1's version field is zero.
        const QByteArray c1 = _buffer.mid(1, HANDSHAKE_PACKET_SIZE);
        putU8(out, RTMP_VERSION);
        out.append(packet(_epoch, _random));
        out.append(echo(c1, _epoch));
        _sentReply = true;
    }
    if (_buffer.size() >= 1 + 2 * HANDSHAKE_PACKET_SIZE) {
        _buffer.remove(0, 1 + 2 * HANDSHAKE_PACKET_SIZE);
        _state = HandshakeState::Done;
    }
    return _state;
}

} // namespace kivora::rtmp
