// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/NetworkUrlMonitor.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/ScriptedHttpServer.h"
#include "support/WaitFor.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <vector>

using kivora::desktop::NetworkUrlMonitor;
using kivora::desktop::ProbeOutcome;
using kivora::runtime::SimulatedRuntime;
using kivora::test::ScriptedHttpServer;
using kivora::test::ScriptedResponse;
using kivora::test::waitFor;

namespace {

// Simulated milliseconds: the monitor's timers move with rt.advance(), so no test waits a real
// minute.
constexpr int INTERVAL_MS = 60'000;
const QList<int> ACCEPTED{200, 304};

struct Report {
    bool available;
    QString text;
};

// Records every report of a monitor.
struct Reports {
    std::vector<Report> all;
    void watch(NetworkUrlMonitor& monitor)
    {
        // The lambda holds a pointer to this object, so it must stay in place for as long as the
        // monitor can report.
        QObject::connect(&monitor, &NetworkUrlMonitor::statusChanged, [this](bool available, const QString& text) {
            all.push_back({available, text});
        });
    }
};

ScriptedResponse status(int code, const QByteArray& reason)
{
    ScriptedResponse r;
    r.status = code;
    r.reason = reason;
    // HTTP allows no body in a 304 answer; the other codes get a small page.
    r.body = code == 304 ? QByteArray() : QByteArray("<html>probe</html>");
    return r;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. It is read before close(), after which a
    // connection to it is refused.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

struct ProbeCase {
    const char* name;
    int status; // 0: nothing listens on the port
    bool available;
    ProbeOutcome outcome;
    const char* detail;
};

// GoogleTest finds this overload through the argument's type and prints the case name in its
// messages instead of the raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeOutcomes : public ::testing::TestWithParam<ProbeCase> {};

// Runs one case from start() to the first report and checks that the signal, available() and
// lastOutcome() agree. Simulated time is never advanced, so the one report has to come from the
// probe made at the start.
TEST_P(ProbeOutcomes, FirstProbeIsReportedInPlainWords)
{
    const ProbeCase& c = GetParam();
    ScriptedHttpServer server;
    server.on("GET", "/generate_204", status(c.status, "Whatever"));
    // Case 0 aims at a closed port, so the scripted server never sees that request.
    const QUrl url(c.status == 0 ? QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort())
                                 : QString::fromLatin1(server.origin() + "/generate_204"));
    SimulatedRuntime rt;
    NetworkUrlMonitor monitor(rt, url, ACCEPTED, INTERVAL_MS);
    Reports reports;
    reports.watch(monitor);

    monitor.start();
    ASSERT_TRUE(waitFor([&] { return !reports.all.empty(); }));
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].available, c.available);
    EXPECT_EQ(monitor.available(), c.available);
    EXPECT_EQ(monitor.lastOutcome(), c.outcome);
    const QString& text = reports.all[0].text;
    // The text leads with the URL and the verdict. "available" and "unavailable" differ from the
    // first letter, so the prefix check tells them apart.
    EXPECT_TRUE(text.startsWith(url.toString() + QStringLiteral(" is ") +
                                (c.available ? QStringLiteral("available") : QStringLiteral("unavailable"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.detail))) << text.toStdString();
}

