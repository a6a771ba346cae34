// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundOutput.h"
#include "platform/media/SoundStamp.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kivora;
using namespace kivora::media;

namespace {

// Sound arriving at the clocked output: count 20 ms frames with stream
// times from streamMs on, all at atMs (both from the start of the case).
struct Arrival {
    int atMs;
    int streamMs;
    int count;
};

// Frames every 20 ms from frame `first` for `count` frames, each on time plus delayMs.
std::vector<Arrival> steady(int first, int count, int delayMs = 0, int streamShiftMs = 0)
{
    std::vector<Arrival> out;
    for (int i = first; i < first + count; ++i)
        out.push_back({i * AUDIO_FRAME_MS + delayMs, i * AUDIO_FRAME_MS + streamShiftMs, 1});
    return out;
}

std::vector<Arrival> operator+(std::vector<Arrival> a, const std::vector<Arrival>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr qint32 STREAM_START_MS = 5000;

// Plays arrivals (times from the player's start) through a clocked output on simulated time.
struct Player {
    runtime::SimulatedRuntime& runtime;
    SoundOutput& output;
    qint64 wallStart = runtime.clock().currentTimeMs();
    int now = 0;

    // Plays the arrivals and runs on until untilMs; stamped: the frames carry
    // the timing signal of their capture, the wall time their stream time gives.
    void run(std::vector<Arrival> arrivals, int untilMs, bool stamped = false)
    {
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
        for (const Arrival& a : arrivals) {
            runtime.advance(a.atMs - now);
            now = a.atMs;
            for (int i = 0; i < a.count; ++i) {
                const int streamMs = a.streamMs + i * AUDIO_FRAME_MS;
                AudioBlock block{std::vector<qint16>(AUDIO_FRAME_SAMPLES, 1000), qint32(STREAM_START_MS + streamMs)};
                if (stamped)
                    SoundStamp::mix(block.samples, wallStart + streamMs);
                output.play(block);
            }
        }
        runtime.advance(untilMs - now);
        now = untilMs;
    }
};

} // namespace

TEST(ClockedSoundOutput, CountsTheSilenceItInsertsAndTheSoundItDropsToCatchUp)
{
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        int endMs;
        int silenceMs, droppedMs; // within a frame
    };
    const Case cases[] = {
        {"steady", steady(0, 150), 3100, 0, 0},
        // 300 ms of sound held up (a retransmission), then delivered at once and
        // followed by sound on time: the silence is inserted once, and the
        // queue, sized from that jitter, keeps what came and plays it.
        {"a stall of 300 ms", steady(0, 50) + std::vector<Arrival>{{50 * 20 + 300, 50 * 20, 15}} + steady(65, 50), 2700,
         300, 0},
        // The sender held back 700 ms of quiet: a gap in stream time is no underrun.
        {"the sender's pause", steady(0, 50) + steady(50, 50, 700, 700), 2800, 0, 0},
        // A second held up: more than the queue's bound, so what exceeds it goes.
        {"a stall of a second", steady(0, 50) + std::vector<Arrival>{{50 * 20 + 1000, 50 * 20, 50}}, 3000, 1000,
         1000 - SoundPlayout::MAX_LIMIT_MS},
        // Sound arriving late but at its pace only plays later.
        {"a lasting delay", steady(0, 150, 250), 3400, 0, 0},
    };
    for (const Case& c : cases) {
        runtime::SimulatedRuntime runtime;
        SoundOutput output(runtime);
        ASSERT_TRUE(output.isClocked());
        EXPECT_FALSE(output.hasDevice());
        Player{runtime, output}.run(c.arrivals, c.endMs);
        const SoundOutput::Statistics s = output.statistics();
        EXPECT_NEAR(double(s.silenceInsertedMs), c.silenceMs, AUDIO_FRAME_MS) << c.what;
        EXPECT_NEAR(double(s.droppedMs), c.droppedMs, AUDIO_FRAME_MS) << c.what;
        const int frames = [&] {
            int n = 0;
            for (const Arrival& a : c.arrivals)
                n += a.count;
            return n;
        }();
        EXPECT_NEAR(double(s.playedMs + s.droppedMs + s.queuedMs), frames * AUDIO_FRAME_MS, AUDIO_FRAME_MS)
            << c.what << ": every frame is played, dropped or still queued";
    }
}

