// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Fakes.h"

#include "videovisit/BandwidthTester.h"

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// Drives a BandwidthTester against a fake RTMP server on simulated time and checks the figures,
// notifications and log lines that come out. A test sets how the server answers, builds the tester
// with make(), starts it and moves the clock with rt.advance(), which lets scheduled replies and
// time-outs fall due. The tester's signals land in changes and lostAt; these outlive a rebuilt
// tester, so loops over several cases clear what they check. Server settings may also change
// between two advances, to alter the course of a running test.
struct Change {
    QString property;
    int oldValue;
    int newValue;
};

class BandwidthTesterTest : public ::testing::Test {
protected:
    // The clock start is a parameter because the simulated runtime takes it at construction, too
    // early for SetUp() to change it. It needs a default, since gtest builds a TEST_F fixture
    // without arguments.
    explicit BandwidthTesterTest(qint64 clockStart = runtime::SimulatedTime::DEFAULT_MONOTONIC_START_MS)
        : rt(clockStart)
    {}

    // Empty options run the upstream phase alone. A second call replaces the tester, and the
    // signal connections go with the old one, so nothing is recorded twice.
    void make(BandwidthTester::Options options = {})
    {
        tester = std::make_unique<BandwidthTester>(rt, logs.facade, server.connection(), options);
        QObject::connect(tester.get(), &BandwidthTester::averageLatencyChanged, [this](int o, int n) {
            changes.push_back({QStringLiteral("averageLatency"), o, n});
        });
        QObject::connect(tester.get(), &BandwidthTester::averageUpstreamBandwidthChanged, [this](int o, int n) {
            changes.push_back({QStringLiteral("averageUpstreamBandwidth"), o, n});
        });
        QObject::connect(tester.get(), &BandwidthTester::averageDownstreamBandwidthChanged, [this](int o, int n) {
            changes.push_back({QStringLiteral("averageDownstreamBandwidth"), o, n});
        });
        // Records the moment as well as the event, so a test can check that the loss came once and
        // exactly at the time-out.
        QObject::connect(tester.get(), &BandwidthTester::connectionLostEvent, [this](const ConnectionLostEvent& e) {
            EXPECT_EQ(e.type(), QStringLiteral("connectionLostEvent"));
            lostAt.push_back(now());
        });
    }
    qint32 now() const { return rt.clock().millisSinceStart(); }
    QString logText() const { return logs.target.lines.join(QLatin1Char('\n')); }

    // The order matters: logs and server are built from rt, and the tester from all three, so it
    // must be declared after them to be destroyed before them.
    runtime::SimulatedRuntime rt;
    LogCapture logs{rt.clock()};
    FakeServer server{rt};
    std::unique_ptr<BandwidthTester> tester;
    std::vector<Change> changes;
    std::vector<qint32> lostAt;
};

// For the downstream phase the length of a reply is what counts, so text(10000) stands for 10000
// bytes received.
rtmp::AmfValue text(int length) { return rtmp::AmfValue::string(QString(length, QLatin1Char('x'))); }

} // namespace

