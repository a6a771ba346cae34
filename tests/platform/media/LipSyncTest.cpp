// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/LipSync.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kivora;
using namespace kivora::media;

namespace {

constexpr qint32 STREAM_START_MS = 70'000;

// A played stream on simulated time: sound frames every 20 ms and pictures
// every 40 ms of stream time, the sound arriving soundDelay(t) late and each
// picture shown pictureDelay(t) late (t: ms of stream time from the start).
struct Stream {
    runtime::SimulatedRuntime runtime;
    SoundOutput output{runtime};
    LipSync sync{runtime, output};
    int nowMs = 0;
    int nextSound = 0;
    int nextPicture = 0;

    void run(int untilMs, const std::function<int(int)>& soundDelay, const std::function<int(int)>& pictureDelay)
    {
        for (; nowMs < untilMs; nowMs += 5) {
            while (nextSound * AUDIO_FRAME_MS + soundDelay(nextSound * AUDIO_FRAME_MS) <= nowMs) {
                output.play({std::vector<qint16>(AUDIO_FRAME_SAMPLES, 1000),
                             qint32(STREAM_START_MS + nextSound * AUDIO_FRAME_MS)});
                ++nextSound;
            }
            while (nextPicture * 40 + pictureDelay(nextPicture * 40) <= nowMs) {
                VideoFrame frame;
                frame.timestampMs = STREAM_START_MS + nextPicture * 40;
                sync.pictureShown(frame);
                ++nextPicture;
            }
            runtime.advance(5);
        }
    }
};

std::function<int(int)> constant(int ms)
{
    return [ms](int) { return ms; };
}

} // namespace

TEST(LipSync, HoldsSoundBackToThePictureAndLeavesSoundBehindToThePicturesSide)
{
    struct Case {
        const char* what;
        int soundDelayMs, pictureDelayMs;
        int holdAtLeast, holdAtMost;
    };
    // The clocked output plays sound 40-50 ms after it arrives (its prefill and clock step).
    const Case cases[] = {
        {"in step", 0, 60, 0, 0},
        {"sound 300 ms ahead", 0, 350, 250, 320},
        {"sound behind", 200, 20, 0, 0},
    };
    for (const Case& c : cases) {
        Stream s;
        s.run(6000, constant(c.soundDelayMs), constant(c.pictureDelayMs));
        const int hold = s.output.statistics().holdMs;
        EXPECT_GE(hold, c.holdAtLeast) << c.what;
        EXPECT_LE(hold, c.holdAtMost) << c.what;
        ASSERT_TRUE(s.sync.offsetMs()) << c.what;
        if (c.soundDelayMs <= c.pictureDelayMs) {
            EXPECT_LE(*s.sync.offsetMs(), LipSync::SOUND_AHEAD_MS) << c.what;
            EXPECT_GE(*s.sync.offsetMs(), -LipSync::SOUND_BEHIND_MS) << c.what;
        } else {
            EXPECT_LT(*s.sync.offsetMs(), -LipSync::SOUND_BEHIND_MS) << c.what << ": reported, not mended";
        }
        EXPECT_EQ(s.output.statistics().silenceInsertedMs, 0) << c.what << ": a hold is no underrun";
        EXPECT_EQ(s.output.statistics().droppedMs, 0) << c.what;
    }
}

TEST(LipSync, LetsTheHoldGoWhenThePictureCatchesUp)
{
    Stream s;
    const auto picture = [](int t) { return t < 4000 ? 350 : 60; };
    s.run(4000, constant(0), picture);
    EXPECT_GE(s.output.statistics().holdMs, 250);
    s.run(9000, constant(0), picture);
    EXPECT_LE(s.output.statistics().holdMs, LipSync::SOUND_AHEAD_MS);
    ASSERT_TRUE(s.sync.offsetMs());
    EXPECT_LE(*s.sync.offsetMs(), LipSync::SOUND_AHEAD_MS);
    EXPECT_GE(*s.sync.offsetMs(), -LipSync::SOUND_BEHIND_MS);
}

TEST(LipSync, JudgesNothingWithoutPicturesOrAcrossTwoTimelines)
{
    Stream s;
    s.run(3000, constant(0), [](int) { return 1'000'000; });
    EXPECT_FALSE(s.sync.offsetMs()) << "no picture shown";
    // Pictures of a stream that started over: their times are far from the sound's.
    s.run(6000, constant(0), [](int t) { return t < 3000 ? 1'000'000 : -100'000; });
    EXPECT_FALSE(s.sync.offsetMs());
    EXPECT_EQ(s.output.statistics().holdMs, 0);
}