// The last detail has no closing bracket because only the beginning of the network error text is
// checked. The names also become part of the test names, where GoogleTest accepts no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    NetworkUrlMonitor, ProbeOutcomes,
    ::testing::Values(ProbeCase{"ok", 200, true, ProbeOutcome::Accepted, "(HTTP status 200)"},
                      ProbeCase{"notModified", 304, true, ProbeOutcome::Accepted, "(HTTP status 304)"},
                      ProbeCase{"serverError", 500, false, ProbeOutcome::RejectedStatus, "(HTTP status 500)"},
                      ProbeCase{"notFound", 404, false, ProbeOutcome::RejectedStatus, "(HTTP status 404)"},
                      ProbeCase{"refused", 0, false, ProbeOutcome::NetworkFailure,
                                "(network failure: Connection refused"}),
    [](const ::testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

// A monitor aimed at a scripted server, not started yet, so that each test can set the answer
// first. Network traffic runs in real time through waitFor(), while intervals and time-outs run on
// the simulated clock.
class MonitorOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler reads current at each request, so a test changes the next answer by
        // assigning to it.
        server.on("GET", "/probe", [this](const kivora::test::ScriptedRequest&) { return current; });
        url = QUrl(QString::fromLatin1(server.origin() + "/probe"));
        monitor = std::make_unique<NetworkUrlMonitor>(rt, url, ACCEPTED, INTERVAL_MS);
        reports.watch(*monitor);
        // Counts each decided probe, also those that bring no change and therefore no report.
        QObject::connect(monitor.get(), &NetworkUrlMonitor::probeFinished, [this](ProbeOutcome) { ++finished; });
    }
    int probes() const { return server.requestCount("GET", "/probe"); }
    // Waits until the probe under way has been decided.
    ::testing::AssertionResult decided(int count)
    {
        // The count must match exactly: one probe too many fails just like a missing one.
        if (waitFor([&] { return finished == count; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "probes finished: " << finished << ", expected " << count;
    }
    std::vector<bool> availabilities() const
    {
        std::vector<bool> out;
        for (const Report& r : reports.all)
            out.push_back(r.available);
        return out;
    }

    ScriptedHttpServer server;
    ScriptedResponse current = status(200, "OK");
    QUrl url;
    SimulatedRuntime rt;
    std::unique_ptr<NetworkUrlMonitor> monitor;
    Reports reports;
    int finished = 0;
};

TEST_F(MonitorOnServer, PollsAtOnceThenAtEveryInterval)
{
    monitor->start();
    EXPECT_TRUE(monitor->running());
    ASSERT_TRUE(decided(1));
    EXPECT_EQ(probes(), 1);

    // One millisecond before the interval is over nothing may happen; the next millisecond brings
    // the second probe.
    rt.advance(INTERVAL_MS - 1);
    EXPECT_EQ(finished, 1);
    rt.advance(1);
    ASSERT_TRUE(decided(2));
    rt.advance(INTERVAL_MS);
    ASSERT_TRUE(decided(3));
    EXPECT_EQ(probes(), 3); // no probe between the ticks
    // Starting a running monitor changes nothing.
    monitor->start();
    EXPECT_EQ(finished, 3);
}

TEST_F(MonitorOnServer, EachChangeIsReportedOnce)
{
    // Traced: 200 is the first outcome and is reported, the second 200 is not; 500 reports a loss,
    // its repeat does not; 304 is accepted and reports the return, 200 adds nothing; 503 reports
    // the second loss. Seven probes give four reports.
    const std::vector<int> statuses{200, 200, 500, 500, 304, 200, 503};
    monitor->start();
    for (size_t i = 0; i < statuses.size(); ++i) {
        // The answer is set before the clock moves, since the tick sends the request. The first
        // probe needs no tick because start() has sent it.
        current = status(statuses[i], "Status");
        if (i > 0)
            rt.advance(INTERVAL_MS);
        ASSERT_TRUE(decided(static_cast<int>(i) + 1));
    }
    EXPECT_EQ(availabilities(), (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(reports.all[1].text.contains(QStringLiteral("HTTP status 500")));
    EXPECT_TRUE(reports.all[2].text.contains(QStringLiteral("HTTP status 304")));
    EXPECT_TRUE(reports.all[3].text.contains(QStringLiteral("HTTP status 503")));
}

TEST_F(MonitorOnServer, StopEndsPollingAndStartReportsTheFirstOutcomeAgain)
{
    monitor->start();
    ASSERT_TRUE(decided(1));
    monitor->stop();
    EXPECT_FALSE(monitor->running());
    // Five intervals without a request show that stop() ended the polling and did not just silence
    // the reports.
    rt.advance(5 * INTERVAL_MS);
    EXPECT_EQ(probes(), 1);

    monitor->start();
    ASSERT_TRUE(decided(2));
    EXPECT_EQ(probes(), 2);
    // Unchanged availability, yet the first outcome since the start is told.
    EXPECT_EQ(availabilities(), (std::vector<bool>{true, true}));
    rt.advance(INTERVAL_MS);
    ASSERT_TRUE(decided(3));
    // The third probe finds the same availability within the same run, so the two reports stay
    // two.
    EXPECT_EQ(reports.all.size(), 2u);
}

TEST_F(MonitorOnServer, AProbeWithoutAnswerEndsAtItsTimeOut)
{
    current.mode = ScriptedResponse::Mode::Hang;
    monitor->start();
    // The request has to reach the server before time moves, so that the time-out is tested on a
    // probe really under way.
    ASSERT_TRUE(waitFor([&] { return probes() == 1; }));
    rt.advance(NetworkUrlMonitor::PROBE_TIMEOUT_MS - 1);
    EXPECT_EQ(finished, 0);
    rt.advance(1);
    ASSERT_TRUE(decided(1));
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_FALSE(reports.all[0].available);
    EXPECT_EQ(monitor->lastOutcome(), ProbeOutcome::TimedOut);
    EXPECT_TRUE(reports.all[0].text.contains(QStringLiteral("no answer within 10000 ms")))
        << reports.all[0].text.toStdString();

    // The server answers again: the next poll finds it available.
    current = status(200, "OK");
    // Polls keep to the beat set by start(): 10 000 of the 60 000 ms went by during the time-out,
    // so the next tick is due after the remaining 50 000 ms.
    rt.advance(INTERVAL_MS - NetworkUrlMonitor::PROBE_TIMEOUT_MS);
    ASSERT_TRUE(decided(2));
    EXPECT_EQ(availabilities(), (std::vector<bool>{false, true}));
}

TEST_F(MonitorOnServer, AProbeEndsBeforeTheNextTick)
{
    // With an interval of 2 000 ms the probe time-out shrinks from 10 000 to 1 000 ms, so a
    // hanging probe is decided before the next one is due. The fixture's own monitor stays
    // unstarted, so probes() counts this one's requests.
    NetworkUrlMonitor fast(rt, url, ACCEPTED, 2'000);
    EXPECT_EQ(fast.probeTimeoutMs(), 1'000);
    current.mode = ScriptedResponse::Mode::Hang;
    std::vector<ProbeOutcome> outcomes;
    QObject::connect(&fast, &NetworkUrlMonitor::probeFinished, [&](ProbeOutcome o) { outcomes.push_back(o); });
    fast.start();
    ASSERT_TRUE(waitFor([&] { return probes() == 1; }));
    rt.advance(1'000);
    EXPECT_EQ(outcomes, std::vector<ProbeOutcome>{ProbeOutcome::TimedOut});
    // Simulated time reaches 2 000 ms, the next tick. The second probe then hangs as well and is
    // given up at 3 000 ms.
    rt.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return probes() == 2; }));
    rt.advance(1'000);
    EXPECT_EQ(outcomes, (std::vector<ProbeOutcome>{ProbeOutcome::TimedOut, ProbeOutcome::TimedOut}));
}

} // namespace
