// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/VideoFrame.h"

namespace kivora::media {

// Lays out the three planes in one byte array: the constructor sizes it and the plane() overloads
// add planeOffset() to its start. A 640x360 frame takes 230400 + 2 * 57600 = 345600 bytes.
VideoFrame::VideoFrame(int width, int height) : _width(width), _height(height)
{
    const qsizetype luma = qsizetype(width) * height;
    const qsizetype chroma = qsizetype(chromaWidth()) * chromaHeight();
    _pixels = QByteArray(luma + 2 * chroma, Qt::Uninitialized);
}

qsizetype VideoFrame::planeOffset(int index) const
{
    // Widening before the multiplication keeps large sizes from overflowing int.
    const qsizetype luma = qsizetype(_width) * _height;
    const qsizetype chroma = qsizetype(chromaWidth()) * chromaHeight();
    return index == 0 ? 0 : index == 1 ? luma : luma + chroma;
}

const std::uint8_t* VideoFrame::plane(int index) const
{
    return reinterpret_cast<const std::uint8_t*>(_pixels.constData()) + planeOffset(index);
}

std::uint8_t* VideoFrame::plane(int index)
{
    // data() may move the pixels to a new block, so pointers taken before it can be stale.
    return reinterpret_cast<std::uint8_t*>(_pixels.data()) + planeOffset(index);
}

} // namespace kivora::media
