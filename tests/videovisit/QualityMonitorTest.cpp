// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Fakes.h"

#include "videovisit/MovingAverage.h"
#include "videovisit/QualityMonitor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

// An empty window gives NaN and not 0, which lets a reader tell missing data from a true zero. The
// monitor's tests below rely on this difference.
TEST(MovingAverage, WindowSizesAndMeans)
{
    EXPECT_TRUE(std::isnan(MovingAverage(5).average()));
    struct Case {
        qint32 size;
        std::vector<double> pushed;
        double mean;
    };
    // In the cases with ten places the window ends with nine ones and 21, so the mean is (9 + 21)
    // / 10 = 3; had the first 1 stayed, it would be 31 / 11. In the last case seven values pass
    // through three places, so places are reused more than once and 5, 6 and 7 remain.
    const Case cases[] = {
        {10, {1, 2, 6}, 3}, // fewer than the window: their mean
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 21}, 3}, // 0 holds ten: the first 1 is replaced
        {-4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 21}, 3}, // so does a negative size
        {3, {100, 1, 2, 3}, 2}, // the oldest goes first
        {3, {1, 2, 3, 4, 5, 6, 7}, 6},
    };
    for (const Case& c : cases) {
        MovingAverage average(c.size);
        for (double v : c.pushed)
            average.push(v);
        EXPECT_DOUBLE_EQ(average.average(), c.mean) << c.size;
    }
}

namespace {

// The first two ticks after a start only wait for samples, so the third is the first that judges.
constexpr int FIRST_JUDGEMENT = 3 * QualityMonitor::NOTIFY_INTERVAL;

// The two compared values of a quality event, copied out so that whole lists of events can be
// checked with one ==.
struct Quality {
    QString changeType;
    qint32 level;
    friend bool operator==(const Quality&, const Quality&) = default;
};

// Runs a monitor against two sets of figures that the fixture owns. The monitor holds fakes that
// refer to them, so a test changes a figure in place and the next reading sees it. Events land in
// qualities and losses, while trace puts log lines, sends and events into one list to show their
// order. The monitor is declared after the clock, the log and the figures, so it is destroyed
// before the things it refers to.
class QualityMonitorTest : public ::testing::Test {
protected:
    QualityMonitorTest()
    {
        // Good streams: video at 40000 B/s both ways, the played position moving.
        publish.name = QStringLiteral("mp4:visitor.f4v");
        publish.videoBytesPerSecond = StreamFigures::constant(40000);
        publish.srttMs = StreamFigures::constant(12.5);
        publish.liveDelay = StreamFigures::constant(0.04);
        remote.name = QStringLiteral("mp4:resident.f4v");
        remote.videoBytesPerSecond = StreamFigures::constant(40000);
        remote.currentFps = StreamFigures::constant(25);
        remote.liveDelay = StreamFigures::constant(0.25);
        // Reads started at each call, so the position begins at 0 again after a later start() and
        // moves on with the simulated clock.
        remote.time = [this] { return (rt.clock().millisSinceStart() - started) / 1000.0; };
        make();
    }
    // May be called again within a test: the new monitor has an unknown level and empty windows
    // but reads the same figures. What was connected to the old monitor goes with it, so a test
    // that adds its own listener must do so after this call.
    void make()
    {
        monitor = std::make_unique<QualityMonitor>(rt, logs.facade);
        monitor->setPublishStream(fakeStream(publish));
        monitor->setRemoteStream(fakeStream(remote), QStringLiteral("mp4:resident.f4v"));
        // Connected before any listener a test adds, so the event is recorded first, even when the
        // test's listener then destroys the monitor.
        QObject::connect(monitor.get(), &QualityMonitor::remoteStreamQuality,
                         [this](const RemoteStreamQualityEvent& e) {
                             EXPECT_EQ(e.type(), QStringLiteral("remoteStreamQuality"));
                             qualities.push_back({e.changeType(), e.qualityLevel()});
                             trace << QStringLiteral("remoteStreamQuality");
                         });
        QObject::connect(monitor.get(), &QualityMonitor::publishStreamVideoLoss,
                         [this](const PublishStreamVideoLossEvent& e) {
                             EXPECT_EQ(e.type(), QStringLiteral("publishStreamVideoLoss"));
                             losses.push_back(e);
                             trace << QStringLiteral("publishStreamVideoLoss");
                         });
        publish.onSend = [this](const QString& name) { trace << QStringLiteral("send ") + name; };
        logs.target.onLine = [this](const QString& line) { trace << QStringLiteral("log ") + line; };
    }
    void start()
    {
        // Taken before the monitor starts, so that no reading sees a position counted from an
        // earlier start.
        started = rt.clock().millisSinceStart();
        monitor->start();
    }
    // Runs to the next judgement; setUp runs 1 ms before it.
    void judge(const std::function<void()>& setUp = {})
    {
        // A change made in setUp suits figures the judgement reads directly, such as the live
        // delay. The averaged rates still rest on samples from before it; to move those, a test
        // sets the figure a whole interval ahead.
        rt.advance(QualityMonitor::NOTIFY_INTERVAL - 1);
        if (setUp)
            setUp();
        rt.advance(1);
    }
    QString logText() const { return logs.target.lines.join(QLatin1Char('\n')); }

