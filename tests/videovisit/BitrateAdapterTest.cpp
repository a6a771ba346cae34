// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Fakes.h"

#include "videovisit/BitrateAdapter.h"
#include "videovisit/settings/SwfSettings.h"

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// Checks how a BitrateAdapter raises and lowers the suggested video bitrate, on simulated time
// with a fake camera and a fake published stream. Quiet time drives a timer that raises by 5%
// twice and asks for a bandwidth test on the third tick, while loss reports given to adapt() may
// lower the rate and restart the wait. The fixture records suggestions and test requests and,
// unless applySuggestions is off, feeds each suggestion back into the camera, so the next step
// starts from the last result. Tests therefore depend on exact times: ticks start out 30000 ms
// apart, and a lowering needs 10000 ms since the start.
struct Suggestion {
    double bitrate;
    bool internalSource;
};

class BitrateAdapterTest : public ::testing::Test {
protected:
    explicit BitrateAdapterTest(qint64 clockStart = runtime::SimulatedTime::DEFAULT_MONOTONIC_START_MS) : rt(clockStart)
    {
        // The fake stream reads figures live: tests change them after make() and expect the
        // adapter to notice. They must therefore outlive the adapter, which the member order
        // ensures.
        figures.videoBytesPerSecond = StreamFigures::constant(30000);
        make();
    }
    // A new adapter has no last action and needs its own start(); the camera, the settings and the
    // recorded suggestions keep their state.
    void make()
    {
        adapter = std::make_unique<BitrateAdapter>(rt, logs.facade, &settings, &camera);
        adapter->setPublishStream(fakeStream(figures));
        QObject::connect(adapter.get(), &BitrateAdapter::bitrateUpdateNeeded,
                         [this](const BitrateUpdateNeededEvent& e) {
                             EXPECT_EQ(e.type(), QStringLiteral("bitrateUpdateNeeded"));
                             // Recorded before it is applied, so the list holds the raw value even
                             // where the camera is then capped.
                             suggestions.push_back({e.bitrate(), e.internalSource()});
                             // The media side applies each suggestion to the camera, within its budget.
                             if (applySuggestions && camera.bandwidth) {
                                 // A maximum of 0 means no cap. With a maximum of 42000, a
                                 // suggestion of 42840 sets the camera to 42000.
                                 const int max = settings.videoMaxBandwidth();
                                 camera.bandwidth = max > 0 ? std::min(static_cast<int>(e.bitrate()), max)
                                                            : static_cast<int>(e.bitrate());
                             }
                         });
        QObject::connect(adapter.get(), &BitrateAdapter::bandwidthTestNeeded, [this] { tests.push_back(now()); });
    }
    qint32 now() const { return rt.clock().millisSinceStart(); }
    QString logText() const { return logs.target.lines.join(QLatin1Char('\n')); }

    runtime::SimulatedRuntime rt;
    LogCapture logs{rt.clock()};
    SwfSettings settings;
    FakeCamera camera;
    StreamFigures figures;
    std::unique_ptr<BitrateAdapter> adapter;
    // Turned off to hold the camera at its rate, so that successive suggestions start from the
    // same base.
    bool applySuggestions = true;
    std::vector<Suggestion> suggestions;
    std::vector<qint32> tests;
};

} // namespace

