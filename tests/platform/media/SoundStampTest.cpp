// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundStamp.h"
#include "platform/media/SpeexCodec.h"
#include "platform/media/SyntheticSound.h"

#include <gtest/gtest.h>

#include <bit>

using namespace kivora::media;

namespace {

// A wall-clock second to start from.
constexpr qint64 START_WALL_MS = 1'798'000'000'000 + 40'000;
// A data symbol that is a one in START_WALL_MS's burst.
constexpr int ONE_SYMBOL = 0;
// The lowest Speex quality the stamps come through.
constexpr int MIN_QUALITY = 3;

// Speech of the synthetic microphone, stamped, in 20 ms frames captured from startWallMs on.
std::vector<std::vector<qint16>> stampedSpeech(qint64 startWallMs, int frames)
{
    SyntheticSound speech(SyntheticSound::Kind::Speech);
    std::vector<std::vector<qint16>> out;
    for (int i = 0; i < frames; ++i) {
        auto frame = speech.next(AUDIO_FRAME_SAMPLES);
        SoundStamp::mix(frame, startWallMs + qint64(i) * AUDIO_FRAME_MS);
        out.push_back(std::move(frame));
    }
    return out;
}

// Plays the frames into a reader as if each were heard delayMs after its capture.
std::vector<SoundStampReader::Heard> hear(const std::vector<std::vector<qint16>>& frames, qint64 startWallMs,
                                          qint64 delayMs)
{
    SoundStampReader reader;
    std::vector<SoundStampReader::Heard> heard;
    for (size_t i = 0; i < frames.size(); ++i)
        for (const auto& h : reader.feed(frames[i], startWallMs + delayMs + qint64(i) * AUDIO_FRAME_MS))
            heard.push_back(h);
    return heard;
}

} // namespace

TEST(SoundStamp, BurstsAreReadBackWithTheirCaptureSecond)
{
    // Starting mid-second, over the code's wrap (the coded second going back to 0), heard 2.5 s late.
    const qint64 wrapMs = SoundStamp::SECONDS_CODED * 1000;
    const qint64 start = (START_WALL_MS / wrapMs + 1) * wrapMs - 3500;
    const auto heard = hear(stampedSpeech(start, 300), start, 2500);
    ASSERT_EQ(heard.size(), 6u) << "the seconds from 3 s before the wrap to 3 s after it";
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].captureWallMs, start + 500 + qint64(i) * 1000) << i;
        EXPECT_NEAR(double(heard[i].latencyMs()), 2500.0, SoundStampReader::BLOCK_SAMPLES / 16.0) << i;
    }
}

TEST(SoundStamp, SurvivesSpeexFromQualityThreeUp)
{
    const int frames = 5 * 50;
    const auto input = stampedSpeech(START_WALL_MS, frames);
    // Below quality 3 (under 1 kB/s) the coder smears the symbols' levels into each other.
    for (int quality = MIN_QUALITY; quality <= 10; ++quality) {
        SpeexEncoder encoder;
        ASSERT_TRUE(encoder.configure(quality));
        SpeexDecoder decoder;
        SoundStampReader reader;
        std::vector<SoundStampReader::Heard> heard;
        for (int i = 0; i < frames; ++i) {
            const auto packet = encoder.encode(input[size_t(i)]);
            ASSERT_TRUE(packet);
            if (packet->isEmpty())
                continue;
            const auto samples = decoder.decode(*packet);
            ASSERT_TRUE(samples);
            // Heard as decoded, so the latency is the codec's own delay.
            for (const auto& h : reader.feed(*samples, START_WALL_MS + qint64(i) * AUDIO_FRAME_MS))
                heard.push_back(h);
        }
        ASSERT_EQ(heard.size(), 5u) << "quality " << quality;
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].captureWallMs, START_WALL_MS + qint64(i) * 1000) << "quality " << quality;
            EXPECT_GE(heard[i].latencyMs(), -5) << "quality " << quality;
            EXPECT_LE(heard[i].latencyMs(), 60) << "quality " << quality << ": the codec's delay is tens of ms";
        }
    }
}

TEST(SoundStamp, ABurstCutOrStretchedIsNeverReadAsAnotherSecond)
{
    // Whole symbols cut out or put in move the later ones onto their
    // neighbours' places, which can spell another second's code: the end
    // tone, moved with them, gives it away.
    for (int second = 0; second < SoundStamp::SECONDS_CODED; ++second) {
        const qint64 startMs =
            (START_WALL_MS / 1000 / SoundStamp::SECONDS_CODED * SoundStamp::SECONDS_CODED + second) * 1000;
        std::vector<qint16> burst(AUDIO_SAMPLE_RATE);
        SoundStamp::mix(burst, startMs);
        for (int symbol = 1; symbol < SoundStamp::DATA_BITS; ++symbol)
            for (int symbols = 1; symbols <= 3; ++symbols) {
                const int at = (SoundStamp::PREAMBLE_MS + symbol * SoundStamp::SYMBOL_MS) * 16;
                const int n = symbols * SoundStamp::SYMBOL_MS * 16;
                std::vector<qint16> cut = burst;
                cut.erase(cut.begin() + at, cut.begin() + std::min(at + n, int(cut.size())));
                std::vector<qint16> stretched = burst;
                stretched.insert(stretched.begin() + at, size_t(n), qint16(0));
                for (const auto& damaged : {cut, stretched})
                    for (const auto& h : hear({damaged}, startMs, 0))
                        EXPECT_EQ(h.captureWallMs, startMs)
                            << "second " << second << ", " << symbols << " symbols at symbol " << symbol;
            }
    }
}