    runtime::SimulatedRuntime rt;
    LogCapture logs{rt.clock()};
    StreamFigures publish;
    StreamFigures remote;
    std::unique_ptr<QualityMonitor> monitor;
    qint32 started = 0;
    std::vector<Quality> qualities;
    std::vector<PublishStreamVideoLossEvent> losses;
    QStringList trace;
};

// Each reading gives value once in every ten readings and 0 otherwise, so
// any ten samples in a row average exactly value / 10.
std::function<double()> onceInTen(double value)
{
    // The count is shared by copies of the function, so copying a StreamFigures does not restart
    // it. The pattern avoids rounding: 0.05 added ten times may miss 0.5 by a little, whereas one
    // 0.5 and nine zeros add up exactly, and a limit can be met precisely. It needs one reading
    // for each sample.
    auto reads = std::make_shared<int>(0);
    return [reads, value] { return (*reads)++ % 10 == 0 ? value : 0.0; };
}

} // namespace

TEST_F(QualityMonitorTest, TheFirstTwoJudgementTicksOnlyWait)
{
    start();
    judge();
    judge();
    EXPECT_EQ(logs.count(QStringLiteral("waiting for more data")), 2);
    EXPECT_TRUE(qualities.empty());
    EXPECT_TRUE(publish.sent.empty());
    judge();
    EXPECT_EQ(rt.clock().millisSinceStart() - started, FIRST_JUDGEMENT);
    // Good video on a new monitor: an improvement over the unknown level.
    ASSERT_EQ(qualities.size(), 1u);
    EXPECT_EQ(qualities[0], (Quality{QStringLiteral("IMPROVEMENT"), 4}));
    EXPECT_EQ(monitor->qualityLevel(), 4);
    EXPECT_TRUE(losses.empty());
    EXPECT_TRUE(publish.sent.empty());
    // Zero and not NaN: samples were already being taken while the first two ticks waited.
    EXPECT_EQ(monitor->remoteAverageLossRate(), 0);
    for (const auto& record : logs.target.records)
        EXPECT_EQ(record.tag, QStringLiteral("FUNCTION_LOG"));
}