TEST_F(BitrateAdapterTest, QuietIntervalsRaiseRaiseThenAskForATest)
{
    // Results are cut, not rounded: 4096 * 1.05 is 4300.8 and gives 4300, and 4515 * 1.05 is
    // 4740.75 and gives 4740.
    camera.bandwidth = 4096;
    adapter->start();
    struct Tick {
        std::optional<double> raisedTo;
        bool test;
    };
    // 4096 becomes 4300, then 4515; the third tick asks for a test; then again.
    const Tick ticks[] = {{4300, false}, {4515, false}, {std::nullopt, true},
                          {4740, false}, {4977, false}, {std::nullopt, true}};
    for (const Tick& tick : ticks) {
        const std::size_t before = suggestions.size();
        const std::size_t testsBefore = tests.size();
        // Stops 1 ms short, so that the next step pins the tick to exactly 30000 ms.
        rt.advance(29'999);
        EXPECT_EQ(suggestions.size(), before);
        rt.advance(1);
        if (tick.raisedTo) {
            ASSERT_EQ(suggestions.size(), before + 1);
            EXPECT_EQ(suggestions.back().bitrate, *tick.raisedTo);
            EXPECT_TRUE(suggestions.back().internalSource);
            EXPECT_EQ(tests.size(), testsBefore);
        } else {
            EXPECT_EQ(suggestions.size(), before);
            EXPECT_EQ(tests.size(), testsBefore + 1);
        }
    }
    // Raisings in a row leave the interval alone; it is a lowering after a raising that lengthens
    // it.
    EXPECT_EQ(adapter->upscaleInterval(), 30000);
    EXPECT_TRUE(logs.has(QStringLiteral("trying to upscale by 5% from 4096Bps")));
    EXPECT_TRUE(logs.has(QStringLiteral("suggested bitrate=4300Bps")));
    EXPECT_TRUE(logs.has(QStringLiteral("bandwidth test needed")));
    for (const auto& record : logs.target.records)
        EXPECT_EQ(record.tag, QStringLiteral("FUNCTION_LOG"));
}

TEST_F(BitrateAdapterTest, ALossOfATenthLowersAndLessOnlyRestartsTheWait)
{
    struct Case {
        double loss;
        bool internalSource;
        std::optional<double> loweredTo;
        const char* line;
    };
    // The threshold is inclusive: a loss of 0.1 gives 40000 * 0.9 = 36000, while 0.09 suggests
    // nothing. A loss of 0.3333333 gives 26666.67, cut to 26666, and is logged with two decimals.
    const Case cases[] = {
        {0.1, true, 36000, "downscaling by 10% from 40000Bps"},
        {0.09, true, std::nullopt, nullptr},
        {0.25, false, 30000, "downscaling by 25% from 40000Bps"},
        {0.3333333, true, 26666, "downscaling by 33.33% from 40000Bps"},
        // A loss of 1 or more suggests 0 or less, raised as it is.
        {1.0, true, 0, "downscaling by 100% from 40000Bps"},
        {1.05, false, -2000, "downscaling by 105% from 40000Bps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loss);
        camera.bandwidth = 40000;
        suggestions.clear();
        logs.clear();
        make();
        adapter->start();
        // Just long enough to outlast the wait opened by start(); 1 ms less and the lowering would
        // be refused.
        rt.advance(10'000);
        adapter->adapt(c.loss, c.internalSource);
        if (c.loweredTo) {
            ASSERT_EQ(suggestions.size(), 1u);
            EXPECT_EQ(suggestions[0].bitrate, *c.loweredTo);
            EXPECT_EQ(suggestions[0].internalSource, c.internalSource);
            EXPECT_TRUE(logs.has(QString::fromLatin1(c.line))) << logText().toStdString();
            EXPECT_EQ(adapter->lastAction(), BitrateAdapter::LAST_ACTION_DOWNSCALE);
        } else {
            EXPECT_TRUE(suggestions.empty());
            EXPECT_EQ(adapter->lastAction(), 0);
        }
        // Either way the next raising comes a full interval after the report.
        const std::size_t before = suggestions.size();
        // The report came at 10000 ms, so the raising is due at 40000 ms instead of 30000 ms.
        rt.advance(29'999);
        EXPECT_EQ(suggestions.size(), before);
        rt.advance(1);
        // After the loss of 1.0 the camera stands at 0, which counts as no limit, so this raising
        // starts from the stream's measured rate.
        EXPECT_EQ(suggestions.size(), before + 1);
    }
}

TEST_F(BitrateAdapterTest, NoLoweringWithinTenSecondsOfStartOrOfAnAcceptedLowering)
{
    adapter->start();
    rt.advance(3000);
    // Refused, and the refusal does not restart the wait: the report at 10000 ms is accepted.
    adapter->adapt(0.5, true);
    EXPECT_TRUE(suggestions.empty());
    EXPECT_TRUE(logs.has(QStringLiteral("downscale timeout remaining: 7000ms")));
    rt.advance(7000);
    adapter->adapt(0.5, true);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].bitrate, 20000);
    rt.advance(9999);
    adapter->adapt(0.5, true);
    EXPECT_EQ(suggestions.size(), 1u);
    EXPECT_TRUE(logs.has(QStringLiteral("downscale timeout remaining: 1ms")));
    rt.advance(1);
    // The wait now counts from the accepted lowering at 10000 ms. The camera took over the 20000,
    // so half of that is suggested.
    adapter->adapt(0.5, true);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[1].bitrate, 10000);
}

TEST_F(BitrateAdapterTest, ALoweringThatIsNotAcceptedOpensNoNewWait)
{
    // The camera stands above the maximum, so a lowering may still be over it.
    settings.setVideoMaxBandwidth(20000);
    // Holds the camera at 40000, so both lowerings start there: 40000 * 0.8 = 32000 is still over
    // the maximum, 40000 * 0.4 = 16000 is not.
    applySuggestions = false;
    adapter->start();
    rt.advance(10'000);
    adapter->adapt(0.2, true);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].bitrate, 32000);
    EXPECT_TRUE(logs.has(QStringLiteral("over the max bitrate")));
    // No time has passed since the last report. This one gets through because a suggestion over
    // the maximum does not open the 10000 ms wait.
    adapter->adapt(0.6, true);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[1].bitrate, 16000);
    EXPECT_FALSE(logs.has(QStringLiteral("downscale timeout remaining: 10000ms")));
}

