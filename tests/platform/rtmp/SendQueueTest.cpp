// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Limits.h"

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

// Timestamps of what pop() hands out at the given time.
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
    EXPECT_TRUE(isKeyFrame(QByteArray::fromHex("5700"))); // command frame
    EXPECT_FALSE(isKeyFrame(QByteArray::fromHex("2701")));
    EXPECT_FALSE(isKeyFrame(QByteArray::fromHex("3701")));
    EXPECT_FALSE(isKeyFrame(QByteArray()));
}

TEST(SendQueue, UnreliableVideoLosesLateInterFramesUpToTheNextKeyFrame)
{
    SendQueue q;
    q.setVideoReliable(1, false);
    std::vector<std::uint32_t> drops;
    const qint64 t0 = 10'000;
    const qint64 late = t0 + LATE_VIDEO_THRESHOLD_MS + 50;
    const auto push = [&](QueuedMedia m) { q.push(m, m.enqueuedMs, drops); };
    push(video(1, 0, true, t0));
    push(video(1, 33, false, t0));
    push(audio(1, 40, t0));
    push(video(1, 66, false, t0 + 200)); // not late itself, but after a late one
    push(video(1, 99, false, late)); // the push that finds frame 33 late
    push(audio(1, 100, late));
    push(video(1, 132, true, late));
    push(video(1, 165, false, late));

    const qint64 now = late + 10;
    EXPECT_EQ(q.oldestAgeMs(1, now), now - t0);
    // The late key frame and all audio stay; inter frames go until the next key frame.
    EXPECT_EQ(drain(q, now, drops), (std::vector<std::uint32_t>{0, 40, 100, 132, 165}));
    EXPECT_EQ(drops, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(q.dropped(1), 3u);
    EXPECT_EQ(q.oldestAgeMs(1, now), 0);
    EXPECT_EQ(q.bytes(), 0u);
}

TEST(SendQueue, AStalledSocketDoesNotPileUpLateVideo)
{
    SendQueue q;
    q.setVideoReliable(1, false);
    std::vector<std::uint32_t> drops;
    q.push(video(1, 0, true, 0), 0, drops);
    for (std::uint32_t i = 1; i <= 100; ++i) {
        q.push(video(1, i * 33, false, i * 33), i * 33, drops);
        q.push(audio(1, i * 33, i * 33), i * 33, drops);
    }
    // Nothing went out. The key frame and the audio wait; the first inter
    // frame to turn late went, and with it every later one, which all refer
    // back to it.
    EXPECT_EQ(q.size(), 1u + 100u);
    EXPECT_EQ(q.dropped(1), 100u);
    // The next key frame is queued and lets inter frames through again.
    q.push(video(1, 3400, true, 3400), 3400, drops);
    q.push(video(1, 3433, false, 3433), 3433, drops);
    const auto out = drain(q, 3433, drops);
    EXPECT_EQ(out.back(), 3433u);
}

TEST(SendQueue, ReliableVideoAndOtherStreamsAreUntouched)
{
    SendQueue q;
    q.setVideoReliable(2, false);
    std::vector<std::uint32_t> drops;
    q.push(video(1, 10, false, 0), 0, drops); // stream 1 is reliable (the default)
    q.push(video(2, 20, false, 0), 0, drops); // late by the time it could go
    q.push(video(2, 30, true, 0), 0, drops);
    EXPECT_EQ(drain(q, 5'000, drops), (std::vector<std::uint32_t>{10, 30}));
    EXPECT_EQ(q.dropped(1), 0u);
    EXPECT_EQ(q.dropped(2), 1u);

    q.push(video(2, 40, false, 5'000), 5'000, drops);
    q.push(video(3, 50, false, 5'000), 5'000, drops);
    q.removeStream(2);
    EXPECT_EQ(drain(q, 5'000, drops), (std::vector<std::uint32_t>{50}));
    EXPECT_EQ(q.dropped(2), 0u) << "a removed stream's queue is forgotten, not lost";
}
