// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The other party's camera under the visitor's own adapter, on simulated
// time: the visitor's loss reports lower it, quiet intervals raise it, and
// the adapter's bandwidth tests read the link to the visitor. Last, the same
// through the facility's other party, a plain RTMP client as the visitor.

#include "PartyBitrateControl.h"
#include "FacilityTestSupport.h"
#include "LinkTest.h"
#include "OtherParty.h"
#include "VisitServer.h"

#include "platform/media/SyntheticCamera.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "videovisit/MonitoredStream.h"

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility;
using Decision = videovisit::BitrateAdapter::Decision;

namespace {

// The published stream as the adapter reads it: there, sending what the camera allows.
class PublishedStream final : public videovisit::MonitoredStream {
public:
    explicit PublishedStream(const bool& gone) : _gone(gone) {}
    bool available() const override { return !_gone; }
    QString name() const override { return QStringLiteral("mp4:facility.f4v"); }
    double videoLossRate() const override { return 0; }
    double videoBytesPerSecond() const override { return 30'000; }
    double srttMs() const override { return 20; }
    double liveDelay() const override { return 0; }
    double time() const override { return 0; }
    double currentFps() const override { return 15; }
    void send(const QString&, const rtmp::AmfValues&) override {}

private:
    const bool& _gone;
};

// Counts the tests asked for; the test case gives the readings.
class CountedLinkTest final : public LinkTest {
public:
    void start() override
    {
        ++starts;
        _running = true;
    }
    bool running() const override { return _running; }
    void read(int kbps)
    {
        _running = false;
        Q_EMIT measured(kbps);
    }
    int starts = 0;

private:
    bool _running = false;
};

class PartyBitrateControlTest : public ::testing::Test {
protected:
    static constexpr int BUDGET = 40'000;

    PartyBitrateControlTest()
    {
        camera.setQuality(BUDGET, 0);
        control.setLinkTest(&test);
        QObject::connect(&control, &PartyBitrateControl::decided,
                         [this](const Decision& d) { decisions.push_back(d); });
        control.start(std::make_unique<PublishedStream>(streamGone));
    }

