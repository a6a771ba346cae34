// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-stamped-frames: raw I420 pictures at their pace, each carrying its
// sequence number and the wall-clock time it was made.

#include "support/WaitFor.h"

#include "platform/media/FrameStamp.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

using namespace kivora;

// Runs the program for two seconds at ten pictures a second and collects its standard output until
// it exits. The bytes are then cut into pictures of equal size, and the stamp is read back out of
// each one. Sequence numbers must rise, and the stamped times must lie between two clock readings
// taken around the run.
TEST(StampedFrames, WritesStampedPicturesAtTheirPace)
{
    constexpr int WIDTH = 320;
    constexpr int HEIGHT = 240;
    constexpr int FPS = 10;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QProcess p;
    p.start(QStringLiteral(KIVORA_STAMPED_FRAMES_PATH),
            {QStringLiteral("--width"), QString::number(WIDTH), QStringLiteral("--height"), QString::number(HEIGHT),
             QStringLiteral("--fps"), QString::number(FPS), QStringLiteral("--seconds"), QStringLiteral("2")});
    QByteArray bytes;
    ASSERT_TRUE(test::waitFor(
        [&] {
            bytes += p.readAllStandardOutput();
            return p.state() == QProcess::NotRunning;
        },
        60'000));
    bytes += p.readAllStandardOutput();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_GE(after - before, 1800) << "twenty pictures at ten a second take two seconds";
    // 320 * 240 * 3 / 2 = 115200 bytes: 76800 of luma and 19200 for each of the two chroma planes.
    const qsizetype frameBytes = WIDTH * HEIGHT * 3 / 2;
    ASSERT_EQ(bytes.size() % frameBytes, 0) << bytes.size();
    const qsizetype frames = bytes.size() / frameBytes;
    // A loaded machine may skip a due picture: never more, never a backlog.
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 20);
    // Starting one below the lowest valid value lets the first picture pass the same checks as the
    // others.
    qint64 previousMs = before - 1;
    qint64 previousSequence = -1;
    for (qsizetype i = 0; i < frames; ++i) {
        media::VideoFrame frame(WIDTH, HEIGHT);
        // One copy fills all three planes, which relies on them lying back to back without row
        // padding.
        std::memcpy(frame.plane(0), bytes.constData() + i * frameBytes, size_t(frameBytes));
        const auto stamp = media::FrameStampStripe::read(frame);
        ASSERT_TRUE(stamp) << "picture " << i << ": " << stamp.error().toStdString();
        EXPECT_GT(qint64(stamp->sequence), previousSequence);
        EXPECT_LT(stamp->sequence, 20u);
        EXPECT_GE(stamp->captureWallMs, previousMs) << i;
        EXPECT_LE(stamp->captureWallMs, after);
        previousSequence = stamp->sequence;
        previousMs = stamp->captureWallMs;
    }
    // Twenty due pictures are numbered 0 to 19. Skipped ones may leave gaps, but not at the end.
    EXPECT_EQ(previousSequence, 19) << "the last picture is the last one due";
}
