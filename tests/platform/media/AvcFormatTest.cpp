// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/AvcFormat.h"

#include <gtest/gtest.h>

using namespace kivora::media;

namespace {

// Tests the conversions between the ways H.264 units are packed: Annex B with start codes, units
// with a length in front, and the decoder configuration record. The tests share three short units,
// whose first bytes carry the types 7, 8 and 5 in their low five bits. Most damaged inputs are
// made by cutting or changing one byte of a good result, so a refusal comes from that change
// alone.
const QByteArray SPS("\x67\x4d\x40\x1e\xab\xcd", 6);
const QByteArray PPS("\x68\xee\x3c\x80", 4);
const QByteArray IDR("\x65\x88\x84\x00\x33", 5);

} // namespace

TEST(AvcFormat, SplitsAnnexBWithEitherStartCode)
{
    // The explicit lengths are needed because a plain C string would end at its first zero byte.
    const QByteArray stream =
        QByteArray("\0\0\0\1", 4) + SPS + QByteArray("\0\0\1", 3) + PPS + QByteArray("\0\0\0\1", 4) + IDR;
    EXPECT_EQ(avc::splitAnnexB(stream), (QList<QByteArray>{SPS, PPS, IDR}));
    EXPECT_TRUE(avc::splitAnnexB(QByteArray()).isEmpty());
    EXPECT_TRUE(avc::splitAnnexB(QByteArray("\x65\x88", 2)).isEmpty()) << "no start code, no units";
}

TEST(AvcFormat, RecordRoundTrips)
{
    // The IDR unit is passed in as well, but only the parameter sets may come back from the
    // record.
    const QByteArray record = avc::makeDecoderConfigurationRecord({SPS, PPS, IDR});
    ASSERT_FALSE(record.isEmpty());
    // Version 1, then bytes 1 to 3 of the SPS, then 0xff, whose low two bits (3) mean lengths of 3
    // + 1 = 4 bytes, then 0xe1, whose low five bits count one SPS.
    EXPECT_EQ(record.left(6), QByteArray("\x01\x4d\x40\x1e\xff\xe1", 6));
    const auto parsed = avc::parseDecoderConfigurationRecord(record);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->profile, 0x4d);
    EXPECT_EQ(parsed->level, 0x1e);
    EXPECT_EQ(parsed->lengthSize, 4);
    EXPECT_EQ(parsed->sps, QList<QByteArray>{SPS});
    EXPECT_EQ(parsed->pps, QList<QByteArray>{PPS});
    EXPECT_TRUE(avc::makeDecoderConfigurationRecord({SPS, IDR}).isEmpty()) << "no PPS";
}

TEST(AvcFormat, RefusesDamagedRecords)
{
    const QByteArray good = avc::makeDecoderConfigurationRecord({SPS, PPS});
    // Tries each proper prefix, from the empty one to the record without its last byte.
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(avc::parseDecoderConfigurationRecord(good.left(cut))) << "cut at " << cut;
    QByteArray version = good;
    version[0] = 2;
    EXPECT_FALSE(avc::parseDecoderConfigurationRecord(version));
    QByteArray longer = good;
    // Bytes 6 and 7 hold the SPS length, high byte first, so 6 becomes 127.
    longer[7] = char(0x7f); // SPS length far beyond the record
    EXPECT_FALSE(avc::parseDecoderConfigurationRecord(longer));
    QByteArray lengthThree = good;
    // The low two bits are now 2, which would mean lengths of 3 bytes.
    lengthThree[4] = char(0xfe);
    EXPECT_FALSE(avc::parseDecoderConfigurationRecord(lengthThree));
}

TEST(AvcFormat, LengthPrefixedUnitsAreCheckedAgainstWhatIsLeft)
{
    const QByteArray data = avc::toLengthPrefixed({SPS, IDR});
    const auto split = avc::splitLengthPrefixed(data, 4);
    ASSERT_TRUE(split);
    EXPECT_EQ(*split, (QList<QByteArray>{SPS, IDR}));
    // The last prefix still promises 5 bytes, but 4 are left.
    EXPECT_FALSE(avc::splitLengthPrefixed(data.left(data.size() - 1), 4));
    EXPECT_FALSE(avc::splitLengthPrefixed(QByteArray("\0\0", 2), 4));
    EXPECT_FALSE(avc::splitLengthPrefixed(data, 3));
    // Empty input is a valid list of no units, unlike the two stray bytes above.
    EXPECT_TRUE(avc::splitLengthPrefixed(QByteArray(), 4)->isEmpty());
    const auto twoByte = avc::splitLengthPrefixed(QByteArray("\0\2\x65\x88", 4), 2);
    ASSERT_TRUE(twoByte);
    EXPECT_EQ(twoByte->front(), QByteArray("\x65\x88", 2));
}
