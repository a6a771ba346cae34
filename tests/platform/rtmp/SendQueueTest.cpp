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
    // Only pictures may give way to newer ones: headers are needed whatever came before.
    EXPECT_TRUE(isPicture(QByteArray::fromHex("1701")));
    EXPECT_TRUE(isPicture(QByteArray::fromHex("2701")));
    EXPECT_TRUE(isPicture(QByteArray::fromHex("12"))); // another codec's picture
    EXPECT_FALSE(isPicture(QByteArray::fromHex("1700")));
    EXPECT_FALSE(isPicture(QByteArray::fromHex("1702")));
    EXPECT_FALSE(isPicture(QByteArray::fromHex("17")));
    EXPECT_FALSE(isPicture(QByteArray::fromHex("5700")));
    EXPECT_FALSE(isPicture(QByteArray()));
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
    // All audio stays; inter frames go until the next key frame, and the
    // late key frame gives way to the newer one queued behind it.
    EXPECT_EQ(drain(q, now, drops), (std::vector<std::uint32_t>{40, 100, 132, 165}));
    EXPECT_EQ(drops, (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(q.dropped(1), 4u);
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

TEST(SendQueue, AQueuedKeyFrameGivesWayToANewerOneWithWhatFollowsIt)
{
    SendQueue q;
    q.setVideoReliable(1, false);
    std::vector<std::uint32_t> drops;
    const auto push = [&](QueuedMedia m) { q.push(m, 0, drops); };
    QueuedMedia header = video(1, 0, true, 0);
    header.payload = QByteArray::fromHex("1700");
    push(header);
    push(video(1, 10, true, 0));
    push(video(1, 20, false, 0));
    push(audio(1, 25, 0));
    push(video(1, 30, true, 0)); // supersedes 10 and 20
    push(video(1, 40, false, 0));
    push(video(1, 50, true, 0)); // supersedes 30 and 40
    EXPECT_EQ(drain(q, 0, drops), (std::vector<std::uint32_t>{0, 25, 50}));
    EXPECT_EQ(q.dropped(1), 4u);
    EXPECT_TRUE(q.takeKeyFrameRequests(0).empty()) << "a newer key frame is queued: nothing to ask for";

    // A key frame already handed out is not taken back, nor what refers to it.
    push(video(1, 60, false, 0));
    push(video(1, 70, true, 0));
    EXPECT_EQ(drain(q, 0, drops), (std::vector<std::uint32_t>{60, 70}));

    // Reliable video keeps every key frame.
    q.setVideoReliable(2, true);
    q.push(video(2, 1, true, 0), 0, drops);
    q.push(video(2, 2, true, 0), 0, drops);
    EXPECT_EQ(drain(q, 0, drops), (std::vector<std::uint32_t>{1, 2}));
}

TEST(SendQueue, ADropAsksForAKeyFrameAtOnceAndAtMostOnceASecond)
{
    SendQueue q;
    q.setVideoReliable(1, false);
    std::vector<std::uint32_t> drops;
    const qint64 late = LATE_VIDEO_THRESHOLD_MS + 1;
    q.push(video(1, 0, true, 0), 0, drops);
    EXPECT_TRUE(q.takeKeyFrameRequests(0).empty()) << "nothing dropped yet";
    q.push(video(1, 33, false, 0), 0, drops);
    (void)q.pop(0, drops); // the key frame goes; the inter frame waits
    q.push(video(1, 66, false, late), late, drops); // finds 33 late: both go
    EXPECT_EQ(q.dropped(1), 2u);
    EXPECT_EQ(q.takeKeyFrameRequests(late), (std::vector<std::uint32_t>{1}));
    // Still waiting: inter frames are dropped as they come, and no second request within the second.
    q.push(video(1, 99, false, late + 100), late + 100, drops);
    EXPECT_EQ(q.dropped(1), 3u);
    EXPECT_TRUE(q.takeKeyFrameRequests(late + 999).empty());
    // A second on, the stream still waits: asked again.
    EXPECT_EQ(q.takeKeyFrameRequests(late + 1000), (std::vector<std::uint32_t>{1}));
    // The key frame comes: nothing more is asked for, however long after.
    q.push(video(1, 132, true, late + 1100), late + 1100, drops);
    EXPECT_TRUE(q.takeKeyFrameRequests(late + 5000).empty());
    EXPECT_EQ(drain(q, late + 1100, drops), (std::vector<std::uint32_t>{132}));
    // A new drop soon after the last request waits for the second to pass.
    const qint64 t = late + 1200;
    q.push(video(1, 165, false, t), t, drops);
    q.push(video(1, 198, false, t + late), t + late, drops);
    EXPECT_TRUE(q.takeKeyFrameRequests(t + late).empty());
    EXPECT_EQ(q.takeKeyFrameRequests(late + 2000), (std::vector<std::uint32_t>{1}));
}