TEST_F(BandwidthTesterTest, RepliesOf500msGive50000BytesPerSecondAnd391Kbps)
{
    server.delayMs = [](std::size_t) { return 500; };
    // The number in a recData reply is taken as the latency. A different one per reply shows which
    // replies entered the average.
    server.answerValue = [](std::size_t i) { return rtmp::AmfValue::number(10.0 * (i + 1)); };
    make();
    // 2100 ms leaves room for four replies, at 500, 1000, 1500 and 2000 ms.
    tester->startWithLength(2100);
    EXPECT_TRUE(tester->running());
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].name, QStringLiteral("recData"));
    ASSERT_EQ(server.calls[0].arguments.size(), 1u);
    // The payload length is the byte count behind the upstream figures expected in these tests:
    // 25000 divided by the time each reply took.
    EXPECT_EQ(server.calls[0].arguments[0].toString(), QString(25000, QLatin1Char('1')));
    EXPECT_TRUE(logs.has(QStringLiteral("testing bandwidth to server (2100ms)")));

    rt.advance(2100);
    EXPECT_FALSE(tester->running());
    EXPECT_EQ(server.calls.size(), 5u); // the fifth call's reply is too late
    // 25000 bytes in 500 ms are 50000 bytes per second; times 8 and divided by 1024 that is 390.6,
    // rounded to 391.
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 391);
    EXPECT_EQ(tester->averageLatency(), 25); // (10 + 20 + 30 + 40) / 4
    EXPECT_EQ(tester->averageDownstreamBandwidth(), 0);
    EXPECT_TRUE(logs.has(QStringLiteral("results: up=391Kbps down=0Kbps ping=25ms"))) << logText().toStdString();
    // Latency first, then upstream; the downstream figure did not change.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].property, QStringLiteral("averageLatency"));
    EXPECT_EQ(changes[0].newValue, 25);
    EXPECT_EQ(changes[1].property, QStringLiteral("averageUpstreamBandwidth"));
    EXPECT_EQ(changes[1].oldValue, 0);
    EXPECT_EQ(changes[1].newValue, 391);
    EXPECT_TRUE(lostAt.empty());

    // Calls are chained: each goes out when the previous reply came.
    for (std::size_t i = 1; i < server.calls.size(); ++i)
        EXPECT_EQ(server.calls[i].at - server.calls[i - 1].at, 500) << i;
}

TEST_F(BandwidthTesterTest, OnlyTheLastTenRepliesCount)
{
    // Twelve replies: two fast ones with a high latency, then ten of 100 ms.
    server.delayMs = [](std::size_t i) { return i < 2 ? 50 : 100; };
    server.answerValue = [](std::size_t i) { return rtmp::AmfValue::number(i < 2 ? 1000 : 5); };
    make();
    // The twelfth reply comes at 2 * 50 + 10 * 100 = 1100 ms. The thirteenth call goes out then,
    // and its reply, due at 1200 ms, misses the end at 1150 ms.
    tester->startWithLength(50 + 50 + 10 * 100 + 50);
    rt.advance(2000);
    ASSERT_EQ(server.calls.size(), 13u);
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 1953); // 250000 B/s
    // With all twelve replies the average would be (2 * 1000 + 10 * 5) / 12, about 171.
    EXPECT_EQ(tester->averageLatency(), 5);
}

TEST_F(BandwidthTesterTest, ADownstreamPhaseFollowsWhenAskedFor)
{
    server.delayMs = [](std::size_t) { return 200; };
    // One run makes both kinds of call, so the call is looked up by its index and answered in
    // kind.
    server.answerValue = [this](std::size_t i) {
        return server.calls[i].name == QLatin1String("sendData") ? text(10000) : rtmp::AmfValue::number(7);
    };
    // An unset first option leaves the upstream phase on; it takes an explicit false, as further
    // down, to switch it off.
    make({std::nullopt, true});
    tester->startWithLength(1000);
    // The length applies to each phase, not to both together: upstream takes the first 1000 ms and
    // downstream the next 1000, so the switch falls on the single millisecond advanced below.
    rt.advance(999);
    EXPECT_TRUE(logs.has(QStringLiteral("testing bandwidth to server (1000ms)")));
    EXPECT_FALSE(logs.has(QStringLiteral("testing bandwidth from server (1000ms)")));
    rt.advance(1);
    EXPECT_TRUE(logs.has(QStringLiteral("testing bandwidth from server (1000ms)")));
    ASSERT_EQ(server.calls.back().name, QStringLiteral("sendData"));
    EXPECT_TRUE(server.calls.back().arguments.empty());
    rt.advance(1000);
    EXPECT_FALSE(tester->running());
    // 25000 characters up and 10000 down, each per 200 ms.
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 977);
    // Upstream is 125000 bytes per second, or 976.6 rounded to 977; downstream is 50000, or 390.6
    // rounded to 391.
    EXPECT_EQ(tester->averageDownstreamBandwidth(), 391);
    EXPECT_EQ(tester->averageLatency(), 7);

    // Downstream only: no latency, no upstream figure.
    server.calls.clear();
    BandwidthTester downOnly(rt, logs.facade, server.connection(), {false, true});
    downOnly.startWithLength(1000);
    rt.advance(1000);
    ASSERT_FALSE(server.calls.empty());
    EXPECT_EQ(server.calls.front().name, QStringLiteral("sendData"));
    EXPECT_EQ(downOnly.averageDownstreamBandwidth(), 391);
    EXPECT_EQ(downOnly.averageUpstreamBandwidth(), 0);
    EXPECT_EQ(downOnly.averageLatency(), 0);
}