    runtime::SimulatedRuntime rt;
    media::SyntheticCamera camera{QStringLiteral("facility camera"), true, media::PermissionBehaviour::Granted,
                                  QList<media::CaptureFormat>{}, rt.clock()};
    CountedLinkTest test;
    PartyBitrateControl control{rt, camera, BUDGET};
    bool streamGone = false;
    std::vector<Decision> decisions;
};

} // namespace

TEST_F(PartyBitrateControlTest, ALossReportLowersTheCameraAndQuietIntervalsRaiseItAgain)
{
    // Within the adapter's first 10 s a report lowers nothing.
    rt.advance(9'999);
    control.visitorLoss(0.5);
    EXPECT_EQ(camera.bandwidth(), BUDGET);
    EXPECT_TRUE(decisions.empty());

    rt.advance(1);
    control.visitorLoss(0.5);
    EXPECT_EQ(camera.bandwidth(), 20'000);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].action, Decision::Action::Downscale);
    EXPECT_FALSE(decisions[0].internalSource) << "the visitor's report, not the party's own measure";

    // The next lowering waits 10 s from this one.
    rt.advance(9'999);
    control.visitorLoss(0.5);
    EXPECT_EQ(camera.bandwidth(), 20'000);

    // Each report restarts the wait: the raisings come 30 s after the last
    // one, by 5 %, and every third quiet interval asks for a test instead.
    struct Interval {
        int camera;
        int tests;
    };
    const Interval intervals[] = {{21'000, 0}, {22'050, 0}, {22'050, 1}, {23'152, 1}, {24'309, 1}, {24'309, 2}};
    int previous = camera.bandwidth();
    for (const Interval& i : intervals) {
        rt.advance(29'999);
        EXPECT_EQ(camera.bandwidth(), previous);
        rt.advance(1);
        previous = camera.bandwidth();
        EXPECT_EQ(camera.bandwidth(), i.camera);
        EXPECT_EQ(test.starts, i.tests);
    }
}

TEST_F(PartyBitrateControlTest, TheWaitForARaisingRestartsAtEveryReport)
{
    rt.advance(10'000);
    control.visitorLoss(0.2);
    ASSERT_EQ(camera.bandwidth(), 32'000);
    // A small loss lowers nothing but still restarts the wait.
    rt.advance(20'000);
    control.visitorLoss(0.05);
    rt.advance(29'999);
    EXPECT_EQ(camera.bandwidth(), 32'000);
    rt.advance(1);
    EXPECT_EQ(camera.bandwidth(), 33'600);
}

TEST_F(PartyBitrateControlTest, ATestReadingRaisesTheCameraToNinetyPercentOfIt)
{
    rt.advance(10'000);
    control.visitorLoss(0.5);
    ASSERT_EQ(camera.bandwidth(), 20'000);
    struct Reading {
        int kbps;
        int camera;
    };
    // 200 Kbps of 1024 bits are 25600 B/s, 90 % of it 23040; a reading
    // below the camera leaves it; one above the budget stops there.
    const Reading readings[] = {{200, 23'040}, {100, 23'040}, {1000, BUDGET}};
    for (const Reading& r : readings) {
        test.start();
        test.read(r.kbps);
        EXPECT_EQ(camera.bandwidth(), r.camera) << r.kbps;
        EXPECT_EQ(control.lastTestKbps(), r.kbps);
    }
}

TEST_F(PartyBitrateControlTest, TheCameraStaysWithinTheBudgetAndAboveTheFloor)
{
    // A loss of 1 or more suggests nothing at all: the floor holds.
    rt.advance(10'000);
    control.visitorLoss(1.0);
    EXPECT_EQ(camera.bandwidth(), PartyBitrateControl::MIN_VIDEO_BANDWIDTH);

    // From the budget, a raising passes it: refused, and the raisings stop
    // until the next report.
    control.setVideoBudget(4'200);
    rt.advance(30'000);
    EXPECT_EQ(camera.bandwidth(), 4'200) << "4096 raised by 5 % is 4300, above the budget";
    ASSERT_FALSE(decisions.empty());
    EXPECT_FALSE(decisions.back().accepted);
    const std::size_t before = decisions.size();
    rt.advance(120'000);
    EXPECT_EQ(decisions.size(), before);
    EXPECT_EQ(test.starts, 0);

    // A lower budget brings the camera down at once.
    control.setVideoBudget(40'000);
    control.visitorLoss(0.0);
    rt.advance(30'000);
    EXPECT_EQ(camera.bandwidth(), 4'410);
    control.setVideoBudget(4'096);
    EXPECT_EQ(camera.bandwidth(), 4'096);
}

TEST_F(PartyBitrateControlTest, NothingChangesOnceTheStreamHasEndedOrGone)
{
    rt.advance(10'000);
    control.visitorLoss(0.5);
    ASSERT_EQ(camera.bandwidth(), 20'000);
    control.stop();
    rt.advance(300'000);
    EXPECT_EQ(camera.bandwidth(), 20'000);
    EXPECT_EQ(test.starts, 0);

    control.start(std::make_unique<PublishedStream>(streamGone));
    streamGone = true;
    rt.advance(20'000);
    control.visitorLoss(0.5);
    rt.advance(300'000);
    EXPECT_EQ(camera.bandwidth(), 20'000);
}

TEST(OtherPartyCamera, TheVisitorsReportsLowerItAndQuietIntervalsRaiseItAgain)
{
    using namespace kivora::facility::test;
    runtime::SimulatedRuntime rt;
    const runtime::SystemClock devices; // the synthetic devices capture on real time
    InProcessFacility facility{rt, devices, FacilityOptions{}};
    ASSERT_TRUE(facility.started) << facility.startError.toStdString();
    OtherParty* party = facility.facility->otherParty();
    ASSERT_TRUE(wait([&] { return party->isPublishing(); }));
    TestVisitor visitor(rt, QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(facility.facility->server().port()));
    ASSERT_TRUE(visitor.connected);
    ASSERT_TRUE(visitor.publish(QStringLiteral("mp4:visitor.f4v")));
    ASSERT_TRUE(visitor.play(QStringLiteral("mp4:facility.f4v")));
    std::vector<int> heard;
    QObject::connect(party, &OtherParty::visitorLossReported,
                     [&](double, int bandwidth) { heard.push_back(bandwidth); });
    const auto report = [&](double loss) {
        const std::size_t before = heard.size();
        visitor.published->send(
            QStringLiteral("onAdaptiveQualityChange"),
            {rtmp::AmfValue::string(QStringLiteral("mp4:facility.f4v")), rtmp::AmfValue::number(loss)});
        return wait([&] { return heard.size() > before; });
    };

    ASSERT_TRUE(report(0.5));
    EXPECT_EQ(heard.back(), 40'000) << "not within 10 s of its publish start";
    rt.advance(10'000);
    ASSERT_TRUE(report(0.5));
    EXPECT_EQ(heard.back(), 20'000);
    rt.advance(30'000);
    EXPECT_EQ(party->camera().bandwidth(), 21'000);
    rt.advance(30'000);
    EXPECT_EQ(party->camera().bandwidth(), 22'050);
}
