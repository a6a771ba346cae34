// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/settings/SwfSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivora::videovisit;

// Pins the fixed tables, the default values and the range checks of the settings object. Settings
// store positions in the resolution and audio tables, so reordering or shortening a table changes
// what a stored index means. The setters with a range report whether they accepted a value, and a
// refused one leaves the previous value in place.
TEST(SwfSettings, Tables)
{
    struct Row {
        const char* name;
        int width;
        int height;
    };
    const Row expected[] = {{"QQVGA", 160, 120}, {"QCIF", 176, 144},  {"QVGA", 320, 240},
                            {"CIF", 352, 288},   {"DCIF", 528, 384},  {"VGA", 640, 480},
                            {"SVGA", 800, 600},  {"720p", 1280, 720}, {"1080p", 1920, 1080}};
    // Sizes are asserted first because the loop indexes both tables by the same position.
    ASSERT_EQ(SwfSettings::RESOLUTIONS.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(QString(SwfSettings::RESOLUTIONS[i].name), QString::fromLatin1(expected[i].name)) << i;
        EXPECT_EQ(SwfSettings::RESOLUTIONS[i].width, expected[i].width) << i;
        EXPECT_EQ(SwfSettings::RESOLUTIONS[i].height, expected[i].height) << i;
    }
    const std::array<int, 11> audio{495, 720, 970, 1225, 1600, 2100, 2575, 2975, 3475, 4275, 5275};
    EXPECT_EQ(SwfSettings::AUDIO_BANDWIDTHS, audio);
}

TEST(SwfSettings, Defaults)
{
    const SwfSettings s;
    EXPECT_EQ(s.speakerVolume(), 100);
    EXPECT_EQ(s.microphoneGain(), 50);
    EXPECT_EQ(s.audioQuality(), 6);
    // The chosen and the applied quality are separate values that merely start out equal, as are
    // the two resolution indices.
    EXPECT_EQ(s.audioQualityApplied(), 6);
    EXPECT_FALSE(s.useEchoSuppression());
    EXPECT_EQ(s.resolutionIndex(), 3);
    EXPECT_EQ(QString(SwfSettings::RESOLUTIONS[s.resolutionIndex()].name), QStringLiteral("CIF"));
    EXPECT_EQ(s.resolutionIndexApplied(), 3);
    EXPECT_EQ(s.maxBandwidth(), 0);
    EXPECT_EQ(s.videoMaxBandwidth(), 0);
    EXPECT_EQ(s.videoQuality(), 85);
    EXPECT_EQ(s.maxFps(), 30);
    EXPECT_EQ(s.pipPosition(), 0);
    EXPECT_EQ(s.pipRelativeHeight(), 0.25);
    // No call settings at all is a different state from call settings with every mute off, which
    // is what a fresh CallSettings holds below.
    EXPECT_FALSE(s.callSettings().has_value());
    EXPECT_FALSE(s.remoteVideoSize().has_value());
    // No cap: speech at quality 6 takes 2575 bytes per second.
    EXPECT_EQ(SwfSettings::AUDIO_BANDWIDTHS[s.audioQualityApplied()], 2575);

    const CallSettings call;
    EXPECT_FALSE(call.microphoneMuted);
    EXPECT_FALSE(call.videoMuted);
    EXPECT_FALSE(call.speakersMuted);
}

TEST(SwfSettings, GainKeepsTheWholePartWithinItsRange)
{
    SwfSettings s;
    struct Row {
        double gain;
        bool accepted;
        int stored;
    };
    // The range is checked before the fraction is dropped: 100.5 would otherwise become 100 and
    // -0.5 would become 0, and both would pass. Not-a-number and infinity are refused as well.
    const Row rows[] = {{62.5, true, 62},         {40, true, 40},
                        {100, true, 100},         {0.9, true, 0},
                        {100.5, false, 0},        {-0.5, false, 0},
                        {std::nan(""), false, 0}, {std::numeric_limits<double>::infinity(), false, 0}};
    for (const Row& row : rows) {
        // Seven is the stored result of none of the rows, so finding it afterwards shows that a
        // refused call changed nothing.
        s.setMicrophoneGain(7);
        EXPECT_EQ(s.setMicrophoneGain(row.gain), row.accepted) << row.gain;
        EXPECT_EQ(s.microphoneGain(), row.accepted ? row.stored : 7) << row.gain;
    }
}

TEST(SwfSettings, TableIndicesStayWithinTheirTables)
{
    SwfSettings s;
    // The audio table has 11 entries and the resolution table 9, so the last valid indices are 10
    // and 8. These calls try the first value beyond an end.
    EXPECT_FALSE(s.setAudioQuality(11));
    EXPECT_FALSE(s.setAudioQuality(-1));
    EXPECT_FALSE(s.setAudioQualityApplied(11));
    EXPECT_FALSE(s.setResolutionIndex(9));
    EXPECT_FALSE(s.setResolutionIndex(-1));
    EXPECT_FALSE(s.setResolutionIndexApplied(9));
    EXPECT_FALSE(s.setMaxBandwidth(-1));
    EXPECT_FALSE(s.setVideoQuality(101));
    EXPECT_EQ(s.audioQuality(), 6);
    EXPECT_EQ(s.audioQualityApplied(), 6);
    EXPECT_EQ(s.resolutionIndex(), 3);
    EXPECT_EQ(s.resolutionIndexApplied(), 3);
    EXPECT_EQ(s.maxBandwidth(), 0);
    EXPECT_EQ(s.videoQuality(), 85);

    // The ends of the ranges are accepted. Chosen and applied values get opposite ends, so a
    // setter writing to the wrong one would show.
    EXPECT_TRUE(s.setAudioQuality(0));
    EXPECT_TRUE(s.setAudioQualityApplied(10));
    EXPECT_TRUE(s.setResolutionIndex(8));
    EXPECT_TRUE(s.setResolutionIndexApplied(0));
    // This is one less than the smallest audio entry, 495: a cap too low for any audio quality is
    // still stored.
    EXPECT_TRUE(s.setMaxBandwidth(494));
    EXPECT_TRUE(s.setVideoQuality(0));
    EXPECT_EQ(s.audioQuality(), 0);
    EXPECT_EQ(s.audioQualityApplied(), 10);
    EXPECT_EQ(s.resolutionIndex(), 8);
    EXPECT_EQ(s.resolutionIndexApplied(), 0);
    EXPECT_EQ(s.maxBandwidth(), 494);
    EXPECT_EQ(s.videoQuality(), 0);

    // The video budget takes what the cap's split leaves, -1 included.
    s.setVideoMaxBandwidth(SwfSettings::NO_VIDEO_BUDGET);
    // The total cap refuses -1, whereas here it is a legal value that must be stored unchanged.
    EXPECT_EQ(s.videoMaxBandwidth(), -1);
}