TEST_F(BandwidthTesterTest, AStartDuringATestIsIgnoredAndALaterOneMeasuresAnew)
{
    int delay = 500;
    // Captures delay by reference, so the assignment further down applies to the second test.
    server.delayMs = [&](std::size_t) { return delay; };
    make();
    tester->start();
    rt.advance(100);
    tester->start();
    // Neither the repeated start nor the shorter length disturbs the test under way: no second
    // call goes out, and the end still comes 2000 ms after the first start, which is the default
    // length.
    tester->startWithLength(50);
    EXPECT_EQ(server.calls.size(), 1u);
    rt.advance(1900);
    EXPECT_FALSE(tester->running());
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 391);

    delay = 250;
    tester->start();
    // While measured the figure reads 0, without a notification.
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 0);
    // Counted after the start, so the check below proves a notification from the second test. Its
    // old value is 0 and not 391, because the start has already reset the figure.
    const std::size_t notified = changes.size();
    rt.advance(2000);
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 781);
    ASSERT_GT(changes.size(), notified);
    EXPECT_EQ(changes.back().oldValue, 0);
}

TEST_F(BandwidthTesterTest, TheSameFigureTwiceStillNotifies)
{
    server.delayMs = [](std::size_t) { return 500; };
    make();
    for (int test = 0; test < 2; ++test) {
        tester->start();
        rt.advance(2000);
    }
    std::vector<int> upstream;
    for (const Change& c : changes)
        if (c.property == QLatin1String("averageUpstreamBandwidth")) {
            // The start of each test resets the figure unannounced, so the second result is again
            // a change from 0 to 391, not from 391 to 391.
            EXPECT_EQ(c.oldValue, 0);
            upstream.push_back(c.newValue);
        }
    EXPECT_EQ(upstream, (std::vector<int>{391, 391}));
    // The latency did not change the second time: no second notification.
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                            [](const Change& c) { return c.property == QLatin1String("averageLatency"); }),
              0);
}

