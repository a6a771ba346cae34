// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/CodingThreads.h"

#include <QThread>

#include <algorithm>

namespace kivora::media {

// Derives a thread count from the picture's size in macroblocks and limits it by the cores.
int codingThreads(int width, int height, int cores)
{
    // Partial blocks count whole: 1920x1080 gives 120 * 68 = 8160.
    const long macroblocks = long((std::max(width, 0) + 15) / 16) * long((std::max(height, 0) + 15) / 16);
    const long wanted = (macroblocks + MACROBLOCKS_PER_CODING_THREAD - 1) / MACROBLOCKS_PER_CODING_THREAD;
    // 8160 blocks want 4 threads; two cores cut that to 2.
    return int(std::clamp<long>(wanted, 1, std::clamp(cores, 1, MAX_CODING_THREADS)));
}

int codingThreads(int width, int height) { return codingThreads(width, height, QThread::idealThreadCount()); }

} // namespace kivora::media