// Each case moves one figure of otherwise good streams to its limit or just past it, so what
// follows can be put down to that figure alone.
TEST_F(QualityMonitorTest, ThresholdsCountOnlyStrictlyAbove)
{
    struct Case {
        const char* label;
        std::function<void(StreamFigures& publish, StreamFigures& remote)> setUp;
        std::optional<double> messageRate; // "onAdaptiveQualityChange"
        qint32 level;
        std::optional<double> publishLoss;
        const char* line = nullptr;
    };
    // The effects are separate. Loss on the played stream sends a message but leaves the level at
    // 4. A slow SRTT adds 0.1 to a publish loss of 0, and 0.1 is above 0.05, so a loss event
    // follows. Too little incoming video lowers the level to 2 without being a major problem,
    // while a long live delay gives 2 and is logged as one.
    const Case cases[] = {
        {"remote loss exactly 0.05", [](StreamFigures&, StreamFigures& r) { r.videoLossRate = onceInTen(0.5); },
         std::nullopt, 4, std::nullopt},
        {"remote loss above 0.05", [](StreamFigures&, StreamFigures& r) { r.videoLossRate = onceInTen(0.51); }, 0.051,
         4, std::nullopt},
        {"publish loss exactly 0.05", [](StreamFigures& p, StreamFigures&) { p.videoLossRate = onceInTen(0.5); },
         std::nullopt, 4, std::nullopt},
        {"publish loss above 0.05", [](StreamFigures& p, StreamFigures&) { p.videoLossRate = onceInTen(0.51); },
         std::nullopt, 4, 0.051},
        {"SRTT exactly 500 ms", [](StreamFigures& p, StreamFigures&) { p.srttMs = StreamFigures::constant(500); },
         std::nullopt, 4, std::nullopt},
        {"SRTT above 500 ms", [](StreamFigures& p, StreamFigures&) { p.srttMs = StreamFigures::constant(500.5); },
         std::nullopt, 4, 0.1, "SRTT 500.5ms > 500ms, so adding 0.1 to 0"},
        {"live delay exactly 10 s", [](StreamFigures&, StreamFigures& r) { r.liveDelay = StreamFigures::constant(10); },
         std::nullopt, 4, std::nullopt},
        {"live delay above 10 s",
         [](StreamFigures&, StreamFigures& r) { r.liveDelay = StreamFigures::constant(10.001); }, std::nullopt, 2,
         std::nullopt, "major problem detected: liveDelayProblem=true; timeProblem=false; noVideo=false; remaining=2"},
        {"incoming rate exactly 19200",
         [](StreamFigures&, StreamFigures& r) { r.videoBytesPerSecond = StreamFigures::constant(19200); }, std::nullopt,
         4, std::nullopt},
        {"incoming rate below 19200",
         [](StreamFigures&, StreamFigures& r) { r.videoBytesPerSecond = StreamFigures::constant(19199.5); },
         std::nullopt, 2, std::nullopt},
        {"outgoing rate below 1 B/s",
         [](StreamFigures& p, StreamFigures&) { p.videoBytesPerSecond = StreamFigures::constant(0.5); }, std::nullopt,
         4, 1.0, "no publish data; setting loss to 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamFigures p = publish;
        StreamFigures r = remote;
        c.setUp(p, r);
        // The monitor's fakes refer to the fixture's own members, so the altered figures must be
        // put there. The good ones wait in p and r until the swap at the end of the round, which
        // also brings back an empty list of sent messages.
        std::swap(p, publish);
        std::swap(r, remote);
        qualities.clear();
        losses.clear();
        logs.clear();
        // A new monitor for each case, since a level left from the case before would change which
        // events are raised.
        make();
        start();
        rt.advance(FIRST_JUDGEMENT);
        ASSERT_EQ(monitor->qualityLevel(), c.level);
        if (c.messageRate) {
            ASSERT_EQ(publish.sent.size(), 1u);
            EXPECT_EQ(publish.sent[0].first, QStringLiteral("onAdaptiveQualityChange"));
            ASSERT_EQ(publish.sent[0].second.size(), 2u);
            EXPECT_EQ(publish.sent[0].second[0].toString(), QStringLiteral("mp4:resident.f4v"));
            EXPECT_NEAR(publish.sent[0].second[1].toNumber(), *c.messageRate, 1e-12);
        } else {
            EXPECT_TRUE(publish.sent.empty());
        }
        if (c.publishLoss) {
            ASSERT_EQ(losses.size(), 1u);
            EXPECT_NEAR(losses[0].videoLossRate(), *c.publishLoss, 1e-12);
        } else {
            EXPECT_TRUE(losses.empty());
        }
        if (c.line) {
            EXPECT_TRUE(logs.has(QString::fromLatin1(c.line))) << logText().toStdString();
        }
        std::swap(p, publish);
        std::swap(r, remote);
    }
}

TEST_F(QualityMonitorTest, NoIncomingVideoGivesLowLowNonexistentAgainAndAgain)
{
    remote.videoBytesPerSecond = StreamFigures::constant(0);
    start();
    // Passes the two waiting ticks, so that each judge() below makes exactly one judgement.
    rt.advance(2 * QualityMonitor::NOTIFY_INTERVAL);
    // The first two problems give level 2 and the third gives 1, after which the countdown begins
    // again. The second raises no event because the level stays the same. The fourth goes from 1
    // back to 2 and still counts as a degradation, although the number rises.
    const std::vector<Quality> expected = {
        {QStringLiteral("DEGRADATION"), 2}, {QString(), 2}, {QStringLiteral("DEGRADATION"), 1},
        {QStringLiteral("DEGRADATION"), 2}, {QString(), 2}, {QStringLiteral("DEGRADATION"), 1},
    };
    const int remaining[] = {2, 1, 0, 2, 1, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        qualities.clear();
        judge();
        EXPECT_EQ(monitor->qualityLevel(), expected[i].level);
        if (expected[i].changeType.isEmpty()) {
            EXPECT_TRUE(qualities.empty());
        } else {
            EXPECT_EQ(qualities, std::vector<Quality>{expected[i]});
        }
        EXPECT_TRUE(logs.has(QStringLiteral("major problem detected: liveDelayProblem=false; timeProblem=false; "
                                            "noVideo=true; remaining=%1")
                                 .arg(remaining[i])));
    }
}

TEST_F(QualityMonitorTest, ChangeTypesFollowTheOldAndTheNewLevel)
{
    // Problems come from the live delay, so the rate averages stay good.
    const auto good = [this] { remote.liveDelay = StreamFigures::constant(0.25); };
    const auto major = [this] { remote.liveDelay = StreamFigures::constant(11); };
    struct Step {
        std::function<void()> setUp;
        qint32 level;
        QString changeType;
    };
    // Good judgements do not refill the countdown. The problems in the third, fourth and sixth
    // steps are its first three, so the sixth step gives 1; the next three steps use up a new
    // countdown and end at 1 again.
    const Step steps[] = {
        {good, 4, QStringLiteral("IMPROVEMENT")}, // unknown -> high
        {good, 4, QString()}, // high -> high
        {major, 2, QStringLiteral("DEGRADATION")}, // high -> low
        {major, 2, QString()}, // low -> low
        {good, 4, QStringLiteral("IMPROVEMENT")}, // low -> high; problems since are not forgotten
        {major, 1, QStringLiteral("DEGRADATION")}, // high -> nonexistent: the third problem
        {major, 2, QStringLiteral("DEGRADATION")}, // nonexistent -> low
        {major, 2, QString()},
        {major, 1, QStringLiteral("DEGRADATION")}, // low -> nonexistent
        {good, 4, QStringLiteral("IMPROVEMENT")}, // nonexistent -> high
    };
    start();
    rt.advance(2 * QualityMonitor::NOTIFY_INTERVAL);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        qualities.clear();
        judge(steps[i].setUp);
        EXPECT_EQ(monitor->qualityLevel(), steps[i].level);
        if (steps[i].changeType.isEmpty()) {
            EXPECT_TRUE(qualities.empty());
        } else {
            EXPECT_EQ(qualities, (std::vector<Quality>{{steps[i].changeType, steps[i].level}}));
        }
    }

    // From the unknown level, low video is a degradation.
    remote.videoBytesPerSecond = StreamFigures::constant(1000);
    qualities.clear();
    // Needed for an unknown level, as the old monitor stands at 4. At 1000 B/s there is video, but
    // less than 19200, so the first judgement gives 2.
    make();
    start();
    rt.advance(FIRST_JUDGEMENT);
    EXPECT_EQ(qualities, (std::vector<Quality>{{QStringLiteral("DEGRADATION"), 2}}));
}

