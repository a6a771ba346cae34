// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/AvcFormat.h"
#include "platform/media/CodingThreads.h"
#include "platform/media/FrameStamp.h"
#include "platform/media/H264Decoder.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/SyntheticPattern.h"

#include <QThread>

#include <gtest/gtest.h>

#include <map>

using namespace kivora::media;

namespace {

// At this size codingThreads() gives one thread whatever the number of cores, so the tests that
// use it do not vary with the machine.
constexpr int W = 320;
constexpr int H = 240;
constexpr int FPS = 30;
constexpr qint64 WALL_MS = 1'773'479'103'007;

// Synthetic frames are costly to paint under the sanitizers; a test paints each once.
class Frames {
public:
    // The reference stays valid while further frames are added, because a std::map does not move
    // its elements. It ends with the Frames object.
    const VideoFrame& at(quint64 sequence)
    {
        auto it = _frames.find(sequence);
        if (it == _frames.end())
            it = _frames.emplace(sequence, SyntheticPattern::render(W, H, sequence, WALL_MS + qint64(sequence) * 33))
                     .first;
        return it->second;
    }

private:
    std::map<quint64, VideoFrame> _frames;
};

// The bandwidth is in bytes per second and the key interval in frames. Callers give 0 for
// whichever of bandwidth and quality is not to steer the encoder.
H264Settings settings(int bandwidth, int quality, int keyInterval = 30)
{
    H264Settings s;
    s.width = W;
    s.height = H;
    s.fps = FPS;
    s.encoding = {bandwidth, quality, keyInterval};
    return s;
}

// Encodes frames [first, first + count) with media timestamps at the frame rate.
std::vector<EncodedVideo> encodeRange(H264Encoder& encoder, Frames& frames, quint64 first, int count)
{
    std::vector<EncodedVideo> out;
    for (int i = 0; i < count; ++i) {
        const quint64 n = first + quint64(i);
        // Multiplies before dividing, so rounding does not add up: frames 0, 1, 2 and 3 get 0, 33,
        // 66 and 100 ms, and frame 150 exactly 5000.
        auto coded = encoder.encode(frames.at(n), qint64(n) * 1000 / FPS);
        // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and this function
        // has one to give. A failed frame is reported and left out of the result.
        EXPECT_TRUE(coded) << coded.error().toStdString();
        if (coded)
            out.insert(out.end(), coded->begin(), coded->end());
    }
    return out;
}

// Counts the pictures with fromMs <= ptsMs < toMs, so neighbouring windows share none. From 5000
// to 6000 ms that is frames 150 to 179; frame 180, at 6000 ms, belongs to the next window. The
// window must not be empty, as its length is the divisor.
double bytesPerSecond(const std::vector<EncodedVideo>& coded, qint64 fromMs, qint64 toMs)
{
    qint64 bytes = 0;
    for (const EncodedVideo& c : coded)
        if (c.ptsMs >= fromMs && c.ptsMs < toMs)
            bytes += c.data.size();
    return double(bytes) * 1000.0 / double(toMs - fromMs);
}

class RateLimits : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(RateLimits, TenSecondsStayWithinTenPercentOfTheLimit)
{
    Frames frames;
    const int limit = GetParam();
    H264Encoder encoder;
    // Uses the default key interval of 30 frames, so the measured rate includes the cost of a key
    // frame each second.
    ASSERT_TRUE(encoder.configure(settings(limit, 0)));
    const auto coded = encodeRange(encoder, frames, 0, 10 * FPS);
    // One coded picture for each frame: none is dropped to meet the limit and none is still held
    // back at the end.
    ASSERT_EQ(coded.size(), size_t(10 * FPS));
    const double rate = bytesPerSecond(coded, 0, 10'000);
    EXPECT_NEAR(rate, limit, 0.10 * limit) << "produced " << rate << " B/s";
}

INSTANTIATE_TEST_SUITE_P(BytesPerSecond, RateLimits, ::testing::Values(8192, 24576, 65536));

// The key interval of 300 frames is as long as the whole run of 2 * 150 frames, so a key frame
// after the change could not be put down to the interval.
TEST(H264Encoder, ANewLimitTakesHoldWithinASecondWithoutANewKeyFrame)
{
    Frames frames;
    H264Encoder encoder;
    ASSERT_TRUE(encoder.configure(settings(65536, 0, 300)));
    auto coded = encodeRange(encoder, frames, 0, 5 * FPS);
    ASSERT_TRUE(encoder.configure(settings(16384, 0, 300)));
    const auto after = encodeRange(encoder, frames, 5 * FPS, 5 * FPS);
    // Timestamps run on across the change, so both parts can be measured as one stream in which
    // the new limit starts at 5000 ms.
    coded.insert(coded.end(), after.begin(), after.end());

    // Still the first opening: the second configure() changed the running encoder.
    EXPECT_EQ(encoder.openCount(), 1);
    EXPECT_FALSE(after.front().key);
    // The first two seconds are left out, so the start of the stream does not weigh on the rate of
    // the old limit.
    EXPECT_NEAR(bytesPerSecond(coded, 2'000, 5'000), 65536, 0.10 * 65536);
    // Leaves out the second right after the change, which has a looser bound of its own below: 1.5
    // * 16384 is 24576 B/s, well under the old 65536.
    const double settled = bytesPerSecond(coded, 6'000, 10'000);
    EXPECT_NEAR(settled, 16384, 0.10 * 16384) << settled;
    // The second after the change already runs near the new limit, not the old one.
    EXPECT_LT(bytesPerSecond(coded, 5'000, 6'000), 1.5 * 16384);
}

TEST(H264Encoder, QualityAloneMapsOntoConstantQuality)
{
    Frames frames;
    // CRF runs against quality: the lower the number, the better the picture. The ends are fixed
    // at 50 and 18; a straight line between them gives about 22.8 for quality 85, inside the
    // tolerance below.
    EXPECT_DOUBLE_EQ(H264Encoder::crfForQuality(1), 50.0);
    EXPECT_DOUBLE_EQ(H264Encoder::crfForQuality(100), 18.0);
    EXPECT_NEAR(H264Encoder::crfForQuality(85), 23.0, 0.5);
    EXPECT_GT(H264Encoder::crfForQuality(40), H264Encoder::crfForQuality(60));

    // More quality, more bytes; without a limit nothing holds the rate down.
    double previous = 0;
    for (int quality : {10, 50, 90}) {
        // A new encoder for each quality, so that each rate is measured from a first key frame on
        // and owes nothing to the quality before.
        H264Encoder encoder;
        ASSERT_TRUE(encoder.configure(settings(0, quality)));
        const double rate = bytesPerSecond(encodeRange(encoder, frames, 0, 2 * FPS), 0, 2'000);
        // Each step must add at least 30 percent. The first one is compared with 0, so there any
        // output at all passes.
        EXPECT_GT(rate, 1.3 * previous) << "quality " << quality;
        previous = rate;
    }

    // A quality change in place: no new encoder, no new key frame.
    H264Encoder encoder;
    // With an interval of 300 the key frame due at frame 30 by the default does not come, so a key
    // frame at the change would show that the encoder had opened again.
    ASSERT_TRUE(encoder.configure(settings(0, 20, 300)));
    encodeRange(encoder, frames, 0, FPS);
    ASSERT_TRUE(encoder.configure(settings(0, 90, 300)));
    const auto later = encodeRange(encoder, frames, FPS, FPS);
    EXPECT_EQ(encoder.openCount(), 1);
    EXPECT_FALSE(later.front().key);
}

// Bandwidth and quality are two modes of rate control. Changing the value within one mode keeps
// the encoder, as the tests above show; going from one mode to the other needs a new one.
TEST(H264Encoder, SwitchingBetweenLimitAndQualityOpensAgainWithAKeyFrame)
{
    Frames frames;
    H264Encoder encoder;
    ASSERT_TRUE(encoder.configure(settings(20000, 0, 300)));
    encodeRange(encoder, frames, 0, 10);
    ASSERT_TRUE(encoder.configure(settings(0, 80, 300)));
    const auto coded = encodeRange(encoder, frames, 10, 2);
    EXPECT_EQ(encoder.openCount(), 2);
    // A new encoder has no earlier picture to refer to, so its first must be a key frame. The one
    // after it refers back again.
    EXPECT_TRUE(coded.front().key);
    EXPECT_FALSE(coded.back().key);
}

TEST(H264Encoder, KeyFramesComeAtTheInterval)
{
    Frames frames;
    H264Encoder encoder;
    ASSERT_TRUE(encoder.configure(settings(30000, 0, 24)));
    auto coded = encodeRange(encoder, frames, 0, 60);
    ASSERT_TRUE(encoder.configure(settings(30000, 0, 10)));
    const auto after = encodeRange(encoder, frames, 60, 25);
    // One list for both parts, so an index in it is also the frame number as long as each frame
    // gives one picture.
    coded.insert(coded.end(), after.begin(), after.end());
    std::vector<size_t> keys;
    for (size_t i = 0; i < coded.size(); ++i)
        if (coded[i].key)
            keys.push_back(i);
    // 0, 24, 48; at the change twelve frames have passed, more than ten: one at once, then every ten.
    EXPECT_EQ(keys, (std::vector<size_t>{0, 24, 48, 60, 70, 80}));
    // The key interval, too, changes without opening the encoder again.
    EXPECT_EQ(encoder.openCount(), 1);
}

TEST(H264Encoder, RefusesFramesOfAnotherSizeAndBadSettings)
{
    Frames frames;
    H264Encoder encoder;
    // Nothing is configured yet, so there is no encoder to take the frame.
    EXPECT_FALSE(encoder.encode(frames.at(0), 0));
    ASSERT_TRUE(encoder.configure(settings(0, 50)));
    // The frame must have the size configured; it is neither scaled nor does it open an encoder of
    // its own size.
    EXPECT_FALSE(encoder.encode(SyntheticPattern::render(160, 120, 0, 0), 0));
    H264Settings bad = settings(0, 50);
    // A frame rate of 0 leaves no duration for a frame, so configure() has to refuse it.
    bad.fps = 0;
    EXPECT_FALSE(encoder.configure(bad));
}

TEST(H264RoundTrip, DecodedPicturesKeepSizeAndStamps)
{
    Frames frames;
    H264Encoder encoder;
    ASSERT_TRUE(encoder.configure(settings(12000, 0, 30)));
    // The record can be had right after configure(), before any frame is encoded, so a receiver
    // can be set up ahead of the first picture.
    const auto config = avc::parseDecoderConfigurationRecord(encoder.decoderConfiguration());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->profile, 77) << "main profile";
    // Each NAL unit in the coded data is preceded by its length in four bytes; the tests that
    // split or build such data count on that.
    EXPECT_EQ(config->lengthSize, 4);

    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(encoder.decoderConfiguration()));
    // 45 frames at an interval of 30 take the round trip past a second key frame, at frame 30.
    const auto coded = encodeRange(encoder, frames, 0, 45);
    quint32 expected = 0;
    for (const EncodedVideo& c : coded) {
        const auto pictures = decoder.decode(c.data, c.ptsMs);
        ASSERT_TRUE(pictures) << pictures.error().toStdString();
        ASSERT_EQ(pictures->size(), 1u) << "zero latency: one picture out per picture in";
        const VideoFrame& f = pictures->front();
        EXPECT_EQ(f.width(), W);
        EXPECT_EQ(f.height(), H);
        // The media time goes through the decoder with its picture and comes out unchanged.
        EXPECT_EQ(f.timestampMs, c.ptsMs);
        const auto stamp = FrameStampStripe::read(f);
        ASSERT_TRUE(stamp) << "picture " << expected;
        // Counts on with each picture, so a lost, repeated or reordered one shows up at once.
        EXPECT_EQ(stamp->sequence, expected++);
    }
}

TEST(H264Decoder, RefusesDataItCannotTrust)
{
    H264Decoder decoder;
    // The size is given because the data holds zero bytes, at which a plain string would end. The
    // data is well formed, a length of 1 and one byte, so the refusal is due to the missing
    // configuration.
    EXPECT_FALSE(decoder.decode(QByteArray("\0\0\0\1\x65", 5), 0)) << "no configuration yet";
    // Two bytes are too few for the fixed fields a configuration record starts with.
    EXPECT_FALSE(decoder.configure(QByteArray("\x01\x4d", 2)));
    H264Encoder encoder;
    ASSERT_TRUE(encoder.configure(settings(0, 50)));
    ASSERT_TRUE(decoder.configure(encoder.decoderConfiguration()));
    // The prefix announces nine bytes and one follows. A reader that took the length as given
    // would run past the end of the data.
    EXPECT_FALSE(decoder.decode(QByteArray("\0\0\0\x09\x65", 5), 0)) << "length beyond the data";
}

// One thread for each 2048 macroblocks begun, at most four, at most one per core and at least one.
// 1280x720 is 80 * 45 = 3600 macroblocks, so two threads; 1920x1080 is 120 * 68 = 8160, its height
// rounded up to whole macroblocks, so four, or three on three cores.
TEST(CodingThreads, GrowWithThePictureAndStayWithinTheCores)
{
    const struct {
        int width, height, cores, threads;
    } cases[] = {
        {320, 240, 15, 1},   {640, 480, 15, 1},  {640, 480, 2, 1},    {800, 600, 15, 1}, // up to 2048 macroblocks
        {1280, 720, 15, 2},  {1280, 720, 2, 2},  {1280, 720, 1, 1},   {1920, 1080, 15, 4},
        {1920, 1080, 2, 2},  {1920, 1080, 3, 3}, {4096, 4096, 64, 4}, // never more than four
        {640, 480, 0, 1},    {2, 2, 15, 1},      {0, 0, 15, 1},       {-5, 480, 15, 1}, // unknown cores or sizes
        {1024, 1024, 15, 2}, // 4096 macroblocks: exactly two threads' worth
        {1040, 1024, 15, 3}, // one macroblock column more
    };
    for (const auto& c : cases)
        EXPECT_EQ(codingThreads(c.width, c.height, c.cores), c.threads)
            << c.width << 'x' << c.height << " on " << c.cores << " cores";
}

TEST(H264Encoder, CodesEachPictureInAsManySlicesAsItsSizeCallsFor)
{
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{1280, 720}}) {
        // Taken from the machine the test runs on, so the expected number fits however many cores
        // it has.
        const int threads = codingThreads(width, height, QThread::idealThreadCount());
        H264Encoder encoder;
        // In order: width, height, frame rate, then bandwidth, quality and key interval.
        ASSERT_TRUE(encoder.configure({width, height, double(FPS), {0, 50, 30}}));
        H264Decoder decoder;
        ASSERT_TRUE(decoder.configure(encoder.decoderConfiguration()));
        // The first picture is a key frame, the next two refer back, so both kinds of slice are
        // counted.
        for (quint64 n = 0; n < 3; ++n) {
            const auto coded = encoder.encode(SyntheticPattern::render(width, height, n, WALL_MS), qint64(n) * 33);
            ASSERT_TRUE(coded);
            ASSERT_EQ(coded->size(), 1u) << "slice threads add no delay";
            const auto nalus = avc::splitLengthPrefixed(coded->front().data, 4);
            ASSERT_TRUE(nalus);
            // With slice threads each thread codes a slice of its own, so the number of slices in
            // the data tells how many threads were at work.
            const auto slices = std::count_if(nalus->begin(), nalus->end(), [](const QByteArray& nalu) {
                // The low five bits of the first byte are the NAL unit type. Type 1 is a slice of
                // an ordinary picture and NAL_IDR one of a key picture; parameter sets and SEI are
                // not counted.
                const int type = nalu.at(0) & 0x1f;
                return type == 1 || type == avc::NAL_IDR;
            });
            EXPECT_EQ(slices, threads) << width << 'x' << height << " picture " << n;

            // The decoder takes its threads from the first picture and goes on decoding after it.
            const auto pictures = decoder.decode(coded->front().data, coded->front().ptsMs);
            ASSERT_TRUE(pictures) << pictures.error().toStdString();
            ASSERT_EQ(pictures->size(), 1u);
            const auto stamp = FrameStampStripe::read(pictures->front());
            ASSERT_TRUE(stamp);
            EXPECT_EQ(stamp->sequence, n);
            // The decoder arrives at the same number as the encoder, from the picture size and the
            // cores.
            EXPECT_EQ(decoder.threadCount(), threads);
        }
    }
}

