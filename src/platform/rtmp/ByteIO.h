// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivora::rtmp {

// Big-endian writes onto a growing buffer.
inline void putU8(QByteArray& out, std::uint8_t v) { out.append(static_cast<char>(v)); }
// The casts keep only the low eight bits of each shifted value, so 0x1234 appends 12 and then 34.
inline void putU16(QByteArray& out, std::uint16_t v)
{
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 2);
}
// Takes the low 24 bits and drops the rest without notice: 0x01000002 is written as 00 00 02.
// Callers keep the value in range, as the chunk encoder does by writing its extended mark instead.
inline void putU24(QByteArray& out, std::uint32_t v)
{
    const char b[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 3);
}
inline void putU32(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}
// Low byte first, so 1 becomes 01 00 00 00; the chunk encoder writes the message stream id this
// way.
inline void putU32LE(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

// Reads from a byte range; every read checks that its bytes are there first.
class ByteReader {
public:
    // Borrows the bytes without copying, so they must outlive the reader and stay unmoved. The
    // unsigned view keeps bytes from 0x80 up from turning negative in the shifts below.
    ByteReader(const char* data, std::size_t size) : _data(reinterpret_cast<const std::uint8_t*>(data)), _size(size) {}
    explicit ByteReader(const QByteArray& bytes) : ByteReader(bytes.constData(), static_cast<std::size_t>(bytes.size()))
    {}

    // Cannot wrap below zero, since _pos moves only after has() has confirmed the bytes.
    std::size_t remaining() const { return _size - _pos; }
    std::size_t position() const { return _pos; }
    // Compares with what is left instead of adding n to _pos, a sum that a huge n could overflow.
    bool has(std::size_t n) const { return remaining() >= n; }
    const char* current() const { return reinterpret_cast<const char*>(_data + _pos); }

    // On failure, here and in the reads below, neither the output nor the position changes.
    bool u8(std::uint8_t& v)
    {
        if (!has(1))
            return false;
        v = _data[_pos++];
        return true;
    }
    bool u16(std::uint16_t& v)
    {
        if (!has(2))
            return false;
        v = static_cast<std::uint16_t>((_data[_pos] << 8) | _data[_pos + 1]);
        _pos += 2;
        return true;
    }
    bool u24(std::uint32_t& v)
    {
        if (!has(3))
            return false;
        v = (std::uint32_t{_data[_pos]} << 16) | (std::uint32_t{_data[_pos + 1]} << 8) | _data[_pos + 2];
        _pos += 3;
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (!has(4))
            return false;
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // reach the sign bit.
        v = (std::uint32_t{_data[_pos]} << 24) | (std::uint32_t{_data[_pos + 1]} << 16) |
            (std::uint32_t{_data[_pos + 2]} << 8) | _data[_pos + 3];
        _pos += 4;
        return true;
    }
    bool u32le(std::uint32_t& v)
    {
        if (!has(4))
            return false;
        v = (std::uint32_t{_data[_pos + 3]} << 24) | (std::uint32_t{_data[_pos + 2]} << 16) |
            (std::uint32_t{_data[_pos + 1]} << 8) | _data[_pos];
        _pos += 4;
        return true;
    }
    bool f64(double& v)
    {
        if (!has(8))
            return false;
        std::uint64_t bits = 0;
        // Gathers the bit pattern high byte first, whatever the host's byte order: 3F F0 and six
        // zero bytes give 1.0.
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | _data[_pos + static_cast<std::size_t>(i)];
        std::memcpy(&v, &bits, sizeof v);
        _pos += 8;
        return true;
    }
    bool skip(std::size_t n)
    {
        if (!has(n))
            return false;
        _pos += n;
        return true;
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _pos = 0;
};

inline void putF64(QByteArray& out, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    char b[8];
    // Fills from the last byte backwards, because the lowest bits are taken off first.
    for (int i = 7; i >= 0; --i) {
        b[i] = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    out.append(b, 8);
}

} // namespace kivora::rtmp