TEST_F(QualityMonitorTest, APlayedStreamAtTimeZeroHasNoTimeOrVideoProblem)
{
    remote.time = StreamFigures::constant(0);
    remote.videoBytesPerSecond = StreamFigures::constant(0);
    start();
    // Six judgements, twice what the countdown needs to reach level 1. A position of 0 keeps both
    // problems from counting, even though it stands still and no video comes in. The low rate
    // still gives level 2, reported once.
    rt.advance(FIRST_JUDGEMENT + 5 * QualityMonitor::NOTIFY_INTERVAL);
    EXPECT_EQ(monitor->qualityLevel(), 2);
    EXPECT_EQ(qualities, (std::vector<Quality>{{QStringLiteral("DEGRADATION"), 2}}));
    EXPECT_FALSE(logText().contains(QStringLiteral("major problem")));
}

TEST_F(QualityMonitorTest, APositionThatHasNotMovedIsAMajorProblem)
{
    start();
    rt.advance(FIRST_JUDGEMENT);
    // Read at the very time of the first judgement, so it equals the position that judgement saw.
    // It is also above 0, without which standing still would not count as a problem.
    const double frozen = remote.time();
    remote.time = [frozen] { return frozen; };
    judge();
    EXPECT_EQ(monitor->qualityLevel(), 2);
    EXPECT_TRUE(logs.has(
        QStringLiteral("major problem detected: liveDelayProblem=false; timeProblem=true; noVideo=false; remaining=2")))
        << logText().toStdString();
}

