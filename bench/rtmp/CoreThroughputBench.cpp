// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Throughput of the protocol core on one core: video messages chunked at
// 4096 bytes, encoded, decoded, and both.

#include "platform/rtmp/ChunkStream.h"
#include "platform/rtmp/Limits.h"

#include <benchmark/benchmark.h>

using namespace kivora::rtmp;

namespace {

// Times the chunk encoder and decoder purely in memory, with no socket involved. Each iteration
// handles a batch of MESSAGES equal payloads built by frame; BM_Decode gets its input from
// encodeMany before timing starts. Encoder and decoder must agree on the chunk size, so each is
// set to OUTGOING_CHUNK_SIZE before use. The reported rates count payload bytes only, without
// chunk headers.
constexpr int MESSAGES = 64;

// size must be at least 2, as the first two bytes are overwritten.
QByteArray frame(qsizetype size)
{
    QByteArray f(size, 'v');
    f[0] = 0x27;
    f[1] = 0x01;
    return f;
}

QByteArray encodeMany(const QByteArray& payload)
{
    ChunkEncoder encoder;
    encoder.setChunkSize(OUTGOING_CHUNK_SIZE);
    QByteArray wire;
    for (int i = 0; i < MESSAGES; ++i)
        encoder.encode({6, MessageType::Video, 1, static_cast<std::uint32_t>(i * 33), payload}, wire);
    return wire;
}

void BM_Encode(benchmark::State& state)
{
    const QByteArray payload = frame(state.range(0));
    ChunkEncoder encoder;
    encoder.setChunkSize(OUTGOING_CHUNK_SIZE);
    QByteArray wire;
    // Runs on across iterations, so the long-lived encoder sees one stream with steadily rising
    // timestamps.
    std::uint32_t ts = 0;
    for (auto _ : state) {
        // Empties the buffer but keeps its memory, so later iterations do not time its growth
        // again.
        wire.truncate(0);
        for (int i = 0; i < MESSAGES; ++i)
            encoder.encode(6, MessageType::Video, 1, ts += 33, payload.constData(),
                           static_cast<std::size_t>(payload.size()), wire);
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(state.iterations() * MESSAGES * payload.size());
}

// Fed as a socket would feed it: 64 KiB reads, messages pulled after each.
void BM_Decode(benchmark::State& state)
{
    const QByteArray wire = encodeMany(frame(state.range(0)));
    constexpr qsizetype READ_SIZE = 64 * 1024;
    ChunkDecoder decoder;
    decoder.setChunkSize(OUTGOING_CHUNK_SIZE);
    for (auto _ : state) {
        int n = 0;
        for (qsizetype at = 0; at < wire.size(); at += READ_SIZE) {
            // The last read is usually short: 64 messages of 4096 bytes plus headers make four
            // full reads and a small fifth.
            decoder.append(wire.constData() + at, static_cast<std::size_t>(std::min(READ_SIZE, wire.size() - at)));
            // One read may complete several messages or none, so the decoder is drained until it
            // has nothing more. An error ends the loop as well and shows up in the count below.
            while (true) {
                auto m = decoder.next();
                if (!m || !m.value())
                    break;
                benchmark::DoNotOptimize(m.value()->payload.constData());
                ++n;
            }
        }
        if (n != MESSAGES)
            state.SkipWithError("lost messages");
    }
    state.SetBytesProcessed(state.iterations() * MESSAGES * state.range(0));
}

void BM_EncodeDecode(benchmark::State& state)
{
    const QByteArray payload = frame(state.range(0));
    ChunkEncoder encoder;
    encoder.setChunkSize(OUTGOING_CHUNK_SIZE);
    ChunkDecoder decoder;
    decoder.setChunkSize(OUTGOING_CHUNK_SIZE);
    QByteArray wire;
    std::uint32_t ts = 0;
    for (auto _ : state) {
        wire.truncate(0);
        for (int i = 0; i < MESSAGES; ++i)
            encoder.encode(6, MessageType::Video, 1, ts += 33, payload.constData(),
                           static_cast<std::size_t>(payload.size()), wire);
        // Takes the whole batch in one piece, unlike the 64 KiB reads of BM_Decode.
        decoder.append(wire);
        while (true) {
            auto m = decoder.next();
            if (!m || !m.value())
                break;
            benchmark::DoNotOptimize(m.value()->payload.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * MESSAGES * payload.size());
}

} // namespace

// With 4096-byte chunks these payloads take 1, 16 and 123 chunks per message.
BENCHMARK(BM_Encode)->Arg(4096)->Arg(65536)->Arg(500'000);
BENCHMARK(BM_Decode)->Arg(4096)->Arg(65536)->Arg(500'000);
BENCHMARK(BM_EncodeDecode)->Arg(4096)->Arg(65536)->Arg(500'000);
BENCHMARK_MAIN();