namespace {

// A coded stream: its decoder configuration record and pictures, each frame
// stamped with its sequence number.
struct CodedStream {
    QByteArray record;
    std::vector<EncodedVideo> pictures;
};

// The encoder ends with the function; the record and the pictures stand on their own. A count of 0
// gives a stream with a record and no pictures. A firstSequence of its own, such as 100, lets a
// test tell from the stamp which stream a decoded picture came from.
CodedStream codeStream(int width, int height, int count, int keyInterval = 30, quint64 firstSequence = 0)
{
    H264Encoder encoder;
    // No limit and quality 50, so the only things that differ between streams are size, length,
    // key interval and numbering.
    EXPECT_TRUE(encoder.configure({width, height, double(FPS), {0, 50, keyInterval}}));
    CodedStream stream{encoder.decoderConfiguration(), {}};
    for (int i = 0; i < count; ++i) {
        const quint64 n = firstSequence + quint64(i);
        const auto coded = encoder.encode(SyntheticPattern::render(width, height, n, WALL_MS), qint64(n) * 33);
        EXPECT_TRUE(coded && coded->size() == 1u) << "picture " << n;
        if (coded)
            stream.pictures.insert(stream.pictures.end(), coded->begin(), coded->end());
    }
    return stream;
}

// The size and stamp of the one picture a coded picture gives, or why not.
std::string decodeOne(H264Decoder& decoder, const EncodedVideo& coded)
{
    // Gives one text for each outcome: "320x240 #7" for a picture, "#?" in place of the number
    // when the stamp cannot be read, "0 pictures" when the decoder took the data and gave nothing,
    // and "error: ..." when it refused. A failed comparison then shows what really came out.
    const auto pictures = decoder.decode(coded.data, coded.ptsMs);
    if (!pictures)
        return "error: " + pictures.error().toStdString();
    if (pictures->size() != 1)
        return std::to_string(pictures->size()) + " pictures";
    const VideoFrame& f = pictures->front();
    const auto stamp = FrameStampStripe::read(f);
    return std::to_string(f.width()) + "x" + std::to_string(f.height()) + " #" +
           (stamp ? std::to_string(stamp->sequence) : std::string("?"));
}

// Must build the text exactly as decodeOne() does for a picture with a readable stamp.
std::string expected(int width, int height, quint64 sequence)
{
    return std::to_string(width) + "x" + std::to_string(height) + " #" + std::to_string(sequence);
}

// NAL units as the bits of their RBSP and back, escaping included.
std::vector<bool> rbspBits(const QByteArray& nalu)
{
    // Starts at byte 1: the NAL header is not part of the payload, and naluFromBits() gets it
    // separately.
    std::vector<bool> bits;
    int zeros = 0;
    for (qsizetype i = 1; i < nalu.size(); ++i) {
        const auto byte = std::uint8_t(nalu[i]);
        // A 3 after two zero bytes is an escape and no payload: 00 00 03 01 stands for 00 00 01.
        // The count starts again after it, so 00 00 03 00 00 03 loses both its escapes.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        // Highest bit first, the order in which the fields of a parameter set are read.
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    }
    return bits;
}

// Expects bits that end in a stop bit, as rbspBits() gives them. Replacing a code can change the
// length, so the old zero padding is taken off and new padding brings the bits back to whole
// bytes.
QByteArray naluFromBits(char header, std::vector<bool> bits)
{
    while (!bits.empty() && !bits.back())
        bits.pop_back(); // down to the stop bit, which stays
    while (bits.size() % 8)
        bits.push_back(false);
    QByteArray out(1, header);
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b)
            byte = std::uint8_t((byte << 1) | bits[i + size_t(b)]);
        // After two zero bytes a byte of 0 to 3 would look like a start code or an escape, so a 3
        // goes in front: 00 00 01 becomes 00 00 03 01. The byte itself is then counted from zero
        // again.
        if (zeros >= 2 && byte <= 3) {
            out.append(char(3));
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.append(char(byte));
    }
    return out;
}

