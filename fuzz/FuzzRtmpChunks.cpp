// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the chunk stream after a handshake: the decoder yields whole
// messages within the length limit or an error, holds no more than its
// pending-bytes limit, and its memory grows with the bytes given, not with
// the lengths their headers announce.

#include "platform/rtmp/ChunkStream.h"
#include "platform/rtmp/Limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kivora::rtmp::ChunkDecoder decoder;
    // The first byte picks a chunk size, as a Set Chunk Size would.
    const std::uint32_t sizes[] = {1, 2, 128, 4096, 65536, kivora::rtmp::MAX_CHUNK_SIZE};
    decoder.setChunkSize(sizes[data[0] % 6]);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    while (left > 0) {
        const std::size_t n = left < 97 ? left : 97;
        decoder.append(bytes, n);
        bytes += n;
        left -= n;
        for (;;) {
            auto m = decoder.next();
            if (!m)
                return 0;
            if (!m.value())
                break;
            if (static_cast<std::size_t>(m.value()->payload.size()) > kivora::rtmp::MAX_MESSAGE_LENGTH)
                std::abort();
        }
        if (decoder.bufferedBytes() > kivora::rtmp::MAX_PENDING_BYTES + size)
            std::abort();
        if (decoder.heldBytes() > 4 * size + 64 * 1024)
            std::abort();
    }
    return 0;
}
