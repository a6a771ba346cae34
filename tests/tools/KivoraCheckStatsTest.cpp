// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The statistics stream of kivora-check publish and play: the lines on
// simulated time, the picture watch's latencies and stalls, and both commands
// printing the stream through our server role.

#include "StatsLines.h"

#include "support/RtmpTestSupport.h"

#include "platform/media/SyntheticPattern.h"
#include "platform/rtmp/Server.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kivora;
using kivora::check::PictureWatch;
using kivora::check::StatsLines;

namespace {

// Picks the lines whose "type" field equals the given one, in the order written. A line that is
// not a JSON object parses to an empty object, whose type is the empty string, and is skipped
// silently; a test that cares about stray lines has to count them itself.
std::vector<QJsonObject> jsonLines(const QString& text, const QString& type)
{
    std::vector<QJsonObject> lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value(QStringLiteral("type")).toString() == type)
            lines.push_back(o);
    }
    return lines;
}

// Renders a picture whose stamp lies ageMs in the past of the given clock. A watch that reads the
// same clock at that moment must therefore report a latency of exactly ageMs.
media::VideoFrame stamped(const runtime::Clock& clock, quint64 sequence, qint64 ageMs)
{
    return media::SyntheticPattern::render(320, 240, sequence, clock.currentTimeMs() - ageMs);
}

// A picture without a stamp: flat mid gray, every byte written.
media::VideoFrame unstamped()
{
    media::VideoFrame frame(320, 240);
    std::fill(frame.plane(0), frame.plane(0) + frame.bytes().size(), std::uint8_t(128));
    return frame;
}

} // namespace

