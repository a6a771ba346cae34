// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/StreamStatistics.h"

#include <gtest/gtest.h>

using namespace kivora::rtmp;

TEST(StreamStatistics, PublishedFiguresCoverTheLastSecond)
{
    StreamStatistics s;
    const qint64 t0 = 50'000;
    EXPECT_EQ(s.videoBytesPerSecond(t0), 0.0);
    EXPECT_EQ(s.videoLossRate(t0), 0.0);
    for (int i = 0; i < 10; ++i)
        s.videoSent(t0 + i * 100, 1000);
    s.videoDropped(t0 + 950);
    s.videoDropped(t0 + 960);
    const qint64 now = t0 + 990;
    EXPECT_EQ(s.videoBytesPerSecond(now), 10'000.0);
    EXPECT_EQ(s.videoFramesPerSecond(now), 10.0);
    EXPECT_DOUBLE_EQ(s.videoLossRate(now), 2.0 / 12.0);
    // Half a second later the first five frames have left the window.
    EXPECT_EQ(s.videoBytesPerSecond(now + 500), 5'000.0);
    EXPECT_DOUBLE_EQ(s.videoLossRate(now + 500), 2.0 / 7.0);
    // Nothing for a second: no video, no loss.
    EXPECT_EQ(s.videoBytesPerSecond(now + 2'000), 0.0);
    EXPECT_EQ(s.videoLossRate(now + 2'000), 0.0);
}

TEST(StreamStatistics, PlayedTimeDelayAndUndecodableFrames)
{
    StreamStatistics s;
    const qint64 t0 = 80'000;
    // Two inter frames before the first key frame cannot be decoded.
    s.videoReceived(t0, 500, 0xFFFFFF00u, false);
    s.videoReceived(t0 + 40, 500, 0xFFFFFF28u, false);
    s.videoReceived(t0 + 80, 500, 0xFFFFFF50u, true);
    EXPECT_DOUBLE_EQ(s.videoLossRate(t0 + 80), 2.0 / 3.0);
    EXPECT_EQ(s.videoBytesPerSecond(t0 + 80), 500.0);
    EXPECT_EQ(s.playLiveDelay(), 0.0);

    // The timestamps wrap past 2^32, and arrival falls behind them: 768 ms of
    // stream time arrive over 2900 ms.
    s.mediaTimestamp(t0 + 1'000, 0x00000100u);
    s.videoReceived(t0 + 2'900, 500, 0x00000200u, false);
    EXPECT_DOUBLE_EQ(s.playTime(), 0.768);
    EXPECT_DOUBLE_EQ(s.playLiveDelay(), (2'900 - 768) / 1000.0);

    s.restartPlay();
    EXPECT_EQ(s.playTime(), 0.0);
    EXPECT_EQ(s.playLiveDelay(), 0.0);
}

TEST(StreamStatistics, APlayersReportsDecideThePlayedFrameRateAndAddToTheLoss)
{
    using Picture = StreamStatistics::Picture;
    StreamStatistics s;
    const qint64 t0 = 10'000;
    for (int i = 0; i < 10; ++i)
        s.videoReceived(t0 + i * 100, 800, std::uint32_t(i * 100), i == 0);
    // Without a player's reports the received messages count as frames.
    EXPECT_EQ(s.videoFramesPerSecond(t0 + 950), 10.0);
    EXPECT_EQ(s.videoLossRate(t0 + 950), 0.0);

    // Six shown, two late, one dropped before decoding: eight frames decoded
    // in the second, three of the ten messages lost.
    const Picture outcomes[] = {Picture::Shown, Picture::Shown, Picture::Late,  Picture::Shown, Picture::Dropped,
                                Picture::Shown, Picture::Late,  Picture::Shown, Picture::Shown};
    qint64 at = t0 + 20;
    for (Picture p : outcomes)
        s.pictureDecoded(at += 100, p);
    EXPECT_EQ(s.videoFramesPerSecond(t0 + 950), 8.0);
    EXPECT_DOUBLE_EQ(s.videoLossRate(t0 + 950), 3.0 / 10.0);
    // Reports that outrun the messages still leave a fraction.
    for (int i = 0; i < 20; ++i)
        s.pictureDecoded(t0 + 960, Picture::Late);
    EXPECT_EQ(s.videoLossRate(t0 + 960), 1.0);
    // A quiet second: no frames, no loss.
    EXPECT_EQ(s.videoFramesPerSecond(t0 + 3'000), 0.0);
    EXPECT_EQ(s.videoLossRate(t0 + 3'000), 0.0);
}
