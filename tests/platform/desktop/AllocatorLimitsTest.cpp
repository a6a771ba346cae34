// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// glibc's allocator under the client's limits. This program is built without
// AddressSanitizer, whose allocator would stand in for glibc's.

#include "platform/desktop/AllocatorLimits.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kivora::desktop {
namespace {

// The arenas glibc has made so far, as malloc_info reports them.
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1))
        ++count;
    return count;
}

// Allocates size bytes and touches them, so that neither the compiler nor the allocator can skip the block.
void* touched(size_t size)
{
    auto* block = static_cast<volatile char*>(std::malloc(size));
    if (block != nullptr)
        block[size - 1] = 1;
    return const_cast<char*>(block);
}

TEST(AllocatorLimits, ThreadsThatAllocateAtTheSameTimeShareTheArenas)
{
    ASSERT_TRUE(applyAllocatorLimits());
    // More threads than the limit, each holding its blocks until all have
    // allocated: without the limit each would get an arena of its own.
    constexpr int THREADS = 4 * ALLOCATOR_ARENAS + 1;
    std::barrier allAllocated(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&] {
            std::vector<void*> blocks;
            for (int j = 0; j < 64; ++j)
                blocks.push_back(touched(1024));
            allAllocated.arrive_and_wait();
            for (void* block : blocks)
                std::free(block);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(arenaCount(), ALLOCATOR_ARENAS);
}

TEST(AllocatorLimits, LargeBlocksAreMappedOnTheirOwnEvenAfterALargerOneWasFreed)
{
    ASSERT_TRUE(applyAllocatorLimits());
    // glibc would raise its threshold to this block's size once it is freed,
    // and serve the buffers below from the arena, which would keep them.
    std::free(touched(8 * 1024 * 1024));
    constexpr int BUFFERS = 16;
    constexpr size_t BUFFER_BYTES = 2 * ALLOCATOR_LARGE_BLOCK_BYTES;
    const size_t mappedBefore = mallinfo2().hblkhd;
    std::vector<void*> buffers;
    for (int i = 0; i < BUFFERS; ++i)
        buffers.push_back(touched(BUFFER_BYTES));
    // The arena's free space at its top may serve one.
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + (BUFFERS - 1) * BUFFER_BYTES) << "mapped on their own";
    for (void* buffer : buffers)
        std::free(buffer);
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << "returned to the system when freed";
}

} // namespace
} // namespace kivora::desktop