TEST_F(QualityMonitorTest, ThePublishLossTakesTheSrttAndTheNoDataAdjustments)
{
    publish.videoLossRate = StreamFigures::constant(0.95);
    publish.srttMs = StreamFigures::constant(600);
    start();
    rt.advance(FIRST_JUDGEMENT);
    ASSERT_EQ(losses.size(), 1u);
    // 0.95 + 0.1 = 1.05: the sum is not capped at 1.
    EXPECT_NEAR(losses[0].videoLossRate(), 1.05, 1e-9);
    EXPECT_FALSE(losses[0].noVideo());
    EXPECT_TRUE(logs.has(QStringLiteral("SRTT 600ms > 500ms, so adding 0.1 to 0.95"))) << logText().toStdString();

    // No outgoing video: exactly 1, whatever the loss was.
    publish.videoBytesPerSecond = StreamFigures::constant(0);
    losses.clear();
    // The outgoing rate is an average, so the zeros of this interval must push out all samples of
    // 40000. A single one left among ten would still give 4000 B/s, far above the limit of 1.
    judge();
    ASSERT_EQ(losses.size(), 1u);
    // Compared exactly, because the loss is set to 1 and not reached by adding.
    EXPECT_EQ(losses[0].videoLossRate(), 1.0);
    EXPECT_TRUE(losses[0].noVideo());
    EXPECT_TRUE(logs.has(QStringLiteral("no publish data; setting loss to 100%")));
}

TEST_F(QualityMonitorTest, OneJudgementActsInItsOrder)
{
    start();
    // Stops right after the second waiting tick. The bad figures set next fill a whole interval of
    // samples, so the averages have turned bad too when the third tick judges.
    rt.advance(FIRST_JUDGEMENT - QualityMonitor::NOTIFY_INTERVAL);
    remote.videoLossRate = StreamFigures::constant(0.2);
    publish.srttMs = StreamFigures::constant(600);
    publish.videoBytesPerSecond = StreamFigures::constant(0);
    remote.liveDelay = StreamFigures::constant(12);
    // Drops the two waiting lines, so that the indexes below count from the start of the
    // judgement.
    trace.clear();
    judge();
    // Both adjustments of the publish loss are made early, but its event comes last. A listener to
    // remoteStreamQuality therefore runs in the middle of the judgement, after the message to the
    // other party and before the loss event.
    ASSERT_EQ(trace.size(), 7) << trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trace[0].startsWith(QStringLiteral("log out\t")));
    EXPECT_TRUE(trace[1].startsWith(QStringLiteral("log SRTT 600ms > 500ms")));
    EXPECT_EQ(trace[2], QStringLiteral("log no publish data; setting loss to 100%"));
    EXPECT_EQ(trace[3], QStringLiteral("send onAdaptiveQualityChange"));
    EXPECT_TRUE(trace[4].startsWith(QStringLiteral("log major problem detected")));
    EXPECT_EQ(trace[5], QStringLiteral("remoteStreamQuality"));
    EXPECT_EQ(trace[6], QStringLiteral("publishStreamVideoLoss"));
}

