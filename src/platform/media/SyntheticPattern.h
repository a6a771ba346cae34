// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/VideoFrame.h"

namespace kivora::media {

// The synthetic camera's picture: a scrolling colour gradient with a fine
// moving texture and a bouncing square below the stamp stripe, so that every
// frame differs from the last as a real scene does. Pure: the picture depends
// only on the size and the sequence number.
class SyntheticPattern {
public:
    // A stamped frame of the given size (both >= 2, rounded down to even).
    static VideoFrame render(int width, int height, quint64 sequence, qint64 captureWallMs);
};

} // namespace kivora::media
