// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

namespace kivora::media {

// One picture in planar YUV 4:2:0 (I420), planes packed one after another
// without padding: Y (width x height), then U and V (chromaWidth x chromaHeight
// each). Copies share the pixels; a writer detaches first (data() non-const).
class VideoFrame {
public:
    VideoFrame() = default;
    // A frame of the given size with its pixels uninitialised; width and height >= 1.
    VideoFrame(int width, int height);

    bool isNull() const { return _width == 0; }
    int width() const { return _width; }
    int height() const { return _height; }
    int chromaWidth() const { return (_width + 1) / 2; }
    int chromaHeight() const { return (_height + 1) / 2; }

    // Plane 0 is Y, 1 is U, 2 is V.
    const std::uint8_t* plane(int index) const;
    std::uint8_t* plane(int index);
    int stride(int index) const { return index == 0 ? _width : chromaWidth(); }
    const QByteArray& bytes() const { return _pixels; }

    // Capture time on the media clock (the runtime's 32-bit millisecond clock).
    qint32 timestampMs = 0;
    // Wall-clock capture time in milliseconds since the Unix epoch.
    qint64 captureWallMs = 0;
    // Counts the frames a camera delivered since it started, from 0.
    quint64 sequence = 0;

private:
    qsizetype planeOffset(int index) const;

    int _width = 0;
    int _height = 0;
    QByteArray _pixels;
};

} // namespace kivora::media