TEST_F(QualityMonitorTest, TheStatisticsLine)
{
    publish.videoLossRate = StreamFigures::constant(0.0125);
    publish.srttMs = StreamFigures::constant(12.3456789);
    publish.liveDelay = StreamFigures::constant(0.123456);
    remote.videoBytesPerSecond = StreamFigures::constant(38123.456);
    remote.currentFps = StreamFigures::constant(24.75);
    remote.videoLossRate = StreamFigures::constant(0.5);
    remote.time = StreamFigures::constant(123.456789);
    start();
    rt.advance(FIRST_JUDGEMENT);
    // The formats differ by field: byte rates lose their fraction, losses become percentages
    // without trailing zeros (0.0125 gives 1.25%), and live delays keep at most three decimals.
    // SRTT and position are written in full.
    EXPECT_TRUE(logs.has(QStringLiteral("out\t40000Bps\t1.25%\tld=0.123s\tSRTT=12.3456789ms\t"
                                        "in\t38123Bps\t24.75fps\t50%\tld=0.25s\tt=123.456789s\t")))
        << logText().toStdString();
}

TEST_F(QualityMonitorTest, AnEmptyWindowReadsAsNaNAndRaisesNoLoss)
{
    // The streams come just before the first judgement, which is due
    // together with a sample; the judgement, armed first, goes first.
    remote.available = false;
    start();
    rt.advance(FIRST_JUDGEMENT - 1);
    remote.available = true;
    publish.videoLossRate = StreamFigures::constant(0.9);
    remote.videoLossRate = StreamFigures::constant(0.9);
    remote.time = StreamFigures::constant(7);
    rt.advance(1);
    // Rates and losses come from the empty windows, hence NaN; the delays, SRTT, frame rate and
    // position are read at the judgement itself. A comparison with NaN is false, so neither the
    // loss limit nor the limit for missing outgoing video is met, whatever the streams report now.
    EXPECT_TRUE(logs.has(QStringLiteral("out\tNaNBps\tNaN%\tld=0.04s\tSRTT=12.5ms\t"
                                        "in\tNaNBps\t25fps\tNaN%\tld=0.25s\tt=7s\t")))
        << logText().toStdString();
    EXPECT_TRUE(publish.sent.empty());
    EXPECT_TRUE(losses.empty());
}

