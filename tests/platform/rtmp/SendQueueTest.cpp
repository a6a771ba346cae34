#include "platform/rtmp/Limits.h"
#include "platform/rtmp/SendQueue.h"

#include <gtest/gtest.h>

using namespace kivora::rtmp;

namespace {

QueuedMedia video(std::uint32_t stream, std::uint32_t ts, bool key, qint64 at)
{
    return {stream, MessageType::Video, ts, QByteArray(key ? "\x17\x01" : "\x27\x01", 2), key, at};
}

QueuedMedia audio(std::uint32_t stream, std::uint32_t ts, qint64 at)
{
    return {stream, MessageType::Audio, ts, QByteArray("\xb2", 1), true, at};
}

// Timestamps of what pop() hands out at the given time, with the drops.
std::vector<std::uint32_t> drain(SendQueue& q, qint64 now, std::vector<std::uint32_t>& drops)
{
    std::vector<std::uint32_t> out;
    while (auto m = q.pop(now, drops))
        out.push_back(m->timestamp);
    return out;
}

} // namespace

TEST(SendQueue, KeyFlagComesFromTheFrameType)
{
    EXPECT_TRUE(isKeyFrame(QByteArray::fromHex("1701")));
    EXPECT_TRUE(isKeyFrame(QByteArray::fromHex("1700"))); // sequence header
    EXPECT_TRUE(isKeyFrame(QByteArray::fromHex("5700")));  // command frame
    EXPECT_FALSE(isKeyFrame(QByteArray::fromHex("2701")));
    EXPECT_FALSE(isKeyFrame(QByteArray::fromHex("3701")));
    EXPECT_FALSE(isKeyFrame(QByteArray()));
}

TEST(SendQueue, UnreliableVideoLosesLateInterFramesUpToTheNextKeyFrame)
{
    SendQueue q;
    q.setVideoReliable(1, false);
    const qint64 t0 = 10'000;
    q.push(video(1, 0, true, t0));
    q.push(video(1, 33, false, t0));
    q.push(audio(1, 40, t0));
    q.push(video(1, 66, false, t0 + 200));                        // late by then too
    q.push(video(1, 99, false, t0 + LATE_VIDEO_THRESHOLD_MS + 50)); // fresh, but after a drop
    q.push(audio(1, 100, t0 + LATE_VIDEO_THRESHOLD_MS + 50));
    q.push(video(1, 132, true, t0 + LATE_VIDEO_THRESHOLD_MS + 50));
    q.push(video(1, 165, false, t0 + LATE_VIDEO_THRESHOLD_MS + 50));

    std::vector<std::uint32_t> drops;
    const qint64 now = t0 + LATE_VIDEO_THRESHOLD_MS + 60;
    EXPECT_EQ(q.oldestAgeMs(1, now), LATE_VIDEO_THRESHOLD_MS + 60);
    // The late key frame and all audio stay; inter frames go until the next key frame.
    EXPECT_EQ(drain(q, now, drops), (std::vector<std::uint32_t>{0, 40, 100, 132, 165}));
    EXPECT_EQ(drops, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(q.dropped(1), 3u);
    EXPECT_EQ(q.oldestAgeMs(1, now), 0);
}

TEST(SendQueue, ReliableVideoAndOtherStreamsAreUntouched)
{
    SendQueue q;
    q.setVideoReliable(2, false);
    q.push(video(1, 10, false, 0));       // stream 1 is reliable (the default)
    q.push(video(2, 20, false, 5'000));    // not late
    q.push(video(2, 30, false, 0));        // late
    std::vector<std::uint32_t> drops;
    EXPECT_EQ(drain(q, 5'000, drops), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_EQ(q.dropped(1), 0u);
    EXPECT_EQ(q.dropped(2), 1u);

    q.push(video(2, 40, false, 5'000));
    q.push(video(3, 50, false, 5'000));
    q.removeStream(2);
    EXPECT_EQ(drain(q, 5'000, drops), (std::vector<std::uint32_t>{50}));
    EXPECT_EQ(q.dropped(2), 0u) << "a removed stream's queue is forgotten, not lost";
}