TEST_F(BandwidthTesterTest, APhaseWithoutAReplyFailsOnceAtItsTimeOut)
{
    // refuse makes the call itself fail, while answer decides what comes back for a call that was
    // made.
    struct Case {
        const char* label;
        BandwidthTester::Options options;
        FakeServer::Answer answer;
        bool refuse;
        const char* failure;
    };
    const Case cases[] = {
        {"no reply upstream", {}, FakeServer::Answer::Nothing, false, "failed: unable to send data to server"},
        {"no reply downstream",
         {false, true},
         FakeServer::Answer::Nothing,
         false,
         "failed: unable to receive data from server."},
        {"error reply upstream", {}, FakeServer::Answer::Error, false, "failed: unable to send data to server"},
        {"call refused upstream", {}, FakeServer::Answer::Nothing, true, "failed: unable to send data to server"},
        {"call refused downstream",
         {false, true},
         FakeServer::Answer::Nothing,
         true,
         "failed: unable to receive data from server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        logs.clear();
        lostAt.clear();
        changes.clear();
        server.calls.clear();
        server.answer = c.answer;
        server.refuse = c.refuse;
        make(c.options);
        // The clock runs on from case to case, so the time-out has to be measured from this case's
        // own start.
        const qint32 started = now();
        tester->start();
        rt.advance(1999);
        EXPECT_TRUE(lostAt.empty());
        EXPECT_FALSE(logs.has(QString::fromLatin1(c.failure)));
        // Goes well past the time-out, so that a second loss event or a later retry would show in
        // the counts below.
        rt.advance(5000);
        ASSERT_EQ(lostAt.size(), 1u);
        EXPECT_EQ(lostAt[0] - started, 2000);
        EXPECT_TRUE(logs.has(QString::fromLatin1(c.failure))) << logText().toStdString();
        EXPECT_FALSE(tester->running());
        EXPECT_TRUE(changes.empty());
        EXPECT_LE(server.calls.size(), 1u);
    }
}

TEST_F(BandwidthTesterTest, ACallThatCannotBeMadeNamesItself)
{
    server.refuse = true;
    make();
    // No time is advanced here: the refusal is logged during start() itself, ahead of the failure
    // at the time-out.
    tester->start();
    EXPECT_TRUE(logs.has(QStringLiteral("[CallRefused] the connection cannot make the call \"recData\": it is not "
                                        "connected [Stacktrace] BandwidthTester.clientToServer")))
        << logText().toStdString();
}

TEST_F(BandwidthTesterTest, AnErrorReplyEndsTheChainAndTheSamplesBeforeItCount)
{
    server.delayMs = [](std::size_t) { return 500; };
    make();
    tester->startWithLength(2100);
    rt.advance(1500); // three replies
    ASSERT_EQ(server.calls.size(), 4u);
    // The fourth call is already out at 1500 ms. The change still reaches it because the fake
    // server looks at answer when the reply falls due, at 2000 ms.
    server.answer = FakeServer::Answer::Error;
    rt.advance(500);
    EXPECT_TRUE(logs.has(QStringLiteral("failed: Call resulted in an error: {code: \"NetConnection.Call.Failed\"}")))
        << logText().toStdString();
    EXPECT_EQ(server.calls.size(), 4u);
    // running() turns false with the error reply, 100 ms before the phase ends, so it does not
    // mean that the figures are ready: they still read 0.
    EXPECT_FALSE(tester->running());
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 0);
    // The phase still ends at its time-out, with the three samples.
    rt.advance(100);
    EXPECT_TRUE(lostAt.empty());
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 391);
    EXPECT_TRUE(logs.has(QStringLiteral("results: up=391Kbps down=0Kbps ping=0ms")));
}

TEST_F(BandwidthTesterTest, RepliesWithoutTheRightValueAreErrorAnswers)
{
    struct Case {
        const char* label;
        BandwidthTester::Options options;
        rtmp::AmfValue reply;
        const char* failure;
    };
    // The type of the reply decides, not its look: the text "12" is no number, and an object with
    // a member called length has no length.
    const Case cases[] = {
        {"recData with a text",
         {},
         rtmp::AmfValue::string(QStringLiteral("12")),
         "failed: Call resulted in an error: the reply to recData is not a number: \"12\""},
        {"recData with nothing",
         {},
         rtmp::AmfValue::null(),
         "failed: Call resulted in an error: the reply to recData is not a number: null"},
        {"sendData with a number",
         {false, true},
         rtmp::AmfValue::number(25000),
         "failed: Call resulted in an error: the reply to sendData has no length: 25000"},
        {"sendData with an object",
         {false, true},
         rtmp::amfObject({{QStringLiteral("length"), rtmp::AmfValue::number(9)}}),
         "failed: Call resulted in an error: the reply to sendData has no length: {length: 9}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        logs.clear();
        lostAt.clear();
        server.calls.clear();
        server.answerValue = [&](std::size_t) { return c.reply; };
        server.delayMs = [](std::size_t) { return 100; };
        make(c.options);
        tester->start();
        rt.advance(100);
        EXPECT_TRUE(logs.has(QString::fromLatin1(c.failure))) << logText().toStdString();
        // The bad reply is logged at once and ends the chain, while the loss event waits for the
        // time-out at 2000 ms.
        EXPECT_EQ(server.calls.size(), 1u);
        // No reply counted: the time-out fails the phase.
        rt.advance(1900);
        EXPECT_EQ(lostAt.size(), 1u);
    }
    // A sendData reply may be an array: its element count is the length.
    logs.clear();
    server.calls.clear();
    server.answerValue = [](std::size_t) {
        // 5000 elements per 100 ms, the delay left over from the loop, are again 50000 bytes per
        // second.
        return rtmp::AmfValue::strictArray(std::vector<rtmp::AmfValue>(5000, rtmp::AmfValue::number(1)));
    };
    make({false, true});
    tester->startWithLength(1000);
    rt.advance(1000);
    EXPECT_EQ(tester->averageDownstreamBandwidth(), 391);
}

TEST_F(BandwidthTesterTest, AReplyInTheSameMillisecondCountsAsOne)
{
    server.answer = FakeServer::Answer::Nothing;
    make();
    tester->start();
    // Answered by hand before the clock moves, so the reply took 0 ms. The server itself answers
    // nothing, which leaves this as the single sample.
    server.reply(0, rtmp::AmfValue::number(0));
    rt.advance(2000);
    // 25000 bytes in 1 ms.
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 195313);
}