TEST_F(QualityMonitorTest, WithoutAPlayedStreamTheTicksDoNothingWhileTheyCount)
{
    remote.available = false;
    start();
    // Ends 1 ms before a tick that is due. The earlier ticks were counted although they logged
    // nothing and took no samples.
    rt.advance(FIRST_JUDGEMENT + QualityMonitor::NOTIFY_INTERVAL - 1);
    EXPECT_TRUE(logs.target.lines.isEmpty()) << logText().toStdString();
    EXPECT_TRUE(std::isnan(monitor->remoteAverageLossRate()));
    EXPECT_TRUE(std::isnan(monitor->publishAverageLossRate()));
    // Four judgement ticks have passed: the next judges at once.
    remote.available = true;
    rt.advance(1);
    EXPECT_EQ(qualities.size(), 1u);
    EXPECT_FALSE(logs.has(QStringLiteral("waiting for more data")));

    // A monitor without streams at all.
    monitor.reset();
    QualityMonitor bare(rt, logs.facade);
    logs.clear();
    bare.start();
    rt.advance(60'000);
    EXPECT_TRUE(logs.target.lines.isEmpty());
}

// The server may stop the visitor's published stream; the other party's
// picture is still rated, so that a vanished one is played anew.
TEST_F(QualityMonitorTest, WithoutAPublishedStreamThePlayedStreamIsJudgedAlone)
{
    struct Case {
        const char* label;
        bool everSet; // false: no published stream was ever given
    };
    for (const Case c : {Case{"published stream gone", true}, Case{"never published", false}}) {
        SCOPED_TRACE(c.label);
        qualities.clear();
        losses.clear();
        publish.sent.clear();
        // Removed before the log is cleared and the figures change, so that nothing of the last
        // round's monitor shows up in this one.
        monitor.reset();
        logs.clear();
        if (c.everSet) {
            make();
            publish.available = false;
        } else {
            // Built by hand and not with make(), which would give it a published stream. The two
            // listeners therefore have to be connected here as well.
            monitor = std::make_unique<QualityMonitor>(rt, logs.facade);
            monitor->setRemoteStream(fakeStream(remote), QStringLiteral("mp4:resident.f4v"));
            QObject::connect(monitor.get(), &QualityMonitor::remoteStreamQuality,
                             [this](const RemoteStreamQualityEvent& e) {
                                 qualities.push_back({e.changeType(), e.qualityLevel()});
                             });
            QObject::connect(monitor.get(), &QualityMonitor::publishStreamVideoLoss,
                             [this](const PublishStreamVideoLossEvent& e) { losses.push_back(e); });
        }
        // Heavy loss on the played stream, then its video stops.
        remote.videoLossRate = StreamFigures::constant(0.5);
        remote.videoBytesPerSecond = StreamFigures::constant(40000);
        start();
        rt.advance(FIRST_JUDGEMENT);
        ASSERT_EQ(qualities.size(), 1u);
        EXPECT_EQ(qualities[0], (Quality{QStringLiteral("IMPROVEMENT"), 4}));
        EXPECT_DOUBLE_EQ(monitor->remoteAverageLossRate(), 0.5);
        // The statistics line has only the played stream's half.
        const QStringList stats = logs.target.lines.filter(QStringLiteral("in\t"));
        ASSERT_EQ(stats.size(), 1);
        EXPECT_TRUE(stats[0].startsWith(QStringLiteral("in\t40000Bps\t25fps\t50%\t"))) << stats[0].toStdString();
        remote.videoBytesPerSecond = StreamFigures::constant(0);
        // Three judgements without video give levels 2, 2 and 1. The second changes nothing and
        // raises no event, so two new entries join the first improvement.
        judge();
        judge();
        judge();
        EXPECT_EQ(qualities, (std::vector<Quality>{{QStringLiteral("IMPROVEMENT"), 4},
                                                   {QStringLiteral("DEGRADATION"), 2},
                                                   {QStringLiteral("DEGRADATION"), 1}}));
        // Nothing to tell the other party on, and no outgoing video to judge.
        EXPECT_TRUE(publish.sent.empty());
        EXPECT_TRUE(losses.empty());
        EXPECT_TRUE(std::isnan(monitor->publishAverageLossRate()));
        EXPECT_FALSE(logs.has(QStringLiteral("no publish data; setting loss to 100%")));
        // The figures are shared by both rounds, so the second would otherwise begin without video
        // and with the published stream unavailable.
        remote.videoLossRate = StreamFigures::constant(0);
        remote.videoBytesPerSecond = StreamFigures::constant(40000);
        publish.available = true;
    }
}

TEST_F(QualityMonitorTest, RefusedStreamsAreLoggedAndLeaveTheEarlierOnes)
{
    // The null is given a type because the setters are overloaded for owned streams and for
    // rtmp::Stream pointers; a bare nullptr would not say which is meant.
    monitor->setRemoteStream(std::unique_ptr<MonitoredStream>(), QStringLiteral("mp4:other.f4v"));
    // The monitor outlives this object, so the test depends on the refused fakes, which refer to
    // it, not being kept.
    StreamFigures other;
    other.name = QStringLiteral("mp4:other.f4v");
    monitor->setRemoteStream(fakeStream(other), QString());
    monitor->setRemoteStream(fakeStream(other), QStringLiteral(""));
    monitor->setPublishStream(std::unique_ptr<MonitoredStream>());
    monitor->setPublishStream(static_cast<rtmp::Stream*>(nullptr));
    EXPECT_EQ(logs.target.lines,
              (QStringList{QStringLiteral("invalid inputs: remoteStream=null, remoteStreamName=mp4:other.f4v"),
                           QStringLiteral("invalid inputs: remoteStream=mp4:other.f4v, remoteStreamName=null"),
                           QStringLiteral("invalid inputs: remoteStream=mp4:other.f4v, remoteStreamName="),
                           QStringLiteral("invalid input: publishStream is null"),
                           QStringLiteral("invalid input: publishStream is null")}));
    for (const auto& record : logs.target.records)
        EXPECT_EQ(record.level, log::LogLevel::Error);
    // The earlier streams and name still serve.
    remote.videoLossRate = StreamFigures::constant(0.5);
    // The loss of 0.5 makes the monitor send a message, which shows both what it kept and where it
    // sends: the message goes out on the first published stream and carries the first played
    // stream's name.
    start();
    rt.advance(FIRST_JUDGEMENT);
    ASSERT_EQ(publish.sent.size(), 1u);
    EXPECT_EQ(publish.sent[0].second[0].toString(), QStringLiteral("mp4:resident.f4v"));
}

TEST_F(QualityMonitorTest, StopForgetsTheSamplesButKeepsTheLevelAndTheCountdown)
{
    remote.liveDelay = StreamFigures::constant(11);
    start();
    rt.advance(FIRST_JUDGEMENT + QualityMonitor::NOTIFY_INTERVAL); // two major problems
    ASSERT_EQ(monitor->qualityLevel(), 2);
    monitor->stop();
    EXPECT_TRUE(std::isnan(monitor->remoteAverageLossRate()));
    rt.advance(60'000);
    qualities.clear();
    logs.clear();
    // The windows were emptied by stop(), so this start has to wait for two ticks again like the
    // first one.
    start();
    rt.advance(2 * QualityMonitor::NOTIFY_INTERVAL);
    EXPECT_EQ(logs.count(QStringLiteral("waiting for more data")), 2);
    judge();
    // The third problem since creation: nonexistent.
    EXPECT_EQ(qualities, (std::vector<Quality>{{QStringLiteral("DEGRADATION"), 1}}));
}

TEST_F(QualityMonitorTest, AListenerMayReplaceThePlayedStreamOrDropTheMonitor)
{
    // Copied while the figures are still good, and kept apart from remote, so the new stream does
    // not share the missing video set next.
    StreamFigures replacement = remote;
    remote.videoBytesPerSecond = StreamFigures::constant(0);
    publish.videoBytesPerSecond = StreamFigures::constant(0);
    // Runs inside the monitor's own signal. The replaced stream is destroyed there, so the rest of
    // the judgement must not use a reference to it taken earlier.
    QObject::connect(monitor.get(), &QualityMonitor::remoteStreamQuality, [&](const RemoteStreamQualityEvent&) {
        monitor->setRemoteStream(fakeStream(replacement), QStringLiteral("mp4:resident.f4v"));
    });
    start();
    rt.advance(FIRST_JUDGEMENT);
    EXPECT_EQ(qualities.size(), 1u);
    EXPECT_EQ(losses.size(), 1u); // the judgement went on after the replacement

    // Dropping the monitor ends the judgement there.
    losses.clear();
    // The first listener goes with the old monitor, so the new one has only the fixture's
    // recorders and the listener added next. The figures are still bad, and a loss event would
    // follow if the judgement went on.
    make();
    QObject::connect(monitor.get(), &QualityMonitor::remoteStreamQuality,
                     [&](const RemoteStreamQualityEvent&) { monitor.reset(); });
    start();
    rt.advance(FIRST_JUDGEMENT);
    EXPECT_EQ(monitor, nullptr);
    EXPECT_TRUE(losses.empty());
    // Lets any timer left behind by the destroyed monitor come due, which would then run on a dead
    // object.
    rt.advance(60'000);
}