// Replaces the Exp-Golomb code at bit pos with one for value; pos moves past it.
void replaceCode(std::vector<bool>& bits, size_t& pos, quint32 value)
{
    // The code is a number of zeros, then a one and as many bits again: k zeros make 2 * k + 1
    // bits in all. There must be a one at or after pos, or the loop runs past the end.
    size_t zeros = 0;
    while (!bits[pos + zeros])
        ++zeros;
    bits.erase(bits.begin() + std::ptrdiff_t(pos), bits.begin() + std::ptrdiff_t(pos + 2 * zeros + 1));
    std::vector<bool> code;
    // The code for a value is value + 1 in binary with one zero fewer in front than it has digits.
    // For 5 that is 6, binary 110, so 00110; for 0 it is the single bit 1.
    for (quint32 v = value + 1; v; v >>= 1)
        code.insert(code.begin(), v & 1);
    code.insert(code.begin(), code.size() - 1, false);
    bits.insert(bits.begin() + std::ptrdiff_t(pos), code.begin(), code.end());
    // The new code may be longer or shorter than the old one. Moving by its own length puts pos on
    // the next field, which is what lets renumbered() replace two codes in a row.
    pos += code.size();
}

// The SPS under another id, or the PPS under another id and naming another SPS.
QByteArray renumbered(const QByteArray& nalu, quint32 id, quint32 spsId = 0)
{
    std::vector<bool> bits = rbspBits(nalu);
    const bool sps = (nalu[0] & 0x1f) == avc::NAL_SPS;
    // An SPS has three bytes, the profile, the constraint flags and the level, before its id,
    // hence 24 bits. A PPS starts with its own id, followed at once by the id of its SPS. For an
    // SPS the argument spsId has no effect.
    size_t pos = sps ? 24 : 0;
    replaceCode(bits, pos, id);
    if (!sps)
        replaceCode(bits, pos, spsId);
    return naluFromBits(nalu[0], bits);
}