TEST_F(BitrateAdapterTest, EachDecisionIsReportedAfterItsSuggestion)
{
    using Action = BitrateAdapter::Decision::Action;
    // Keeps how many suggestions and test requests had arrived before the decision, which reveals
    // the order of the signals.
    struct Seen {
        BitrateAdapter::Decision decision;
        std::size_t suggestionsBefore;
        std::size_t testsBefore;
    };
    std::vector<Seen> seen;
    QObject::connect(adapter.get(), &BitrateAdapter::decided, [&](const BitrateAdapter::Decision& d) {
        seen.push_back({d, suggestions.size(), tests.size()});
    });
    camera.bandwidth = 40000;
    applySuggestions = false;
    adapter->start();
    rt.advance(10'000);
    adapter->adapt(0.05, true); // below the threshold: no decision
    adapter->adapt(0.2, false);
    // Three ticks: two raisings, both to 42000 because the camera is held at 40000, and then the
    // request for a test.
    rt.advance(30'000 * 3);
    settings.setVideoMaxBandwidth(20000);
    // The same 42000 is now over the maximum: it is still suggested, but its decision says it was
    // not accepted.
    rt.advance(30'000);

    struct Expected {
        Action action;
        qint32 bitrate;
        double loss;
        bool accepted;
        bool internalSource;
    };
    // A raising carries a loss of 0, and a test request neither loss nor bitrate. The source flag
    // is the caller's for a lowering and true for the steps taken by the timer.
    const Expected expected[] = {{Action::Downscale, 32000, 0.2, true, false},
                                 {Action::Upscale, 42000, 0, true, true},
                                 {Action::Upscale, 42000, 0, true, true},
                                 {Action::BandwidthTest, 0, 0, true, true},
                                 {Action::Upscale, 42000, 0, false, true}};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const BitrateAdapter::Decision& d = seen[i].decision;
        EXPECT_EQ(d.action, expected[i].action);
        EXPECT_EQ(d.bitrate, expected[i].bitrate);
        EXPECT_DOUBLE_EQ(d.loss, expected[i].loss);
        EXPECT_EQ(d.accepted, expected[i].accepted);
        EXPECT_EQ(d.internalSource, expected[i].internalSource);
        // The suggestion or the request went out first.
        if (d.action == Action::BandwidthTest)
            EXPECT_EQ(seen[i].testsBefore, tests.size());
        else
            EXPECT_EQ(suggestions.at(seen[i].suggestionsBefore - 1).bitrate, d.bitrate);
    }
}

TEST_F(BitrateAdapterTest, TheIntervalGrowsWhenALoweringFollowsARaisingAndReturns)
{
    adapter->start();
    std::vector<int> intervals{adapter->upscaleInterval()};
    // raise, lower, raise, lower: 30000 -> 45000 -> 67500
    for (int round = 0; round < 2; ++round) {
        // Lets one raising happen first, since the interval grows when a lowering finds a raising
        // as the last action.
        rt.advance(adapter->upscaleInterval());
        ASSERT_EQ(adapter->lastAction(), BitrateAdapter::LAST_ACTION_UPSCALE);
        // Past the 10000 ms guard but short of the next tick, so the raising is still the last
        // action when the loss is reported.
        rt.advance(10'000);
        adapter->adapt(0.2, true);
        intervals.push_back(adapter->upscaleInterval());
    }
    // Each growth is by half: 30000 * 1.5 = 45000 and 45000 * 1.5 = 67500.
    EXPECT_EQ(intervals, (std::vector<int>{30000, 45000, 67500}));
    EXPECT_TRUE(logs.has(QStringLiteral("adjusting upscale interval to 45000ms")));
    EXPECT_TRUE(logs.has(QStringLiteral("adjusting upscale interval to 67500ms")));

    // The wait after the report is the longer one.
    const std::size_t before = suggestions.size();
    rt.advance(67'499);
    EXPECT_EQ(suggestions.size(), before);
    rt.advance(1);
    ASSERT_EQ(suggestions.size(), before + 1);
    // The second raising in a row brings the interval back to 30000, at
    // once: its wait starts anew and its tick count stays, so the next tick,
    // 30000 ms on, is the third and asks for a test.
    rt.advance(67'500);
    ASSERT_EQ(suggestions.size(), before + 2);
    EXPECT_EQ(adapter->upscaleInterval(), 30000);
    EXPECT_TRUE(tests.empty());
    rt.advance(30'000);
    EXPECT_EQ(tests.size(), 1u);
    EXPECT_EQ(suggestions.size(), before + 2);
}

TEST_F(BitrateAdapterTest, IntervalGrowthHasNoUpperBound)
{
    adapter->start();
    std::vector<int> intervals;
    // The same round of raising and lowering, six times. Fractions are cut: 151875 * 1.5 is
    // 227812.5 and gives 227812, which in turn gives 341718.
    for (int round = 0; round < 6; ++round) {
        rt.advance(adapter->upscaleInterval());
        rt.advance(10'000);
        adapter->adapt(0.2, true);
        intervals.push_back(adapter->upscaleInterval());
    }
    EXPECT_EQ(intervals, (std::vector<int>{45000, 67500, 101250, 151875, 227812, 341718}));
}

TEST_F(BitrateAdapterTest, ARaisingOverTheMaximumIsRaisedAndStopsTheRaising)
{
    settings.setVideoMaxBandwidth(42000);
    // 40800 * 1.05 = 42840, just over the maximum. The suggestion goes out all the same, and the
    // fixture then caps the camera at 42000.
    camera.bandwidth = 40800;
    adapter->start();
    rt.advance(30'000);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].bitrate, 42840);
    EXPECT_TRUE(logs.has(QStringLiteral("turning off upscale timer")));
    EXPECT_FALSE(adapter->upscaling());
    EXPECT_EQ(adapter->upscaleInterval(), 30000);
    // A raising over the maximum is not entered as the last action, which stays 0 as on a new
    // adapter.
    EXPECT_EQ(adapter->lastAction(), 0);
    rt.advance(600'000);
    EXPECT_EQ(suggestions.size(), 1u);
    EXPECT_TRUE(tests.empty());
    // The next loss report starts the raising again.
    adapter->adapt(0.01, true);
    // A loss of 1% is far below the lowering threshold, yet the report restarts the timer.
    EXPECT_TRUE(adapter->upscaling());
    rt.advance(30'000);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[1].bitrate, 44100); // from the capped 42000, over the maximum again

    // Without a maximum nothing is over it.
    settings.setVideoMaxBandwidth(0);
    camera.bandwidth = 1'000'000;
    // The raising to 44100 was over the maximum and turned the timer off once more, so this report
    // starts it again.
    adapter->adapt(0.01, true);
    rt.advance(30'000);
    ASSERT_EQ(suggestions.size(), 3u);
    EXPECT_EQ(suggestions[2].bitrate, 1'050'000);
    EXPECT_TRUE(adapter->upscaling());
}

TEST_F(BitrateAdapterTest, ACameraWithoutALimitStartsFromTheMeasuredRate)
{
    camera.bandwidth = 0;
    figures.videoBytesPerSecond = StreamFigures::constant(33333.7);
    // An applied suggestion would give the camera a limit, and the measured rate would no longer
    // be the base.
    applySuggestions = false;
    adapter->start();
    rt.advance(30'000);
    ASSERT_EQ(suggestions.size(), 1u);
    // The measured rate is cut before the 5% is added: 33333 * 1.05 is 34999.65, cut to 34999,
    // whereas 33333.7 * 1.05 would have given 35000.
    EXPECT_EQ(suggestions[0].bitrate, 34999); // 33333 + 5%
    adapter->adapt(0.5, false);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[1].bitrate, 16666);
    EXPECT_FALSE(suggestions[1].internalSource);
}

TEST_F(BitrateAdapterTest, TheCameraInUseIsReadAtEachChange)
{
    // The media side switches cameras behind the same interface.
    applySuggestions = false;
    adapter->start();
    rt.advance(30'000);
    // Changed between two ticks without telling the adapter; the next raising is 8000 * 1.05 =
    // 8400.
    camera.bandwidth = 8000;
    rt.advance(30'000);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].bitrate, 42000);
    EXPECT_EQ(suggestions[1].bitrate, 8400);
}

TEST_F(BitrateAdapterTest, MissingInputsMakeReportsAndTicksDoNothing)
{
    struct Case {
        const char* label;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"no camera", [this] { camera.bandwidth.reset(); }},
        {"published stream gone", [this] { figures.available = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        camera.bandwidth = 40000;
        figures.available = true;
        suggestions.clear();
        logs.clear();
        make();
        adapter->start();
        // Taken away after the start, so that ticks and reports meet the gap while the adapter is
        // running.
        c.remove();
        // More than three intervals, in which two raisings and a test request would otherwise have
        // come.
        rt.advance(100'000);
        adapter->adapt(0.5, true);
        rt.advance(100'000);
        EXPECT_TRUE(suggestions.empty());
        EXPECT_TRUE(tests.empty());
        EXPECT_TRUE(logs.target.lines.isEmpty()) << logText().toStdString();
    }
    // Without a published stream at all.
    BitrateAdapter bare(rt, logs.facade, &settings, &camera);
    QObject::connect(&bare, &BitrateAdapter::bitrateUpdateNeeded, [this](const BitrateUpdateNeededEvent& e) {
        suggestions.push_back({e.bitrate(), e.internalSource()});
    });
    camera.bandwidth = 40000;
    bare.start();
    // A null stream is logged and does not throw; the adapter then goes on without one.
    bare.setPublishStream(std::unique_ptr<MonitoredStream>());
    EXPECT_TRUE(logs.has(QStringLiteral("invalid input: publishStream is null")));
    rt.advance(100'000);
    bare.adapt(0.5, true);
    EXPECT_TRUE(suggestions.empty());
}

TEST_F(BitrateAdapterTest, StopHaltsTheTimerFromZeroAndKeepsTheInterval)
{
    adapter->start();
    rt.advance(30'000);
    rt.advance(10'000);
    adapter->adapt(0.2, true); // interval 45000
    rt.advance(45'000); // one tick
    adapter->stop();
    EXPECT_FALSE(adapter->upscaling());
    EXPECT_EQ(adapter->upscaleInterval(), 45000);
    const std::size_t before = suggestions.size();
    rt.advance(200'000);
    EXPECT_EQ(suggestions.size(), before);
    adapter->start();
    // Counted from zero again: two raisings, then a test.
    rt.advance(45'000 * 3);
    // The tick before stop() is not carried over. If it were, the second tick here would be the
    // third and ask for the test.
    EXPECT_EQ(suggestions.size(), before + 2);
    EXPECT_EQ(tests.size(), 1u);
}

namespace {

// The millisecond clock passes from 2147483647 to -2147483648 during the test.
class BitrateAdapterAtTheWrap : public BitrateAdapterTest {
protected:
    // The wrap comes 3001 ms into the test, inside the 10000 ms wait that start() opens.
    BitrateAdapterAtTheWrap() : BitrateAdapterTest(2'147'483'647LL - 3000) {}
};

} // namespace

TEST_F(BitrateAdapterAtTheWrap, TheTenSecondGuardSurvivesTheWrap)
{
    adapter->start();
    rt.advance(5000);
    ASSERT_LT(now(), 0);
    adapter->adapt(0.5, true);
    EXPECT_TRUE(suggestions.empty());
    // Across the wrap the time-out arithmetic counts the step from 2147483647
    // to -2147483648 as no time, so one millisecond more remains.
    EXPECT_TRUE(logs.has(QStringLiteral("downscale timeout remaining: 5001ms"))) << logText().toStdString();
    rt.advance(5000);
    adapter->adapt(0.5, true);
    EXPECT_TRUE(suggestions.empty());
    EXPECT_TRUE(logs.has(QStringLiteral("downscale timeout remaining: 1ms"))) << logText().toStdString();
    // The wait lasts 10001 ms here instead of 10000, and the two refused reports have not
    // restarted it.
    rt.advance(1);
    adapter->adapt(0.5, true);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].bitrate, 20000);
}