TEST(SoundStamp, DamagedOrAbsentBurstsGiveNothing)
{
    SyntheticSound speech(SyntheticSound::Kind::Speech);
    EXPECT_TRUE(hear({speech.next(10 * AUDIO_SAMPLE_RATE)}, START_WALL_MS, 0).empty()) << "speech alone";

    struct Case {
        const char* what;
        int fromMs, toMs; // within the burst, what is silenced
    };
    const Case cases[] = {
        {"the preamble", 0, SoundStamp::PREAMBLE_MS},
        {"the preamble's second half", SoundStamp::PREAMBLE_MS / 2, SoundStamp::PREAMBLE_MS},
        {"a symbol of a one", SoundStamp::PREAMBLE_MS + ONE_SYMBOL * SoundStamp::SYMBOL_MS,
         SoundStamp::PREAMBLE_MS + (ONE_SYMBOL + 1) * SoundStamp::SYMBOL_MS},
    };
    ASSERT_TRUE(SoundStamp::code(START_WALL_MS / 1000) >> (SoundStamp::DATA_BITS - 1 - ONE_SYMBOL) & 1);
    for (const Case& c : cases) {
        std::vector<qint16> second(AUDIO_SAMPLE_RATE);
        SoundStamp::mix(second, START_WALL_MS);
        std::fill(second.begin() + c.fromMs * 16, second.begin() + c.toMs * 16, qint16(0));
        EXPECT_TRUE(hear({second}, START_WALL_MS, 100).empty()) << c.what;
    }

    // One, two or three symbols changed (taken from a second whose code differs there): refused.
    const qint64 second = START_WALL_MS / 1000;
    std::vector<qint16> burst(AUDIO_SAMPLE_RATE);
    SoundStamp::mix(burst, START_WALL_MS);
    ASSERT_EQ(hear({burst}, START_WALL_MS, 0).size(), 1u);

    // Sound cut out of it (an output catching up), or silence put into it
    // (an output run dry): a frame moves what follows by less than the
    // symbols' edges, and the burst is read right or not at all; more
    // moves its end, and it is refused.
    for (const int at : {SoundStamp::PREAMBLE_MS + 50, SoundStamp::BURST_MS - 100}) {
        for (const int ms : {AUDIO_FRAME_MS, 3 * AUDIO_FRAME_MS}) {
            std::vector<qint16> cut = burst;
            cut.erase(cut.begin() + at * 16, cut.begin() + (at + ms) * 16);
            std::vector<qint16> stretched = burst;
            stretched.insert(stretched.begin() + at * 16, size_t(ms * 16), qint16(0));
            for (const auto& damaged : {cut, stretched}) {
                const auto got = hear({damaged}, START_WALL_MS, 0);
                if (ms > AUDIO_FRAME_MS) {
                    EXPECT_TRUE(got.empty()) << ms << " ms at " << at << " ms";
                } else if (!got.empty()) {
                    EXPECT_EQ(got[0].captureWallMs, START_WALL_MS) << ms << " ms at " << at << " ms";
                    EXPECT_LE(std::abs(got[0].latencyMs()), ms) << ms << " ms at " << at << " ms";
                }
            }
        }
    }

    const quint8 own = SoundStamp::code(second);
    for (int changed = 1; changed < 16 * 16; ++changed) {
        const int mask = changed; // the symbols to change, one bit each
        if (std::popcount(unsigned(mask)) > 3)
            continue;
        // A second whose code differs from ours in exactly the masked symbols, if any.
        qint64 other = -1;
        for (qint64 s = second + 1; s < second + SoundStamp::SECONDS_CODED; ++s)
            if (((SoundStamp::code(s) ^ own) & mask) == mask)
                other = s;
        if (other < 0)
            continue;
        std::vector<qint16> source(AUDIO_SAMPLE_RATE);
        SoundStamp::mix(source, other * 1000);
        std::vector<qint16> damaged = burst;
        for (int bit = 0; bit < SoundStamp::DATA_BITS; ++bit) {
            if (!((mask >> (SoundStamp::DATA_BITS - 1 - bit)) & 1))
                continue;
            const int from = (SoundStamp::PREAMBLE_MS + bit * SoundStamp::SYMBOL_MS) * 16;
            std::copy(source.begin() + from, source.begin() + from + SoundStamp::SYMBOL_MS * 16,
                      damaged.begin() + from);
        }
        EXPECT_TRUE(hear({damaged}, START_WALL_MS, 0).empty()) << "symbols " << mask;
    }
}
