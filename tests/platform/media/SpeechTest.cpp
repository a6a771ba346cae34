// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SpeechProcessor.h"
#include "platform/media/SpeexCodec.h"
#include "platform/media/SyntheticSound.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivora::media;

namespace {

// What each encode quality costs, in bytes per second.
constexpr int AUDIO_BANDWIDTHS[] = {495, 720, 970, 1225, 1600, 2100, 2575, 2975, 3475, 4275, 5275};

// Takes the half-open range [from, to). The default end of SIZE_MAX is clamped to the size, so
// leaving it out means up to the last sample, and an empty range gives 0 instead of dividing by
// zero.
double rms(const std::vector<qint16>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    // Summed as double, because the squares of a few full-scale samples already exceed a 32-bit
    // integer.
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(s[i]) * s[i];
    return to > from ? std::sqrt(e / double(to - from)) : 0.0;
}

// A period crosses zero twice, so the count is halved and divided by the length in seconds: 880
// crossings in one second give 440 Hz. Zero counts as positive. The vector must be longer than
// from, as the unsigned difference is the divisor.
double zeroCrossingHz(const std::vector<qint16>& s, size_t from)
{
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (double(s.size() - from) / AUDIO_SAMPLE_RATE);
}

// Copies one frame out. The caller keeps index below the number of whole frames, since the end
// isn't checked here.
std::vector<qint16> frameAt(const std::vector<qint16>& s, size_t index)
{
    return {s.begin() + qsizetype(index * AUDIO_FRAME_SAMPLES),
            s.begin() + qsizetype((index + 1) * AUDIO_FRAME_SAMPLES)};
}

} // namespace

TEST(Speex, EachQualityCostsWhatTheAudioTableSays)
{
    for (int quality = 0; quality <= 10; ++quality) {
        SpeexEncoder encoder;
        ASSERT_TRUE(encoder.configure(quality));
        // Encoder and speech start anew for each quality, so no state of one pass reaches the
        // next.
        SyntheticSound speech(SyntheticSound::Kind::Speech);
        qint64 bytes = 0;
        // Fifty frames of 20 ms are one second, so the sum of bytes compares directly with the
        // table's bytes per second.
        for (int i = 0; i < 50; ++i) {
            const auto packet = encoder.encode(speech.next(AUDIO_FRAME_SAMPLES));
            ASSERT_TRUE(packet);
            bytes += packet->size();
        }
        // Frames are padded to whole bytes, which adds up to 8 bits per frame.
        EXPECT_NEAR(double(bytes), AUDIO_BANDWIDTHS[quality], 0.05 * AUDIO_BANDWIDTHS[quality])
            << "quality " << quality;
    }
    SpeexEncoder encoder;
    // After the refused quality the encoder still has no configuration, so even a frame of the
    // right size fails. Once quality 6 is set, the length is the only thing left to refuse.
    EXPECT_FALSE(encoder.configure(11));
    EXPECT_FALSE(encoder.encode(std::vector<qint16>(320)));
    ASSERT_TRUE(encoder.configure(6));
    EXPECT_FALSE(encoder.encode(std::vector<qint16>(100))) << "a frame is 320 samples";
}

TEST(Speex, AToneSurvivesCodingAndDecoding)
{
    SpeexEncoder encoder;
    ASSERT_TRUE(encoder.configure(8));
    SpeexDecoder decoder;
    SyntheticSound tone(SyntheticSound::Kind::Tone, 440.0);
    std::vector<qint16> decoded;
    for (int i = 0; i < 50; ++i) {
        const auto packet = encoder.encode(tone.next(AUDIO_FRAME_SAMPLES));
        ASSERT_TRUE(packet);
        // An empty packet is a success with nothing to send. The decoder refuses empty input, as
        // checked below, so it is skipped here.
        if (packet->isEmpty())
            continue;
        const auto samples = decoder.decode(*packet);
        ASSERT_TRUE(samples) << samples.error().toStdString();
        EXPECT_EQ(samples->size(), size_t(AUDIO_FRAME_SAMPLES));
        decoded.insert(decoded.end(), samples->begin(), samples->end());
    }
    // Leaves room for up to ten of the fifty frames to have come out empty, and ensures there is
    // plenty left after the 3200 samples skipped below.
    ASSERT_GE(decoded.size(), size_t(40 * AUDIO_FRAME_SAMPLES));
    // Past the codec's start-up, the tone's pitch and level come through.
    EXPECT_NEAR(zeroCrossingHz(decoded, 3200), 440.0, 15.0);
    // A sine's RMS is its peak over the square root of two: a peak of a quarter of full scale,
    // about 8192, gives about 5792. The tolerance is a quarter of the peak, about 2048.
    EXPECT_NEAR(rms(decoded, 3200), 0.25 * 32767 / std::sqrt(2.0), 0.25 * 0.25 * 32767);

    EXPECT_FALSE(decoder.decode(QByteArray()));
    EXPECT_FALSE(decoder.decode(QByteArray(100000, 'x')));
}

