// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/PictureLateness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace kivora::rtmp;
using Verdict = PictureLateness::Verdict;

namespace {

constexpr qint64 FRAME_MS = 66; // 15 fps
constexpr qint64 BASE_DELAY_MS = 80;
constexpr qint64 START_MS = 1'000'000;

// One decoded picture as the player meets it.
struct Arrival {
    qint64 localMs;
    qint64 streamMs;
    bool newerReady;
};

// A stream's pictures, one every FRAME_MS of stream time, each ready after
// the extra delay the pattern gives it (on top of a fixed one). Pictures
// that become ready in the same millisecond come as a burst: all but the
// last have a newer one ready behind them.
std::vector<Arrival> arrivals(qint64 seconds, const std::function<qint64(qint64 streamMs)>& extraDelay)
{
    std::vector<Arrival> out;
    qint64 lastReady = 0;
    for (qint64 s = 0; s < seconds * 1000; s += FRAME_MS) {
        // Over TCP a picture is never ready before the one sent ahead of it.
        const qint64 ready = std::max(lastReady, START_MS + s + BASE_DELAY_MS + extraDelay(s));
        lastReady = ready;
        out.push_back({ready, s, false});
    }
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        out[i].newerReady = out[i + 1].localMs == out[i].localMs;
    return out;
}

// Jitter of ±10 ms that never reorders.
qint64 smallJitter(qint64 streamMs) { return (streamMs * 7919) % 21 - 10; }

// A lossy link's retransmissions: every 1.5 s a picture waits 350 ms for its
// lost segment, and those behind it come with it.
qint64 retransmissionSpikes(qint64 streamMs)
{
    const qint64 inCycle = streamMs % 1500;
    const qint64 spike = inCycle < 350 ? 350 - inCycle : 0;
    return smallJitter(streamMs) + spike;
}

struct Pattern {
    std::string name;
    qint64 seconds;
    std::function<qint64(qint64)> extraDelay;
    // Stream time from which loss is counted, and the range it must fall in.
    qint64 countFromMs;
    double minLoss;
    double maxLoss;
};

class ArrivalPatterns : public ::testing::TestWithParam<Pattern> {};

TEST_P(ArrivalPatterns, LossFollowsTheLinkNotItsJitter)
{
    const Pattern& p = GetParam();
    PictureLateness rule;
    int counted = 0;
    int lost = 0;
    int shown = 0;
    for (const Arrival& a : arrivals(p.seconds, p.extraDelay)) {
        const Verdict v = rule.judge(a.localMs, a.streamMs, a.newerReady);
        shown += PictureLateness::shown(v) ? 1 : 0;
        if (a.streamMs >= p.countFromMs) {
            ++counted;
            lost += PictureLateness::lost(v) ? 1 : 0;
        }
    }
    ASSERT_GT(counted, 0);
    const double loss = double(lost) / counted;
    EXPECT_GE(loss, p.minLoss) << p.name;
    EXPECT_LE(loss, p.maxLoss) << p.name;
    EXPECT_GT(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PictureLateness, ArrivalPatterns,
    ::testing::Values(
        // A steady link: nothing is lost.
        Pattern{"steady", 60, smallJitter, 0, 0.0, 0.0},
        // Recurring retransmission spikes: counted while the jitter is new to
        // the stream (more than a tenth of the pictures are in spikes) ...
        Pattern{"spikes-new", 5, retransmissionSpikes, 0, 0.05, 1.0},
        // ... and not once the threshold has learned them.
        Pattern{"spikes-learned", 90, retransmissionSpikes, 30'000, 0.0, 0.01},
        // After 30 s of spikes the link congests: the delay grows 150 ms a
        // second. Once past the learned jitter every picture counts.
        Pattern{"growing-delay", 38,
                [](qint64 s) { return retransmissionSpikes(s) + (s > 30'000 ? (s - 30'000) * 150 / 1000 : 0); }, 34'000,
                0.9, 1.0},
        // The same on a steady link: lost from the moment it passes 150 ms.
        Pattern{"growing-delay-steady", 26,
                [](qint64 s) { return smallJitter(s) + (s > 20'000 ? (s - 20'000) * 150 / 1000 : 0); }, 21'100, 0.99,
                1.0},
        // Spikes beyond the ceiling count whatever the stream has shown.
        Pattern{"huge-spikes", 90,
                [](qint64 s) {
                    const qint64 inCycle = s % 1500;
                    return smallJitter(s) + (inCycle < 900 ? 900 - inCycle : 0);
                },
                30'000, 0.05, 1.0}),
    [](const ::testing::TestParamInfo<Pattern>& param) {
        std::string name = param.param.name;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(PictureLateness, ABurstAfterAStallShowsTheNewestAndSkipsTheRest)
{
    // 20 s steady, then a 1.5 s stall after which its pictures come at once.
    constexpr qint64 FROM = 20'000;
    constexpr qint64 UNTIL = 21'500;
    const auto stall = [](qint64 s) { return s >= FROM && s < UNTIL ? UNTIL - s : smallJitter(s); };
    PictureLateness rule;
    int skipped = 0;
    int lostAfter = 0;
    for (const Arrival& a : arrivals(30, stall)) {
        const Verdict v = rule.judge(a.localMs, a.streamMs, a.newerReady);
        if (a.streamMs < FROM) {
            EXPECT_EQ(v, Verdict::OnTime);
        } else if (a.streamMs < UNTIL) {
            // Superseded in the burst unless no later than the threshold.
            const bool late = UNTIL - a.streamMs > PictureLateness::MIN_THRESHOLD_MS;
            EXPECT_EQ(v, late ? Verdict::Skipped : Verdict::OnTime) << "picture " << a.streamMs;
            skipped += v == Verdict::Skipped ? 1 : 0;
        } else {
            lostAfter += PictureLateness::lost(v) ? 1 : 0;
        }
    }
    EXPECT_GE(skipped, 19);
    EXPECT_EQ(lostAfter, 0) << "once caught up the stream plays on time";
}

TEST(PictureLateness, TheNewestLatePictureIsShownAndOlderOnesAreNot)
{
    PictureLateness rule;
    qint64 t = START_MS;
    for (qint64 s = 0; s < 3000; s += FRAME_MS)
        ASSERT_EQ(rule.judge(t + s, s, false), Verdict::OnTime);
    // A picture 500 ms late with nothing newer: shown, and lost.
    EXPECT_EQ(rule.judge(t + 3000 + 500, 3000, false), Verdict::Late);
    // One before it, late too: superseded by what was shown.
    EXPECT_EQ(rule.judge(t + 3000 + 510, 2990, false), Verdict::Superseded);
    EXPECT_FALSE(PictureLateness::shown(Verdict::Superseded));
    EXPECT_TRUE(PictureLateness::lost(Verdict::Superseded));
    // A publisher that starts over from 0: on time at once.
    EXPECT_EQ(rule.judge(t + 9000, 0, false), Verdict::OnTime);
    EXPECT_EQ(rule.judge(t + 9000 + FRAME_MS, FRAME_MS, false), Verdict::OnTime);
}

TEST(PictureLateness, TheThresholdStaysWithinItsBounds)
{
    PictureLateness rule;
    EXPECT_EQ(rule.thresholdMs(START_MS), PictureLateness::MIN_THRESHOLD_MS);
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> jitter(0, 3000);
    qint64 last = START_MS;
    for (qint64 s = 0; s < 60'000; s += FRAME_MS) {
        last = std::max(last, START_MS + s + jitter(random));
        (void)rule.judge(last, s, false);
    }
    EXPECT_EQ(rule.thresholdMs(last), PictureLateness::MAX_THRESHOLD_MS);
}

} // namespace
