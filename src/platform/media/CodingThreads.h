// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::media {

// How many threads code pictures of one size, for the H.264 encoder's slice
// threads and the decoder's alike: one per MACROBLOCKS_PER_CODING_THREAD
// macroblocks (16x16 pixels), rounded up, and no more than the cores or
// MAX_CODING_THREADS. One thread codes 640x480 in a few milliseconds even on
// a slow core; every thread more splits a picture into one slice more, which
// costs CPU in hand-offs and bits in slice edges (seven at 640x480 cost over
// twice the CPU of one) and gains little time once a picture takes a few ms.
inline constexpr int MACROBLOCKS_PER_CODING_THREAD = 2048;
inline constexpr int MAX_CODING_THREADS = 4;

// cores below 1 count as one.
int codingThreads(int width, int height, int cores);
// For this machine's cores.
int codingThreads(int width, int height);

} // namespace kivora::media
