// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Fakes.h"

#include "videovisit/ServerPing.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// Drives a ping against a fake server on simulated time and checks when a loss is reported, what
// is logged and when the object disappears. makePing hooks the loss event so that its type and
// clock time land in two parallel lists, which the tests read after advancing the clock. The
// runtime is declared first because the log capture and the server are built from it, and it is
// destroyed after them. Nothing happens between steps unless a test advances the clock.
class ServerPingTest : public ::testing::Test {
protected:
    // A ping that counts its losses; it releases itself.
    QPointer<ServerPing> makePing()
    {
        // Nothing here deletes the ping. The returned QPointer turns null once the object is
        // destroyed, which is how the tests observe its release.
        auto* ping = new ServerPing(rt, logs.facade, server.connection());
        QObject::connect(ping, &ServerPing::connectionLostEvent, [this](const ConnectionLostEvent& e) {
            lostTypes << e.type();
            lostAt.push_back(rt.clock().millisSinceStart());
        });
        return ping;
    }
    qint32 now() const { return rt.clock().millisSinceStart(); }

    runtime::SimulatedRuntime rt;
    LogCapture logs{rt.clock()};
    FakeServer server{rt};
    QStringList lostTypes;
    std::vector<qint32> lostAt;
};

} // namespace

TEST_F(ServerPingTest, AnAnswerWithinTheWaitIsNoLossAndALateOneChangesNothing)
{
    struct Case {
        const char* label;
        int answerMs;
        int losses;
    };
    // The wait is 1000 ms, and the middle row pins the tie: an answer due at the same millisecond
    // as the time-out is already too late.
    for (const Case c : {Case{"answer at 999 ms", 999, 0}, Case{"answer at 1000 ms, after the time-out", 1000, 1},
                         Case{"answer at 1500 ms", 1500, 1}}) {
        SCOPED_TRACE(c.label);
        lostTypes.clear();
        lostAt.clear();
        logs.clear();
        server.calls.clear();
        server.delayMs = [&](std::size_t) { return c.answerMs; };
        // The clock runs on across the cases, each starting 2000 ms after the one before, so loss
        // times are compared relative to this start.
        const qint32 started = now();
        QPointer<ServerPing> ping = makePing();
        ping->start();
        ASSERT_EQ(server.calls.size(), 1u);
        EXPECT_EQ(server.calls[0].name, QStringLiteral("recData"));
        ASSERT_EQ(server.calls[0].arguments.size(), 1u);
        EXPECT_EQ(server.calls[0].arguments[0].toString(), QStringLiteral("ping"));

        // Passes both the time-out at 1000 ms and the latest answer at 1500 ms, so everything has
        // happened before the checks.
        rt.advance(2000);
        EXPECT_EQ(lostTypes.size(), c.losses);
        if (c.losses == 1) {
            EXPECT_EQ(lostTypes[0], QStringLiteral("connectionLostEvent"));
            EXPECT_EQ(lostAt[0] - started, 1000);
            EXPECT_TRUE(logs.has(QStringLiteral("Ping timed out")));
        } else {
            EXPECT_FALSE(logs.has(QStringLiteral("Ping timed out")));
        }
        // The late answer is still logged, and only logged.
        EXPECT_EQ(logs.count(QStringLiteral("Ping response received")), 1);
        EXPECT_EQ(logs.linesOf(QStringLiteral("ServerPing")).first(), QStringLiteral("Pinging server"));
        // Its wait over, the ping has released itself.
        EXPECT_TRUE(ping.isNull());
    }
}

TEST_F(ServerPingTest, LivesUntilItsWaitHasExpired)
{
    server.delayMs = [](std::size_t) { return 10; };
    QPointer<ServerPing> ping = makePing();
    ping->start();
    rt.advance(999);
    ASSERT_FALSE(ping.isNull());
    // The answer at 10 ms ended the running state, but the object stays until the full 1000 ms are
    // over.
    EXPECT_FALSE(ping->running());
    rt.advance(1);
    EXPECT_TRUE(ping.isNull());
    EXPECT_TRUE(lostTypes.isEmpty());
}

TEST_F(ServerPingTest, TwoStartsSendOnePing)
{
    server.answer = FakeServer::Answer::Nothing;
    QPointer<ServerPing> ping = makePing();
    ping->start();
    rt.advance(400);
    // If this restarted the wait, the loss would come at 1400 ms instead of 400 + 600 = 1000 ms.
    // The later advance by 5000 ms would expose a second one.
    ping->start();
    EXPECT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(logs.count(QStringLiteral("Pinging server")), 1);
    // The wait is the first start's.
    rt.advance(600);
    EXPECT_EQ(lostTypes.size(), 1);
    rt.advance(5000);
    EXPECT_EQ(lostTypes.size(), 1);
}

TEST_F(ServerPingTest, AnErrorAnswerIsLoggedAndIsNoLoss)
{
    server.answer = FakeServer::Answer::Error;
    server.delayMs = [](std::size_t) { return 200; };
    makePing()->start();
    rt.advance(2000);
    EXPECT_TRUE(lostTypes.isEmpty());
    EXPECT_TRUE(logs.has(QStringLiteral("Ping resulted in an error: {code: \"NetConnection.Call.Failed\"}")))
        << logs.target.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ServerPingTest, ACallThatCannotBeMadeIsLoggedAndTheTimeOutFollows)
{
    server.refuse = true;
    const qint32 started = now();
    makePing()->start();
    EXPECT_EQ(server.refused, 1);
    EXPECT_TRUE(logs.has(QStringLiteral("[CallRefused] the connection cannot make the call \"recData\": it is not "
                                        "connected [Stacktrace] ServerPing.sendPing")))
        << logs.target.lines.join(QLatin1Char('\n')).toStdString();
    // The refusal itself raises no loss. Only the time-out does, 1000 ms after the start, just as
    // for a server that stays silent.
    EXPECT_TRUE(lostTypes.isEmpty());
    rt.advance(2000);
    ASSERT_EQ(lostTypes.size(), 1);
    EXPECT_EQ(lostAt[0] - started, 1000);
}

TEST_F(ServerPingTest, ItsLinesCarryTheFunctionLogTag)
{
    server.answer = FakeServer::Answer::Nothing;
    makePing()->start();
    rt.advance(1000);
    // With no answer there are just two lines, the debug line of the start and the info line of
    // the time-out. The assertion guards the indexing below.
    ASSERT_EQ(logs.target.records.size(), 2);
    for (const auto& record : logs.target.records) {
        EXPECT_EQ(record.tag, QStringLiteral("FUNCTION_LOG"));
        EXPECT_EQ(record.shortName, QStringLiteral("ServerPing"));
    }
    EXPECT_EQ(logs.target.records[0].level, log::LogLevel::Debug);
    EXPECT_EQ(logs.target.records[1].level, log::LogLevel::Info);
}