QByteArray recordOf(const QByteArray& sps, const QByteArray& pps)
{
    return avc::makeDecoderConfigurationRecord({sps, pps});
}

} // namespace

TEST(H264Decoder, ANewRecordOpensTheDecoderOnceForItsFirstPicture)
{
    const CodedStream first = codeStream(320, 240, 3);
    // Another size and stamps from 100 on, so a picture from the wrong stream or the wrong decoder
    // cannot pass for the right one.
    const CodedStream second = codeStream(160, 128, 3, 30, 100);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(first.record));
    EXPECT_EQ(decoder.openCount(), 1);
    for (quint64 n = 0; n < 3; ++n)
        EXPECT_EQ(decodeOne(decoder, first.pictures[n]), expected(320, 240, n));
    ASSERT_TRUE(decoder.configure(second.record));
    ASSERT_TRUE(decoder.configure(second.record)) << "the same record again";
    // The decoder of the first record is still open here. The new record only waits, and giving it
    // twice changes nothing.
    EXPECT_TRUE(decoder.isOpen());
    EXPECT_EQ(decoder.openCount(), 1) << "nothing opens before a picture";
    for (quint64 n = 0; n < 3; ++n)
        EXPECT_EQ(decodeOne(decoder, second.pictures[n]), expected(160, 128, 100 + n));
    // The second stream's first picture opened the new decoder; the two after it used the same
    // one.
    EXPECT_EQ(decoder.openCount(), 2);
    // Records that no picture follows cost nothing; data that is no picture neither.
    ASSERT_TRUE(decoder.configure(first.record));
    ASSERT_TRUE(decoder.configure(second.record));
    ASSERT_TRUE(decoder.configure(first.record));
    // The length goes beyond the data, so this is refused before a decoder is opened for the
    // waiting record.
    EXPECT_FALSE(decoder.decode(QByteArray("\0\0\0\x09\x65", 5), 0));
    EXPECT_EQ(decoder.openCount(), 2);
    EXPECT_EQ(decodeOne(decoder, first.pictures[0]), expected(320, 240, 0));
    EXPECT_EQ(decodeOne(decoder, first.pictures[1]), expected(320, 240, 1));
    // Three records came in and the last one counted: one opening, for the first picture after it.
    EXPECT_EQ(decoder.openCount(), 3);
    EXPECT_EQ(decoder.threadCount(), 1);
}

