// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The facility's parts that timers decide, on simulated time: the script's
// timeline, the other party's loss reports and its watch over pictures.

#include "LossReporter.h"
#include "PictureWatch.h"
#include "ScriptRunner.h"

#include "platform/media/FrameStamp.h"
#include "platform/runtime/SimulatedRuntime.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility;

namespace {

// A QByteArray literal goes in and a parsed Timeline comes out. Bad JSON fails the calling test
// but does not end it, because gtest's fatal ASSERT macros cannot be used in a function that
// returns a value.
Timeline script(const QByteArray& json)
{
    auto t = Timeline::parse(json);
    EXPECT_TRUE(t.hasValue());
    // The fallback to an empty timeline avoids reading the value of a failed parse, so the test
    // goes on and fails on its own expectations as well.
    return t.hasValue() ? t.value() : Timeline{};
}

} // namespace

TEST(ScriptRunnerTest, EntriesRunAtTheirTimesAfterTheBeginning)
{
    runtime::SimulatedRuntime rt;
    QStringList ran;
    ScriptRunner runner(rt,
                        script(R"({"commands": [{"at": 0, "command": "checkin"}, {"at": 1.5, "command": "message a"},
                                                   {"at": 1.5, "command": "message b"}, {"at": 4, "command": "stop"}]})"),
                        [&](const Timeline::Entry& e) { ran << e.line; });
    rt.advance(10'000);
    EXPECT_TRUE(ran.isEmpty()) << "nothing before the beginning";

    runner.begin();
    EXPECT_EQ(ran, QStringList{QStringLiteral("checkin")}) << "what is due at 0 runs inside begin";
    rt.advance(1499);
    EXPECT_EQ(ran.size(), 1);
    rt.advance(1);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("checkin"), QStringLiteral("message a"), QStringLiteral("message b")}));
    runner.begin(); // a second beginning moves nothing
    rt.advance(2499);
    EXPECT_EQ(ran.size(), 3);
    rt.advance(1);
    EXPECT_EQ(ran.last(), QStringLiteral("stop"));
    EXPECT_EQ(runner.remaining(), 0);
}

TEST(ScriptRunnerTest, RunsAcrossTheClockWrapAndSurvivesAnEntryThatEndsIt)
{
    // Two seconds before the 32-bit millisecond clock wraps.
    runtime::SimulatedRuntime rt(0x7fffffffLL - 2000);
    QStringList ran;
    std::unique_ptr<ScriptRunner> runner;
    runner = std::make_unique<ScriptRunner>(
        rt,
        script(
            R"({"commands": [{"at": 1, "command": "checkin"}, {"at": 3, "command": "quit"}, {"at": 5, "command": "stop"}]})"),
        [&](const Timeline::Entry& e) {
            ran << e.line;
            if (e.command.kind == OperatorCommand::Kind::Quit)
                runner.reset();
        });
    runner->begin();
    rt.advance(3000);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("checkin"), QStringLiteral("quit")}));
    EXPECT_FALSE(runner);
    rt.advance(5000);
    EXPECT_EQ(ran.size(), 2);
}

