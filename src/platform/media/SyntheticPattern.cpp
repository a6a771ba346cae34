// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SyntheticPattern.h"

#include "platform/media/FrameStamp.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kivora::media {

namespace {

// Position of a point bouncing between 0 and span, moving speed per step.
int bounce(quint64 step, int speed, int span)
{
    // With no room to move, the point stays at 0; this also keeps the modulo below from dividing
    // by zero.
    if (span <= 0)
        return 0;
    const quint64 period = quint64(2 * span);
    const int p = int((step * quint64(speed)) % period);
    // The first half of the period runs outwards, the second back: with span 10 and speed 3, step
    // 4 gives p = 12 and so position 8.
    return p <= span ? p : 2 * span - p;
}

} // namespace

VideoFrame SyntheticPattern::render(int width, int height, quint64 sequence, qint64 captureWallMs)
{
    // An odd size loses its last column or row (641 becomes 640) and anything below 2 becomes 2,
    // so each chroma sample covers a full 2x2 block of luma.
    width = std::max(2, width & ~1);
    height = std::max(2, height & ~1);
    VideoFrame frame(width, height);
    const int shift = int(sequence * 3);

    // Per column: the gradient's share and the texture's column cell.
    std::vector<int> gradientByColumn(static_cast<size_t>(width));
    std::vector<int> cellByColumn(static_cast<size_t>(width));
    for (int col = 0; col < width; ++col) {
        gradientByColumn[size_t(col)] = (col + shift) * 160 / width;
        // Cells are 8 pixels wide; XORed with the row's cell below, they form a checkerboard.
        cellByColumn[size_t(col)] = ((col + shift) >> 3) & 1;
    }
    std::uint8_t* y = frame.plane(0);
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = y + row * width;
        const int rowGradient = row * 64 / height;
        const int rowCell = ((row + shift / 2) >> 3) & 1;
        for (int col = 0; col < width; ++col) {
            const int gradient = (gradientByColumn[size_t(col)] + rowGradient) & 0xff;
            const int texture = (cellByColumn[size_t(col)] ^ rowCell) ? 12 : -12;
            // With gradient between 0 and 255 the sum runs from 40 + 0 - 12 = 28 to 40 + 127 + 12
            // = 179, so the clamp to video range is only a backstop.
            line[col] = std::uint8_t(std::clamp(40 + gradient / 2 + texture, 16, 235));
        }
    }
    std::uint8_t* u = frame.plane(1);
    std::uint8_t* v = frame.plane(2);
    const int cw = frame.chromaWidth();
    for (int row = 0; row < frame.chromaHeight(); ++row)
        for (int col = 0; col < cw; ++col) {
            // col * 2 is the luma column under this chroma sample, which makes the colour scroll
            // at the same speed as the brightness.
            u[row * cw + col] = std::uint8_t(64 + ((col * 2 + shift) * 128 / width) % 128);
            v[row * cw + col] = std::uint8_t(64 + ((row * 2 + shift / 3) * 128 / height) % 128);
        }

    const int top = FrameStampStripe::stripeHeight(width, height);
    const int side = std::max(2, (height - top) / 5) & ~1;
    // Even coordinates let bx / 2 and by / 2 hit the matching chroma samples exactly, so the
    // square's colour has no fringe.
    const int bx = bounce(sequence, std::max(1, width / 90), width - side) & ~1;
    const int by = top + (bounce(sequence, std::max(1, height / 70), height - top - side) & ~1);
    // In a very small frame the square can be larger than the room left, hence the limits on rows
    // and widths.
    for (int row = by; row < std::min(height, by + side); ++row)
        std::fill_n(y + row * width + bx, std::min(side, width - bx), std::uint8_t(225));
    for (int row = by / 2; row < std::min(frame.chromaHeight(), (by + side) / 2); ++row) {
        std::fill_n(u + row * cw + bx / 2, std::min(side / 2, cw - bx / 2), std::uint8_t(90));
        std::fill_n(v + row * cw + bx / 2, std::min(side / 2, cw - bx / 2), std::uint8_t(200));
    }

    // The stamp is written after the painting, so no layer covers it. It carries the low 32 bits
    // of the sequence, while the frame's own field keeps 64.
    FrameStampStripe::write(frame, {quint32(sequence), captureWallMs});
    frame.sequence = sequence;
    frame.captureWallMs = captureWallMs;
    return frame;
}

} // namespace kivora::media