TEST(Speex, APacketOfManyFramesDecodesToAtMostASecond)
{
    // Zero bits read as thousands of short frames, which the decoder gives
    // with the packet after, all at once, unless the call bounds what it
    // returns; bits that read as no frame at all must not spoil what follows.
    SpeexEncoder encoder;
    ASSERT_TRUE(encoder.configure(6));
    SyntheticSound tone(SyntheticSound::Kind::Tone, 440.0);
    // One decoder takes all the packets, so anything a bad one leaves behind would show in the
    // good one that follows.
    SpeexDecoder decoder;
    std::size_t most = 0;
    const std::vector<QByteArray> packets{QByteArray(4000, '\0'), QByteArray(4000, char(0xAB)), QByteArray(70, '\0')};
    for (const QByteArray& packet : packets) {
        // The odd packet itself may be refused or decoded; only the size of what it returns
        // matters.
        const auto samples = decoder.decode(packet);
        if (samples)
            most = std::max(most, samples->size());
        const auto next = encoder.encode(tone.next(AUDIO_FRAME_SAMPLES));
        ASSERT_TRUE(next && !next->isEmpty());
        // A good packet decodes whatever came before it.
        const auto after = decoder.decode(*next);
        EXPECT_TRUE(after) << after.error().toStdString();
        // The good packet's result counts too, because frames left over from the packet before can
        // come out with it.
        if (after)
            most = std::max(most, after->size());
    }
    // Without this the upper bound below would also pass if no packet had ever given more than a
    // single frame.
    EXPECT_GT(most, std::size_t(AUDIO_FRAME_SAMPLES)) << "the packets held more than one frame";
    EXPECT_LE(most, std::size_t(SpeexDecoder::MAX_DECODED_SAMPLES));
}

