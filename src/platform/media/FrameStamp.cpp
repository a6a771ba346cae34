// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/FrameStamp.h"

#include <array>
#include <cstring>

namespace kivora::media {

namespace {

// Draws a stamp as dark and bright blocks in the top rows of a frame and reads it back from the
// pixels. write turns the stamp into twelve bytes with encode and paints one block per bit; read
// averages the blocks back into bytes and accepts them only when the checksum matches. Both take
// positions from blockAt and the fit from stripeHeight, so the two sides agree on the layout.
constexpr std::uint8_t LUMA_ZERO = 16;
constexpr std::uint8_t LUMA_ONE = 235;
// Comes to 125: a block averaging 126 reads as one, 125 as zero.
constexpr int LUMA_THRESHOLD = (LUMA_ZERO + LUMA_ONE) / 2;
constexpr std::uint8_t CHROMA_NEUTRAL = 128;
constexpr qint64 TIME_MASK = (qint64(1) << 48) - 1;

using Payload = std::array<std::uint8_t, FrameStampStripe::BITS / 8>;

// CRC-16/CCITT-FALSE.
quint16 crc16(const std::uint8_t* data, int size)
{
    // Starting from ones keeps ten zero bytes from giving a zero checksum, so a plain black stripe
    // is not taken for a stamp.
    quint16 crc = 0xffff;
    for (int i = 0; i < size; ++i) {
        crc ^= quint16(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Big-endian layout: sequence in bytes 0 to 3, time in 4 to 9, checksum of those ten in 10 and 11.
// read relies on this order.
Payload encode(const FrameStamp& stamp)
{
    Payload p{};
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(stamp.sequence >> (24 - 8 * i));
    const quint64 time = quint64(stamp.captureWallMs & TIME_MASK);
    for (int i = 0; i < 6; ++i)
        p[4 + i] = std::uint8_t(time >> (40 - 8 * i));
    const quint16 crc = crc16(p.data(), 10);
    p[10] = std::uint8_t(crc >> 8);
    p[11] = std::uint8_t(crc);
    return p;
}

// Half-open pixel ranges: x1 and y1 lie just outside the block.
struct Block {
    int x0, x1, y0, y1;
};

// Block edges spread evenly over the width, so any width works.
Block blockAt(int index, int width)
{
    const int column = index % FrameStampStripe::COLUMNS;
    const int row = index / FrameStampStripe::COLUMNS;
    // At width 100 the side is 3, while column 31 runs from 96 to 100: blocks may be a pixel wider
    // than high.
    const int side = width / FrameStampStripe::COLUMNS;
    return {column * width / FrameStampStripe::COLUMNS, (column + 1) * width / FrameStampStripe::COLUMNS, row * side,
            (row + 1) * side};
}

bool bitAt(const Payload& p, int index) { return (p[index / 8] >> (7 - index % 8)) & 1; }

} // namespace

int FrameStampStripe::stripeHeight(int width, int height)
{
    if (width < MIN_WIDTH)
        return 0;
    // A width of 640 needs 60 rows; a frame of 50 rows gets 0, meaning no stripe.
    const int h = ROWS * (width / COLUMNS);
    return h <= height ? h : 0;
}

void FrameStampStripe::write(VideoFrame& frame, const FrameStamp& stamp)
{
    const int height = stripeHeight(frame.width(), frame.height());
    if (height == 0)
        return;
    const Payload payload = encode(stamp);
    std::uint8_t* y = frame.plane(0);
    const int stride = frame.stride(0);
    for (int i = 0; i < BITS; ++i) {
        const Block b = blockAt(i, frame.width());
        const std::uint8_t value = bitAt(payload, i) ? LUMA_ONE : LUMA_ZERO;
        for (int row = b.y0; row < b.y1; ++row)
            std::memset(y + row * stride + b.x0, value, size_t(b.x1 - b.x0));
    }
    // Rounded up, so an odd stripe height of 9 clears 5 chroma rows and no colour is left on its
    // last luma row.
    const int chromaRows = (height + 1) / 2;
    for (int plane = 1; plane <= 2; ++plane)
        std::memset(frame.plane(plane), CHROMA_NEUTRAL, size_t(frame.stride(plane)) * chromaRows);
}

Expected<FrameStamp, QString> FrameStampStripe::read(const VideoFrame& frame)
{
    if (frame.isNull() || stripeHeight(frame.width(), frame.height()) == 0)
        return unexpected(QStringLiteral("frame too small for a stamp"));
    const std::uint8_t* y = frame.plane(0);
    const int stride = frame.stride(0);
    Payload p{};
    for (int i = 0; i < BITS; ++i) {
        const Block b = blockAt(i, frame.width());
        // The inner half of the block: coding artefacts gather at its edges.
        const int insetX = (b.x1 - b.x0) / 4;
        // A block of 20 pixels loses 5 on each side; one of 2 pixels loses none and is averaged
        // whole.
        const int insetY = (b.y1 - b.y0) / 4;
        long sum = 0;
        long count = 0;
        for (int row = b.y0 + insetY; row < b.y1 - insetY; ++row)
            for (int col = b.x0 + insetX; col < b.x1 - insetX; ++col) {
                sum += y[row * stride + col];
                ++count;
            }
        if (count > 0 && sum / count > LUMA_THRESHOLD)
            p[i / 8] |= std::uint8_t(1 << (7 - i % 8));
    }
    const quint16 crc = quint16((p[10] << 8) | p[11]);
    if (crc != crc16(p.data(), 10))
        return unexpected(QStringLiteral("no stamp: checksum mismatch"));
    FrameStamp stamp;
    for (int i = 0; i < 4; ++i)
        stamp.sequence = (stamp.sequence << 8) | p[i];
    quint64 time = 0;
    for (int i = 0; i < 6; ++i)
        time = (time << 8) | p[4 + i];
    stamp.captureWallMs = qint64(time);
    return stamp;
}

} // namespace kivora::media
