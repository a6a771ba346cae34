// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/FrameStamp.h"
#include "platform/media/PixelConverter.h"
#include "platform/media/SyntheticPattern.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kivora::media;

namespace {

// Needs more than 32 bits, so a stamp that cut the time short would fail the comparison.
constexpr qint64 SOME_WALL_MS = 1'773'479'103'007; // March 2026

struct Size {
    int width;
    int height;
};

class StampSizes : public ::testing::TestWithParam<Size> {};

} // namespace

TEST_P(StampSizes, SyntheticFramesCarryTheirSequenceAndTime)
{
    const auto [w, h] = GetParam();
    // The last value lies one below the largest 32-bit number, so the high bits of the field are
    // covered as well as zero and small numbers. The wall time grows with the sequence, which
    // gives each frame its own time to read back.
    for (quint64 sequence : {quint64(0), quint64(1), quint64(41), quint64(0xfffffffe)}) {
        const VideoFrame frame = SyntheticPattern::render(w, h, sequence, SOME_WALL_MS + qint64(sequence));
        // Clearing the lowest bit rounds odd sizes down to even ones; the sizes listed below are
        // even and come back unchanged.
        ASSERT_EQ(frame.width(), w & ~1);
        ASSERT_EQ(frame.height(), h & ~1);
        const auto stamp = FrameStampStripe::read(frame);
        ASSERT_TRUE(stamp) << stamp.error().toStdString();
        EXPECT_EQ(stamp->sequence, quint32(sequence));
        EXPECT_EQ(stamp->captureWallMs, SOME_WALL_MS + qint64(sequence));
    }
}

INSTANTIATE_TEST_SUITE_P(ResolutionRows, StampSizes,
                         ::testing::Values(Size{160, 120}, Size{176, 144}, Size{320, 240}, Size{352, 288},
                                           Size{528, 384}, Size{640, 480}, Size{1280, 720}, Size{1920, 1080},
                                           Size{98, 64}));

TEST(FrameStamp, SurvivesHalvingTheSize)
{
    // The frame is scaled from 640x480 to 320x240, so each block of the stripe has half its side
    // left when it is read.
    const VideoFrame frame = SyntheticPattern::render(640, 480, 1234, SOME_WALL_MS);
    PixelConverter converter;
    // YUV420P has three planes; the fourth entry stays null with a stride of 0.
    const std::uint8_t* planes[4] = {frame.plane(0), frame.plane(1), frame.plane(2), nullptr};
    const int strides[4] = {frame.stride(0), frame.stride(1), frame.stride(2), 0};
    const VideoFrame half = converter.toI420(planes, strides, AV_PIX_FMT_YUV420P, 640, 480, 320, 240);
    ASSERT_FALSE(half.isNull());
    const auto stamp = FrameStampStripe::read(half);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->sequence, 1234u);
}

TEST(FrameStamp, RefusesFramesWithoutAValidStripe)
{
    VideoFrame gray(320, 240);
    // Fills the whole buffer from the start of the first plane, chroma included. Even gray has no
    // light and dark blocks to read.
    std::memset(gray.plane(0), 128, size_t(gray.bytes().size()));
    EXPECT_FALSE(FrameStampStripe::read(gray));

    VideoFrame damaged = SyntheticPattern::render(320, 240, 77, SOME_WALL_MS);
    // Invert one block of the sequence field: the checksum no longer matches.
    const int side = 320 / FrameStampStripe::COLUMNS;
    // Block 3 spans the columns from 3 * side up to, but not including, 4 * side. 251 - v swaps 16
    // and 235, the ends of video-range luma, so dark turns light and the reverse. The index takes
    // the luma stride to be 320.
    for (int row = 0; row < side; ++row)
        for (int col = 3 * side; col < 4 * side; ++col)
            damaged.plane(0)[row * 320 + col] = std::uint8_t(251 - damaged.plane(0)[row * 320 + col]);
    EXPECT_FALSE(FrameStampStripe::read(damaged));

    // A null frame and one too small for the stripe are refused as well, with an error in place of
    // a stamp.
    EXPECT_FALSE(FrameStampStripe::read(VideoFrame()));
    EXPECT_FALSE(FrameStampStripe::read(SyntheticPattern::render(40, 30, 1, SOME_WALL_MS)));
}

TEST(SyntheticPattern, MovesFromFrameToFrameBelowTheStripe)
{
    // The same wall time for all three, so that a and b differ by their sequence alone.
    const VideoFrame a = SyntheticPattern::render(320, 240, 10, SOME_WALL_MS);
    const VideoFrame b = SyntheticPattern::render(320, 240, 11, SOME_WALL_MS);
    const VideoFrame again = SyntheticPattern::render(320, 240, 10, SOME_WALL_MS);
    const int top = FrameStampStripe::stripeHeight(320, 240);
    int changed = 0;
    // Starts at the first row below the stripe, since the stripe itself changes with the sequence
    // and would count as movement. Only luma is compared.
    for (int i = top * 320; i < 320 * 240; ++i)
        changed += a.plane(0)[i] != b.plane(0)[i];
    // More than a quarter of the luma samples below the stripe have to differ.
    EXPECT_GT(changed, 320 * (240 - top) / 4);
    // The same arguments must give the same bytes: the picture depends on nothing else, such as a
    // clock or a random source.
    EXPECT_EQ(a.bytes(), again.bytes());
}