TEST(LossReporterTest, ReportsTheAverageLossAboveTheThresholdAtEachInterval)
{
    runtime::SimulatedRuntime rt;
    double loss = 0.2;
    std::vector<double> reports;
    // The reading is captured by reference, so assigning to loss below changes what later samples
    // see.
    LossReporter reporter(rt, [&] { return loss; });
    QObject::connect(&reporter, &LossReporter::lossReport, [&](double l) { reports.push_back(l); });
    reporter.start();
    rt.advance(LossReporter::REPORT_INTERVAL_MS - 1);
    EXPECT_TRUE(reports.empty());
    rt.advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0], 0.2);

    // The window holds the last ten samples: five of 0 and five of 0.2 average 0.1.
    loss = 0;
    rt.advance(LossReporter::REPORT_INTERVAL_MS / 2);
    EXPECT_NEAR(reporter.averageLoss(), 0.1, 1e-9);
    // The second half interval pushes the five samples of 0.2 out, leaving ten of 0.
    rt.advance(LossReporter::REPORT_INTERVAL_MS / 2);
    EXPECT_EQ(reports.size(), 1u) << "a window of 0 reports nothing";

    // Exactly the threshold is no loss to report; just above it is. (Two
    // intervals each: a sample due with a judgement may come after it.)
    loss = LossReporter::LOSS_THRESHOLD;
    rt.advance(2 * LossReporter::REPORT_INTERVAL_MS);
    EXPECT_EQ(reports.size(), 1u);
    loss = 0.06;
    rt.advance(2 * LossReporter::REPORT_INTERVAL_MS);
    // Two intervals bring two new reports. The first window may still hold a sample at the
    // threshold, so it is checked just to lie above it; by the second, all ten samples are 0.06.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_GT(reports[1], LossReporter::LOSS_THRESHOLD);
    EXPECT_NEAR(reports[2], 0.06, 1e-9);

    // A reading that is not a number is no sample; stop forgets the samples.
    loss = std::nan("");
    rt.advance(LossReporter::SAMPLE_INTERVAL_MS);
    EXPECT_NEAR(reporter.averageLoss(), 0.06, 1e-9);
    reporter.stop();
    EXPECT_EQ(reporter.averageLoss(), 0);
    // Even total loss goes unreported after stop, over three whole intervals.
    loss = 1;
    rt.advance(LossReporter::REPORT_INTERVAL_MS * 3);
    EXPECT_EQ(reports.size(), 3u);
}

TEST(PictureWatchTest, CountsStallsAndTakesTheLatenciesOfStampedPictures)
{
    runtime::SimulatedRuntime rt;
    PictureWatch watch(rt.clock());
    media::VideoFrame stamped(320, 240);
    std::fill(stamped.plane(0), stamped.plane(0) + 320 * 240, 128);
    media::FrameStampStripe::write(stamped, {7, rt.clock().currentTimeMs()});
    media::VideoFrame plain(320, 240);
    std::fill(plain.plane(0), plain.plane(0) + 320 * 240, 128);

    rt.advance(5000);
    EXPECT_FALSE(watch.stalled()) << "nothing counts before the first picture";
    watch.pictureShown(plain);
    rt.advance(PictureWatch::STALL_MS);
    EXPECT_FALSE(watch.stalled()) << "a gap of exactly the stall time is none";
    rt.advance(1);
    EXPECT_TRUE(watch.stalled());
    EXPECT_EQ(watch.stalls(), 1u);
    EXPECT_EQ(watch.stallMs(), PictureWatch::STALL_MS + 1);
    rt.advance(499);
    watch.pictureShown(stamped); // captured 6500 ms ago
    EXPECT_FALSE(watch.stalled());
    EXPECT_EQ(watch.stalls(), 1u);
    EXPECT_EQ(watch.stallMs(), 1500);
    EXPECT_EQ(watch.pictures(), 2u);
    EXPECT_EQ(watch.takeLatencies(), std::vector<double>{6500});
    EXPECT_TRUE(watch.takeLatencies().empty());

    // Untaken latencies are kept up to a bound, the newest.
    media::VideoFrame small(64, 48);
    std::fill(small.plane(0), small.plane(0) + 64 * 48, 128);
    for (std::size_t i = 0; i <= PictureWatch::MAX_LATENCIES; ++i) {
        media::FrameStampStripe::write(
            small, {quint32(i), rt.clock().currentTimeMs() - (i == PictureWatch::MAX_LATENCIES ? 5 : 0)});
        watch.pictureShown(small);
    }
    const auto kept = watch.takeLatencies();
    ASSERT_EQ(kept.size(), PictureWatch::MAX_LATENCIES);
    EXPECT_EQ(kept.back(), 5);
}