TEST(StatsLines, WritesOneCompactStampedLineEachIntervalAndEventsBetween)
{
    runtime::SimulatedRuntime rt;
    QString text;
    QTextStream out(&text);
    int calls = 0;
    // The callback supplies the figures for a line and counts its own calls, so the "calls" value
    // in a line tells how often it had run by then. The checks below use this to show that it runs
    // once per stats line.
    StatsLines lines(rt, out, 500, [&] { return QJsonObject{{QStringLiteral("calls"), ++calls}}; });
    rt.advance(2000);
    EXPECT_TRUE(text.isEmpty()) << "nothing before start";

    // Taken after the idle 2000 ms, because the intervals are counted from start() and not from
    // construction.
    const qint64 started = rt.clock().currentTimeMs();
    lines.start();
    // Ticks fall at 500 and 1000 ms within these 1200 ms. The event is written at 1200, and the
    // further 300 ms reach the third tick at 1500, which the event has not shifted.
    rt.advance(1200);
    lines.writeEvent(QStringLiteral("status"), {{QStringLiteral("code"), QStringLiteral("NetStream.Publish.Start")}});
    rt.advance(300);

    const auto stats = jsonLines(text, QStringLiteral("stats"));
    ASSERT_EQ(stats.size(), 3u) << text.toStdString();
    for (size_t i = 0; i < stats.size(); ++i) {
        EXPECT_EQ(stats[i].value(QStringLiteral("calls")).toInt(), int(i) + 1);
        // Wall-clock milliseconds do not fit an int, so they are read as a double, which holds
        // them exactly. The expected stamps are started + 500, + 1000 and + 1500.
        EXPECT_EQ(qint64(stats[i].value(QStringLiteral("wallMs")).toDouble()), started + 500 * qint64(i + 1));
    }
    const auto events = jsonLines(text, QStringLiteral("event"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value(QStringLiteral("event")).toString(), QStringLiteral("status"));
    EXPECT_EQ(events[0].value(QStringLiteral("code")).toString(), QStringLiteral("NetStream.Publish.Start"));
    EXPECT_EQ(qint64(events[0].value(QStringLiteral("wallMs")).toDouble()), started + 1200);
    // One object a line, in the order written: stats, stats, event, stats.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 4);
    // section() counts from 0, so index 2 is the third line: the event has to stand between the
    // second and the third stats line.
    EXPECT_TRUE(text.section(QLatin1Char('\n'), 2, 2).contains(QStringLiteral("\"event\"")));
}

TEST(PictureWatch, GivesTheLatencyOfStampedPicturesOnceEach)
{
    runtime::SimulatedRuntime rt;
    PictureWatch watch(rt.clock());
    // The stamp is 40 ms old when the picture is shown, so 40 is the first latency. The later
    // picture is rendered after the clock has moved on by 33 ms and yields 125, which shows that
    // latency depends on the age of the stamp and not on the time between pictures.
    watch.pictureShown(stamped(rt.clock(), 1, 40));
    watch.pictureShown(unstamped()); // a picture, but no latency
    rt.advance(33);
    watch.pictureShown(stamped(rt.clock(), 2, 125));
    EXPECT_EQ(watch.takeLatencies(), (std::vector<double>{40, 125}));
    // Taking the latencies also clears them, which is what keeps a picture from being listed in
    // two stats lines.
    EXPECT_TRUE(watch.takeLatencies().empty());
}

TEST(PictureWatch, CountsGapsOfMoreThanASecondWholeTheOneUnderWayIncluded)
{
    // The same sequence runs from two starting points of the monotonic clock. The second is
    // 2147481147, which is 2500 ms below the largest signed 32-bit value, so the run passes that
    // limit and the results must come out the same.
    const struct {
        qint64 monotonicStart;
        const char* what;
    } clocks[] = {{runtime::SimulatedTime::DEFAULT_MONOTONIC_START_MS, "ordinary clock"},
                  {2147483647LL - 2500, "32-bit clock wraps inside the gaps"}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.what);
        runtime::SimulatedRuntime rt(c.monotonicStart);
        PictureWatch watch(rt.clock());
        // Five seconds without a picture would be a stall later on, but here there is no earlier
        // picture to measure a gap from.
        rt.advance(5000);
        EXPECT_FALSE(watch.stalled()) << "nothing counts before the first picture";
        EXPECT_EQ(watch.stallMs(), 0);

        watch.pictureShown(media::VideoFrame(64, 48));
        qint64 expected = 0;
        // The limit is strict: 1000 ms is no stall, 1001 is. A stall counts with its whole length
        // and not just the part beyond a second, so the total after the five gaps is 1001 + 2500 =
        // 3501.
        for (const qint64 gap : {33, 1000, 1001, 400, 2500}) {
            rt.advance(gap);
            EXPECT_EQ(watch.stalled(), gap > 1000) << gap;
            // Read before the next picture ends the gap: stallMs() already includes the gap under
            // way, once it is longer than a second. For the gap of 2500 it reads 1001 + 2500 here.
            EXPECT_EQ(watch.stallMs(), expected + (gap > 1000 ? gap : 0)) << "under way, gap " << gap;
            watch.pictureShown(media::VideoFrame(64, 48));
            expected += gap > 1000 ? gap : 0;
            // The picture ends the gap, but the total must neither jump nor count the gap a second
            // time.
            EXPECT_EQ(watch.stallMs(), expected) << "ended, gap " << gap;
            EXPECT_FALSE(watch.stalled());
        }
        EXPECT_EQ(expected, 3501);
    }
}

