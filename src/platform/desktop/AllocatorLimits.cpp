// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/AllocatorLimits.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace kivora::desktop {

bool applyAllocatorLimits()
{
#if defined(M_ARENA_MAX) && defined(M_MMAP_THRESHOLD)
    const bool arenas = mallopt(M_ARENA_MAX, ALLOCATOR_ARENAS) == 1;
    // A threshold set here also stays where it is: glibc no longer moves it.
    const bool largeBlocks = mallopt(M_MMAP_THRESHOLD, ALLOCATOR_LARGE_BLOCK_BYTES) == 1;
    return arenas && largeBlocks;
#else
    return false;
#endif
}

} // namespace kivora::desktop