TEST(H264Decoder, AfterANewRecordNoPictureDecodesWithWhatCameBefore)
{
    // Pictures 0 and 3 are key frames.
    const CodedStream stream = codeStream(320, 240, 5, 3);
    const auto parsed = avc::parseDecoderConfigurationRecord(stream.record);
    ASSERT_TRUE(parsed);
    const QByteArray sps = parsed->sps.front();
    const QByteArray pps = parsed->pps.front();
    // Writing the ids that are already there must give the same bytes. This checks the helpers and
    // shows that the stream uses id 0 for both sets, without which the cases below would not mean
    // what they say.
    ASSERT_EQ(renumbered(sps, 0), sps) << "the rewriting keeps what it does not change";
    ASSERT_EQ(renumbered(pps, 0, 0), pps);
    // log2_max_frame_num_minus4 of 20, beyond what any decoder takes.
    QByteArray badSps = sps.left(4);
    // In bits 1, then 000010101, then the rest. The first code is id 0; the second has four zeros
    // and then 10101, which is 21, so its value is 20.
    badSps.append("\x85\x60", 2);
    // The record with an SEI in the SPS's place, which a decoder passes over.
    QByteArray seiForSps = stream.record.left(6);
    // A length of 5 in two bytes, then the SEI: NAL type 6, payload type 5, payload size 1, one
    // payload byte and the stop bit.
    seiForSps.append(QByteArray("\x00\x05\x06\x05\x01\x00\x80", 7));
    // One PPS follows, with its length in two bytes. The high byte is written as 0, so this holds
    // for a PPS shorter than 256 bytes.
    seiForSps.append(char(1));
    seiForSps.append(char(0));
    seiForSps.append(char(pps.size()));
    seiForSps.append(pps);
    QByteArray otherCompatibility = stream.record;
    // Byte 2 holds the compatibility flags. The record differs from the one before while its
    // parameter sets stay the same, so the pictures that depend on picture 0 must still give
    // nothing until the key frame, picture 3.
    otherCompatibility[2] = char(otherCompatibility[2] ^ 0x01);

    const struct {
        const char* what;
        QByteArray record;
        // The pictures fed after it, from the stream's second on, and what they give.
        std::vector<std::string> results;
    } cases[] = {
        {"an SPS the decoder cannot use", recordOf(badSps, pps), {}},
        {"a PPS naming an SPS the record lacks", recordOf(sps, renumbered(pps, 0, 5)), {}},
        {"parameter sets under other ids than the ones held", recordOf(renumbered(sps, 1), renumbered(pps, 1, 1)), {}},
        {"an SEI where the SPS belongs", seiForSps, {}},
        {"the same parameter sets: no reference pictures carry over",
         otherCompatibility,
         {"0 pictures", "0 pictures", expected(320, 240, 3), expected(320, 240, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record itself can be read in each case, so configure() takes it. What is wrong with
        // its contents shows up only when pictures follow.
        ASSERT_TRUE(avc::parseDecoderConfigurationRecord(c.record));
        H264Decoder decoder;
        ASSERT_TRUE(decoder.configure(stream.record));
        // Gives the decoder working parameter sets and a reference picture. If either outlived the
        // next configure(), the later pictures would decode and the case would fail.
        EXPECT_EQ(decodeOne(decoder, stream.pictures[0]), expected(320, 240, 0));
        ASSERT_TRUE(decoder.configure(c.record));
        for (size_t n = 1; n < stream.pictures.size(); ++n) {
            const std::string result = decodeOne(decoder, stream.pictures[n]);
            // No results listed means that no picture may come out, be it by an error or by
            // silence. rfind() with position 0 asks whether the text starts with "error".
            if (c.results.empty())
                EXPECT_TRUE(result.rfind("error", 0) == 0 || result == "0 pictures") << n << ": " << result;
            else
                EXPECT_EQ(result, c.results[n - 1]) << n;
        }
    }
}

TEST(H264Decoder, ARecordItCannotReadLeavesTheDecoderAsItWas)
{
    const CodedStream stream = codeStream(320, 240, 4);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(stream.record));
    EXPECT_EQ(decodeOne(decoder, stream.pictures[0]), expected(320, 240, 0));
    EXPECT_EQ(decodeOne(decoder, stream.pictures[1]), expected(320, 240, 1));
    // One byte short, so the last length in the record reaches past its end.
    QByteArray cut = stream.record;
    cut.chop(1);
    for (const QByteArray& refused : {cut, QByteArray("\x01\x4d", 2), QByteArray()})
        EXPECT_FALSE(decoder.configure(refused));
    // Still the stream's decoder, references and all.
    EXPECT_EQ(decodeOne(decoder, stream.pictures[2]), expected(320, 240, 2));
    EXPECT_EQ(decodeOne(decoder, stream.pictures[3]), expected(320, 240, 3));
    EXPECT_EQ(decoder.openCount(), 1);
}

TEST(H264Decoder, RefusesPicturesLargerThanItTakesAndDecodesOn)
{
    const CodedStream small = codeStream(320, 240, 1);
    const CodedStream large = codeStream(640, 480, 1, 30, 100);
    // A key picture with the parameter sets of its stream inside it.
    const auto withParameterSets = [](const CodedStream& stream) {
        const auto parsed = avc::parseDecoderConfigurationRecord(stream.record);
        EXPECT_TRUE(parsed);
        QByteArray data;
        for (const QByteArray& nalu : {parsed->sps.front(), parsed->pps.front()}) {
            // Four bytes, highest first, the same length prefix that the encoder's own data has.
            const auto n = quint32(nalu.size());
            const char length[] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
            data.append(length, sizeof length);
            data.append(nalu);
        }
        return EncodedVideo{data + stream.pictures.front().data, stream.pictures.front().ptsMs, 0, true};
    };
    // 76800 is 320 * 240, the limit given to the decoder below. The size named is that of the
    // picture refused.
    const std::string refused = "error: a picture of 640x480 is larger than the 76800 pixels the decoder takes";

    // The limit is a number of pixels. A picture of exactly that many is still taken, as the small
    // stream shows.
    H264Decoder decoder(320 * 240);
    ASSERT_TRUE(decoder.configure(large.record));
    EXPECT_EQ(decodeOne(decoder, large.pictures.front()), refused) << "the size its record gives";
    ASSERT_TRUE(decoder.configure(small.record));
    EXPECT_EQ(decodeOne(decoder, small.pictures.front()), expected(320, 240, 0));
    // The record in force is the small one; the larger size comes in with the SPS inside the data,
    // so checking records alone would miss it.
    EXPECT_EQ(decodeOne(decoder, withParameterSets(large)), refused) << "the size a picture brings";
    // The refusal does not end the decoder: the next picture of a size it takes decodes without a
    // new configure().
    EXPECT_EQ(decodeOne(decoder, withParameterSets(small)), expected(320, 240, 0));

    // By default the largest camera resolution a visit asks for is well within.
    const CodedStream fullHd = codeStream(1920, 1080, 1);
    H264Decoder byDefault;
    ASSERT_TRUE(byDefault.configure(fullHd.record));
    EXPECT_EQ(decodeOne(byDefault, fullHd.pictures.front()), expected(1920, 1080, 0));
}

TEST(H264Decoder, EachConfigurationGetsTheThreadsItsPicturesCallFor)
{
    const CodedStream small = codeStream(320, 240, 2);
    const CodedStream large = codeStream(1280, 720, 2, 30, 20);
    // On a machine with one core this is 1 as well, and the test then checks the sizes and the
    // openings alone.
    const int largeThreads = codingThreads(1280, 720, QThread::idealThreadCount());
    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(small.record));
    EXPECT_EQ(decodeOne(decoder, small.pictures[0]), expected(320, 240, 0));
    EXPECT_EQ(decoder.threadCount(), 1);
    ASSERT_TRUE(decoder.configure(large.record));
    for (quint64 n = 0; n < 2; ++n) {
        EXPECT_EQ(decodeOne(decoder, large.pictures[n]), expected(1280, 720, 20 + n));
        EXPECT_EQ(decoder.threadCount(), largeThreads);
    }
    // Back to the small size: the thread count must go down again and not stay at the largest one
    // used so far.
    ASSERT_TRUE(decoder.configure(small.record));
    EXPECT_EQ(decodeOne(decoder, small.pictures[0]), expected(320, 240, 0));
    EXPECT_EQ(decoder.threadCount(), 1);
    // One opening per record, each with the threads its first picture called for.
    EXPECT_EQ(decoder.openCount(), 3);
}

TEST(H264Decoder, APictureSizeComesFromTheRecordAndThatPictureAlone)
{
    // Parameter sets of a size that calls for more threads, in a picture of
    // their own before the configuration's first real picture.
    const CodedStream small = codeStream(320, 240, 1);
    // No pictures are needed, only the record, from which the larger parameter sets are taken.
    const CodedStream large = codeStream(1280, 720, 0);
    // The thread count is what tells the two sizes apart here; were it the same for both, the test
    // would pass whatever the decoder did.
    if (codingThreads(1280, 720, QThread::idealThreadCount()) == 1)
        GTEST_SKIP() << "one thread for either size on this machine";
    const auto parsed = avc::parseDecoderConfigurationRecord(large.record);
    ASSERT_TRUE(parsed);
    const QByteArray parameterSets = avc::toLengthPrefixed({parsed->sps.front(), parsed->pps.front()});
    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(small.record));
    // Parameter sets alone hold no picture. An error and an empty result are both fine, as long as
    // no picture comes out.
    const auto none = decoder.decode(parameterSets, 0);
    EXPECT_TRUE(!none || none->empty());
    (void)decoder.decode(small.pictures[0].data, small.pictures[0].ptsMs);
    // The size, read from the record's SPS and the picture, called for one thread.
    EXPECT_EQ(decoder.threadCount(), 1);
    // One opening for both calls to decode(): the parameter sets sent ahead did not cost a second
    // one.
    EXPECT_EQ(decoder.openCount(), 1);
}