TEST(SpeechProcessor, GainFiftyIsUnity)
{
    // The factors are the square of gain / 50: 25 gives 0.5 squared, 0.25, and 100 gives 2
    // squared, 4.
    struct Case {
        double gain;
        double factor;
    } cases[] = {{0, 0.0}, {25, 0.25}, {50, 1.0}, {62.5, 1.5625}, {100, 4.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SpeechProcessor::gainFactor(c.gain), c.factor) << c.gain;

    SpeechProcessor processor(nullptr);
    SpeechEncoding encoding;
    encoding.silenceLevel = 0;
    const std::vector<qint16> in(AUDIO_FRAME_SAMPLES, 1000);
    for (const Case& c : cases) {
        encoding.gain = c.gain;
        processor.configure(encoding);
        // The result is rounded, not truncated: at gain 62.5, 1000 becomes 1562.5 and then 1563.
        EXPECT_EQ(processor.process(in).samples[10], qint16(std::lround(1000 * c.factor))) << c.gain;
    }
    encoding.gain = 100;
    processor.configure(encoding);
    // 20000 times 4 is 80000, which must stop at the largest sample value; wrapped to 16 bits it
    // would be 14464.
    EXPECT_EQ(processor.process(std::vector<qint16>(AUDIO_FRAME_SAMPLES, 20000)).samples[0], 32767);
}

TEST(SpeechProcessor, TheSilenceLevelHoldsBackQuietFramesAfterAHangover)
{
    EXPECT_EQ(SpeechProcessor::activityLevel(std::vector<qint16>(320, 0)), 0);
    EXPECT_EQ(SpeechProcessor::activityLevel(std::vector<qint16>(320, 32767)), 100);
    // 328 is about a hundredth of full scale, hence -40 dB. The three values fit a scale linear in
    // decibels from -60 to 0, where 20 of 60 dB is 33 percent.
    EXPECT_EQ(SpeechProcessor::activityLevel(std::vector<qint16>(320, 328)), 33) << "-40 dBFS";

    SpeechProcessor processor(nullptr);
    SpeechEncoding encoding;
    encoding.silenceLevel = 0;
    processor.configure(encoding);
    const std::vector<qint16> silence(AUDIO_FRAME_SAMPLES, 0);
    EXPECT_TRUE(processor.process(silence).send) << "level 0 always sends";

    encoding.silenceLevel = 20;
    processor.configure(encoding);
    // The hangover needs a loud frame to start it, so silence at the very beginning is held back
    // at once.
    EXPECT_FALSE(processor.process(silence).send) << "nothing was loud yet";
    EXPECT_TRUE(processor.process(std::vector<qint16>(AUDIO_FRAME_SAMPLES, 3000)).send);
    int sent = 0;
    // The second of silence has to outlast the hangover, or the count would end with the loop and
    // not with the processor.
    for (int i = 0; i < 50; ++i)
        sent += processor.process(silence).send;
    // The loud frame uses up the first frame of the hangover, hence one less: a hangover of 200 ms
    // would let nine silent frames follow it.
    EXPECT_EQ(sent, SpeechProcessor::SILENCE_HANGOVER_MS / AUDIO_FRAME_MS - 1);
}

TEST(SpeechProcessor, EchoSuppressionRemovesWhatTheSpeakerPlayed)
{
    // The far end speaks through the speaker; the room returns it 30 ms later at half level.
    SyntheticSound farEnd(SyntheticSound::Kind::Speech);
    const std::vector<qint16> played = farEnd.next(AUDIO_SAMPLE_RATE * 8);
    // 480 samples, one and a half frames, so the echo straddles frame borders and its start stays
    // silent.
    const size_t delay = 30 * AUDIO_SAMPLE_RATE / 1000;
    std::vector<qint16> captured(played.size(), 0);
    for (size_t i = delay; i < played.size(); ++i)
        captured[i] = qint16(played[i - delay] / 2);

    // Each run has its own reference and processor, so nothing learned with suppression on or off
    // carries over.
    const auto run = [&](bool suppress) {
        auto reference = std::make_shared<EchoReference>();
        SpeechProcessor processor(reference);
        SpeechEncoding encoding;
        encoding.silenceLevel = 0;
        encoding.echoSuppression = suppress;
        processor.configure(encoding);
        std::vector<qint16> out;
        for (size_t f = 0; f < played.size() / AUDIO_FRAME_SAMPLES; ++f) {
            const auto speaker = frameAt(played, f);
            // The speaker's frame goes into the reference before the captured frame of the same
            // time is processed, as sound is played before its echo returns.
            reference->write(speaker.data(), speaker.size());
            const auto result = processor.process(frameAt(captured, f));
            out.insert(out.end(), result.samples.begin(), result.samples.end());
        }
        return out;
    };
    const std::vector<qint16> plain = run(false);
    const std::vector<qint16> suppressed = run(true);
    // After four seconds to converge, the echo is at least 15 dB down.
    const size_t from = 4 * AUDIO_SAMPLE_RATE;
    // With suppression off the samples must pass unchanged, which makes the captured level a fair
    // measure for the other run.
    EXPECT_DOUBLE_EQ(rms(plain, from), rms(captured, from));
    // 15 dB is a factor of about 5.6 in amplitude, so less than 18 percent of the echo's level may
    // remain.
    EXPECT_LT(rms(suppressed, from), rms(captured, from) / std::pow(10.0, 15.0 / 20.0))
        << rms(suppressed, from) << " against " << rms(captured, from);
}
