// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::desktop {

// How the C library's allocator serves a client with many threads (Qt's
// render and loader threads, the coding threads, the GL driver's worker
// threads). glibc gives every thread that allocates its own arena, up to
// eight per core, and each keeps the memory its thread freed for that thread
// alone; and after a large block is freed it raises the size from which
// blocks are mapped on their own, so later pictures and textures stay in the
// arenas too. Two arenas for the whole process, and blocks from
// ALLOCATOR_LARGE_BLOCK_BYTES up always mapped on their own (returned to the
// system when freed), keep the resident memory down. The threshold sits above
// a decoded or camera picture (up to CIF in RGB, 405 KB): mapping those anew
// for every frame, as glibc's initial 128 KiB would, costs a tenth more CPU in
// the media threads; the window's buffers and the texture atlas are larger.
inline constexpr int ALLOCATOR_ARENAS = 2;
inline constexpr int ALLOCATOR_LARGE_BLOCK_BYTES = 512 * 1024;

// Applies both limits; call it first in main, before any thread starts.
// False where the allocator is not glibc's or refuses a setting (as under
// AddressSanitizer, whose allocator replaces it).
bool applyAllocatorLimits();

} // namespace kivora::desktop