TEST(KivoraCheckStats, PublishAndPlayPrintTheirStreamsFiguresEveryInterval)
{
    // The server runs in this process, while publisher and player are separate runs of the real
    // program that meet at it.
    kivora::testing::TestRuntime rt;
    rtmp::Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());

    QProcess publisher;
    publisher.start(QStringLiteral(KIVORA_CHECK_PATH),
                    {QStringLiteral("publish"), url, QStringLiteral("stats"), QStringLiteral("--camera"),
                     QStringLiteral("synthetic"), QStringLiteral("--microphone"), QStringLiteral("synthetic"),
                     QStringLiteral("--width"), QStringLiteral("320"), QStringLiteral("--height"),
                     QStringLiteral("240"), QStringLiteral("--fps"), QStringLiteral("15"),
                     QStringLiteral("--bandwidth"), QStringLiteral("30000"), QStringLiteral("--seconds"),
                     QStringLiteral("8"), QStringLiteral("--stats-interval"), QStringLiteral("500")});
    // The player is started only once the server has a connection publishing "stats". Otherwise
    // its 4 seconds could pass partly before there is anything to play.
    ASSERT_TRUE(kivora::testing::waitFor([&] {
        for (rtmp::ServerConnection* c : server.connections())
            if (c->publishingStream(QStringLiteral("stats")))
                return true;
        return false;
    })) << publisher.readAllStandardError().toStdString();
    QProcess player;
    player.start(QStringLiteral(KIVORA_CHECK_PATH),
                 {QStringLiteral("play"), url, QStringLiteral("stats"), QStringLiteral("--seconds"),
                  QStringLiteral("4"), QStringLiteral("--stats-interval"), QStringLiteral("500")});
    // The programs end by themselves after their --seconds, 4 for the player and 8 for the
    // publisher. The long limit leaves room for slow starts and is not a measure of how long they
    // should take.
    for (QProcess* p : {&player, &publisher})
        ASSERT_TRUE(kivora::testing::waitFor([&] { return p->state() == QProcess::NotRunning; }, 120'000));
    ASSERT_EQ(publisher.exitCode(), 0) << publisher.readAllStandardError().toStdString();
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    const QString sent = QString::fromUtf8(publisher.readAllStandardOutput());
    const QString got = QString::fromUtf8(player.readAllStandardOutput());

    // About two lines a second; a loaded machine may lose a tick or two.
    const auto out = jsonLines(sent, QStringLiteral("stats"));
    // 8 seconds at one line per 500 ms make 16 ticks; the bounds of 12 and 17 allow for lost ticks
    // and one extra line.
    ASSERT_GE(out.size(), 12u) << sent.toStdString();
    ASSERT_LE(out.size(), 17u) << sent.toStdString();
    double previousSent = 0;
    for (const QJsonObject& line : out) {
        EXPECT_EQ(line.value(QStringLiteral("cameraBandwidth")).toInt(), 30000);
        // isDouble() is false for a missing key as well as for a null, so this demands that the
        // figure is present as a number in each line, whatever its value.
        for (const char* key : {"publishVideoBytesPerSecond", "publishVideoLoss", "sendQueueDrops", "encoderDrops",
                                "srttMs", "publishLiveDelay"})
            EXPECT_TRUE(line.value(QLatin1String(key)).isDouble()) << key;
        const double framesSent = line.value(QStringLiteral("framesSent")).toDouble();
        // framesSent is a running total, not a rate, so it may stand still between two lines but
        // never fall.
        EXPECT_GE(framesSent, previousSent);
        previousSent = framesSent;
    }
    // The nominal count is 15 x 8 = 120 frames; half of that is asked for, so that a slow start
    // does not fail the test.
    EXPECT_GT(previousSent, 60.0) << "15 fps for 8 s";
    EXPECT_GT(out.back().value(QStringLiteral("publishVideoBytesPerSecond")).toDouble(), 0.0);

    const auto in = jsonLines(got, QStringLiteral("stats"));
    // 4 seconds give 8 ticks, of which two may be missing.
    ASSERT_GE(in.size(), 6u) << got.toStdString();
    size_t latencies = 0;
    for (const QJsonObject& line : in) {
        for (const QJsonValue ms : line.value(QStringLiteral("latencyMs")).toArray()) {
            // Publisher and player run on the same machine and so share one wall clock, which
            // makes the age of a stamp comparable across the two processes.
            EXPECT_GE(ms.toDouble(), 0.0);
            EXPECT_LT(ms.toDouble(), 5000.0);
            ++latencies;
        }
        EXPECT_TRUE(line.value(QStringLiteral("stallMs")).isDouble());
    }
    // Every shown picture carries its stamp and is listed in exactly one line.
    EXPECT_EQ(double(latencies), in.back().value(QStringLiteral("framesShown")).toDouble());
    EXPECT_GT(latencies, 20u);
    EXPECT_GT(in.back().value(QStringLiteral("playVideoBytesPerSecond")).toDouble(), 0.0);
}