TEST(ClockedSoundOutput, TheQueueFollowsTheJitterWithinItsBounds)
{
    runtime::SimulatedRuntime runtime;
    SoundOutput output(runtime);
    Player player{runtime, output};
    player.run(steady(0, 100), 2000);
    EXPECT_EQ(output.statistics().limitMs, SoundPlayout::MIN_LIMIT_MS) << "no jitter: the smallest queue";

    // A spike of 360 ms (the delay-jitter link's retransmissions): silence,
    // then the queue keeps what the burst brought and sizes itself for it.
    const auto spike = [](int first, int delayMs) {
        return std::vector<Arrival>{{first * 20 + delayMs, first * 20, delayMs / 20}};
    };
    player.run(spike(100, 360) + steady(118, 100), 218 * 20);
    const SoundOutput::Statistics first = output.statistics();
    EXPECT_NEAR(double(first.silenceInsertedMs), 360, AUDIO_FRAME_MS);
    EXPECT_GE(first.limitMs, 360 + SoundPlayout::LIMIT_MARGIN_MS - AUDIO_FRAME_MS);
    EXPECT_EQ(first.droppedMs, 0);
    EXPECT_GE(first.queuedMs, 360 - AUDIO_FRAME_MS);

    // The next spike of that size is ridden out: no silence, nothing dropped.
    player.run(spike(218, 340) + steady(235, 100), 335 * 20);
    EXPECT_EQ(output.statistics().silenceInsertedMs, first.silenceInsertedMs);
    EXPECT_EQ(output.statistics().droppedMs, 0);

    // Ten seconds on time after it: the jitter is forgotten, and the queue
    // drops what it held beyond its smallest size to bring the delay back.
    player.run(steady(335, 600), 935 * 20);
    const SoundOutput::Statistics later = output.statistics();
    EXPECT_EQ(later.limitMs, SoundPlayout::MIN_LIMIT_MS);
    EXPECT_LE(later.queuedMs, SoundPlayout::MIN_LIMIT_MS);
    EXPECT_GE(later.droppedMs, 360 - SoundPlayout::MIN_LIMIT_MS);
    EXPECT_NEAR(double(later.silenceInsertedMs), 360, AUDIO_FRAME_MS) << "nothing more went silent";
}

TEST(ClockedSoundOutput, DrainsWhatStoodThroughAWindowAndKeepsACushionThatWasUsed)
{
    // 100 ms held up once, then on time: what the burst left queued is
    // never needed again, and goes after a window of playing.
    {
        runtime::SimulatedRuntime runtime;
        SoundOutput output(runtime);
        Player player{runtime, output};
        player.run(steady(0, 50) + std::vector<Arrival>{{50 * 20 + 100, 50 * 20, 5}} + steady(55, 700), 755 * 20);
        const SoundOutput::Statistics s = output.statistics();
        EXPECT_NEAR(double(s.silenceInsertedMs), 100, AUDIO_FRAME_MS);
        EXPECT_LE(s.queuedMs, SoundPlayout::PREFILL_MS + AUDIO_FRAME_MS);
        EXPECT_GE(s.droppedMs, 100 - SoundPlayout::PREFILL_MS);
        EXPECT_LE(s.droppedMs, 100 + AUDIO_FRAME_MS);
    }
    // Spikes of 200 ms every 4 s: each one uses the cushion the first left.
    {
        runtime::SimulatedRuntime runtime;
        SoundOutput output(runtime);
        Player player{runtime, output};
        std::vector<Arrival> arrivals;
        for (int frame = 0; frame < 1000; frame += 200)
            arrivals = arrivals + steady(frame, 190) +
                       std::vector<Arrival>{{(frame + 190) * 20 + 200, (frame + 190) * 20, 10}};
        player.run(arrivals, 1000 * 20 + 200);
        const SoundOutput::Statistics s = output.statistics();
        EXPECT_NEAR(double(s.silenceInsertedMs), 200, AUDIO_FRAME_MS) << "the first spike only";
        EXPECT_EQ(s.droppedMs, 0);
    }
}

TEST(ClockedSoundOutput, HearsTheTimingSignalWhenItPlaysIt)
{
    runtime::SimulatedRuntime runtime;
    SoundOutput output(runtime);
    Player player{runtime, output};
    // Captured from a wall time's whole second on, arriving 150 ms late.
    runtime.time().setWallClock((runtime.clock().currentTimeMs() / 1000 + 1) * 1000);
    player.wallStart = runtime.clock().currentTimeMs();
    player.run(steady(0, 200, 150), 200 * 20 + 150, true);
    const auto heard = output.takeHeard();
    ASSERT_EQ(heard.size(), 4u);
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].captureWallMs, player.wallStart + qint64(i) * 1000);
        // The delay, the prefill's wait for the second frame, and the tick
        // after it, at which the output takes the first sound and plays it
        // from then on.
        EXPECT_EQ(heard[i].latencyMs(),
                  150 + SoundPlayout::PREFILL_MS - AUDIO_FRAME_MS + SoundOutput::CLOCK_INTERVAL_MS);
    }
    EXPECT_TRUE(output.takeHeard().empty()) << "each is taken once";
}