TEST_F(BandwidthTesterTest, NothingToDoWithBothDirectionsOff)
{
    make({false, false});
    tester->start();
    EXPECT_FALSE(tester->running());
    EXPECT_TRUE(server.calls.empty());
    EXPECT_TRUE(logs.has(QStringLiteral("failed: Nothing to do.")));
    for (const auto& record : logs.target.records)
        EXPECT_EQ(record.tag, QStringLiteral("FUNCTION_LOG"));
}

TEST_F(BandwidthTesterTest, ANewStartAfterAnErrorReplyLeavesTheEarlierTestBehind)
{
    server.answer = FakeServer::Answer::Error;
    server.delayMs = [](std::size_t) { return 100; };
    make();
    tester->start();
    rt.advance(100);
    // The error reply has ended the run, but the phase's time-out is still to come. A new start is
    // accepted now and has to discard it.
    ASSERT_FALSE(tester->running());

    server.answer = FakeServer::Answer::Result;
    server.delayMs = [](std::size_t) { return 500; };
    rt.advance(100);
    const qint32 secondStart = now();
    tester->start();
    EXPECT_TRUE(tester->running());
    // The first test's time-out would have come 2000 ms after its start.
    rt.advance(1800);
    // The second start came 200 ms after the first, so this is exactly the moment when the old
    // time-out was due. Had it survived, it would have fired into the new test.
    EXPECT_TRUE(lostAt.empty());
    EXPECT_TRUE(tester->running());
    rt.advance(200);
    EXPECT_FALSE(tester->running());
    EXPECT_EQ(now() - secondStart, 2000);
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 391);
}

namespace {

// The millisecond clock passes from 2147483647 to -2147483648 during the test.
class BandwidthTesterAtTheWrap : public BandwidthTesterTest {
protected:
    // The wrap comes 1201 ms into the test: the third call goes out at 1000 ms, before it, and its
    // reply arrives at 1500 ms, after it.
    BandwidthTesterAtTheWrap() : BandwidthTesterTest(2'147'483'647LL - 1200) {}
};

} // namespace

TEST_F(BandwidthTesterAtTheWrap, ElapsedTimeSurvivesTheWrap)
{
    server.delayMs = [](std::size_t) { return 500; };
    make();
    tester->start();
    rt.advance(2000);
    // Confirms that the clock really wrapped, without which the figure below would prove nothing.
    ASSERT_LT(now(), 0);
    EXPECT_EQ(tester->averageUpstreamBandwidth(), 391);
    EXPECT_TRUE(lostAt.empty());
}
