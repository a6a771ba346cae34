// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media server's side of the contract, on our server role over loopback
// and on simulated time.

#include "MediaServerContract.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivora;
using facility::MediaServerContract;
using kivora::test::waitFor;
using rtmp::AmfValue;

namespace {

// Runs MediaServerContract behind an RTMP server on a loopback port, has a client call it, and
// checks what comes back. Two clocks are at work: socket traffic needs real time and is awaited
// with wait(), while the contract's delays run on the simulated runtime and pass when a test calls
// advance(). The fixture connects the client before a test body starts. Its call() sends one
// request and returns once the contract has taken it, not once it is answered, so a test can look
// at pending answers or move time on before the reply lands in replies.
constexpr int WAIT_MS = 30'000;

bool wait(const std::function<bool()>& done) { return waitFor(done, WAIT_MS); }

// One answer to a call: error tells which of the two responder callbacks brought it, value is what
// that callback was given.
struct Reply {
    bool error = false;
    AmfValue value;
};

class MediaServerContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Listening comes first because the URL below takes its port from server.port().
        ASSERT_TRUE(server.listen());
        // Hooked up before connectTo, so the success status that the last line waits for cannot
        // slip by unseen.
        QObject::connect(client.get(), &rtmp::Connection::status, [this](const rtmp::Status& s) { codes << s.code; });
        ASSERT_TRUE(client->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port())));
        ASSERT_TRUE(wait([this] { return codes.contains(rtmp::codes::CONNECT_SUCCESS); }));
    }
    // Calls name and keeps its reply.
    void call(const QString& name, const rtmp::AmfValues& arguments = {})
    {
        // The slot is made before sending, and the callbacks keep its index rather than a
        // reference, since a later call() grows the vector and may move its elements.
        const std::size_t index = replies.size();
        replies.emplace_back();
        const bool sent = client->call(name,
                                       rtmp::Responder{[this, index](const AmfValue& v) {
                                                           replies[index] = {false, v};
                                                       },
                                                       [this, index](const AmfValue& v) {
                                                           replies[index] = {true, v};
                                                       }},
                                       arguments);
        ASSERT_TRUE(sent);
        // received counts calls over the whole test, so the third call(), index 2, waits for 3.
        // This works as long as a test does not mix call() with requests sent directly on client,
        // which have no slot in replies.
        ASSERT_TRUE(wait([&] { return contract.calls(name) > 0 && received == static_cast<int>(index) + 1; }));
    }

    // Members are destroyed in reverse order, so the runtime outlives the contract, server and
    // client built on it, and the contract outlives the server that holds its address. Keep this
    // order.
    runtime::SimulatedRuntime rt;
    MediaServerContract contract{rt};
    rtmp::Server server{rt, &contract};
    // Held by pointer so that a test can drop the client while an answer is still pending.
    std::unique_ptr<rtmp::Connection> client = std::make_unique<rtmp::Connection>(rt);
    QStringList codes;
    // One slot per call(), in sending order; a slot stays empty until its answer arrives.
    std::vector<std::optional<Reply>> replies;
    int received = 0;
    QMetaObject::Connection counting =
        QObject::connect(&contract, &MediaServerContract::callReceived, [this](const QString&) { ++received; });
};

} // namespace

TEST_F(MediaServerContractTest, RecDataIsAnsweredWithItsDelayAfterTheDelay)
{
    ASSERT_TRUE(contract.setAnswerDelayMs(250));
    call(QStringLiteral("recData"), {AmfValue::string(QStringLiteral("ping"))});
    EXPECT_EQ(contract.pendingAnswers(), 1);
    // One millisecond short of the 250, so the answer must still be held back; the single
    // millisecond after it makes the delay full.
    rt.advance(249);
    EXPECT_EQ(contract.pendingAnswers(), 1);
    EXPECT_FALSE(replies[0].has_value());
    rt.advance(1);
    EXPECT_EQ(contract.pendingAnswers(), 0);
    // The answer leaves the contract during advance(), but it still has to cross the socket, which
    // takes real time.
    ASSERT_TRUE(wait([&] { return replies[0].has_value(); }));
    EXPECT_FALSE(replies[0]->error);
    ASSERT_TRUE(replies[0]->value.isNumber());
    EXPECT_EQ(replies[0]->value.toNumber(), 250);

    // Without a delay the answer goes at once.
    ASSERT_TRUE(contract.setAnswerDelayMs(0));
    // No advance() follows, so this reply can arrive only if a zero delay does not wait for
    // simulated time to move.
    call(QStringLiteral("recData"), {AmfValue::string(QString(25000, QLatin1Char('1')))});
    ASSERT_TRUE(wait([&] { return replies[1].has_value(); }));
    EXPECT_EQ(replies[1]->value.toNumber(), 0);
}

TEST_F(MediaServerContractTest, SendDataIsAnsweredWithATextOfTheConfiguredLength)
{
    // Both ends of the accepted range are included; length 0 must still give a string, an empty
    // one, and not null.
    for (const int length : {0, 1000, 25000, MediaServerContract::MAX_SEND_DATA_LENGTH}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(contract.setSendDataLength(length));
        const std::size_t index = replies.size();
        call(QStringLiteral("sendData"));
        ASSERT_TRUE(wait([&] { return replies[index].has_value(); }));
        ASSERT_TRUE(replies[index]->value.isString());
        EXPECT_EQ(replies[index]->value.toString().size(), length);
    }
}

TEST_F(MediaServerContractTest, SettingsOutsideTheirRangesAreRefused)
{
    EXPECT_EQ(contract.sendDataLength(), MediaServerContract::DEFAULT_SEND_DATA_LENGTH);
    // A refused setting returns false and leaves the former value in place, which the getters
    // confirm. The maximum itself is accepted, so the upper bound is inclusive.
    EXPECT_FALSE(contract.setSendDataLength(-1));
    EXPECT_FALSE(contract.setSendDataLength(MediaServerContract::MAX_SEND_DATA_LENGTH + 1));
    EXPECT_EQ(contract.sendDataLength(), MediaServerContract::DEFAULT_SEND_DATA_LENGTH);
    EXPECT_FALSE(contract.setAnswerDelayMs(-1));
    EXPECT_FALSE(contract.setAnswerDelayMs(MediaServerContract::MAX_ANSWER_DELAY_MS + 1));
    EXPECT_EQ(contract.answerDelayMs(), 0);
    EXPECT_TRUE(contract.setAnswerDelayMs(MediaServerContract::MAX_ANSWER_DELAY_MS));
}

TEST_F(MediaServerContractTest, CheckBandwidthIsFollowedByOnBWCheckAndOnBWDone)
{
    rtmp::AmfValues checkArguments;
    rtmp::AmfValues doneArguments;
    bool checked = false;
    bool done = false;
    // The contract calls this on the client; the number returned travels back as the reply whose
    // arrival ends the measurement.
    client->client().setHandler(QStringLiteral("onBWCheck"), [&](const rtmp::AmfValues& args) {
        checkArguments = args;
        checked = true;
        return AmfValue::number(0);
    });
    client->client().setHandler(QStringLiteral("onBWDone"), [&](const rtmp::AmfValues& args) {
        doneArguments = args;
        done = true;
        return AmfValue::null();
    });
    std::vector<double> figures;
    QObject::connect(&contract, &MediaServerContract::bandwidthCheckDone,
                     [&](double kbps, double bytes, double ms, double latency) {
                         figures = {kbps, bytes, ms, latency};
                     });
    ASSERT_TRUE(contract.setAnswerDelayMs(100));
    // 12800 bytes are 102400 bits, exactly 100 Kbit at 1024 bits each, which keeps the expected
    // rate a whole number.
    ASSERT_TRUE(contract.setSendDataLength(12800));
    // Sent without a responder: the outcome comes through the two handlers above and the
    // contract's signal, not as a reply.
    ASSERT_TRUE(client->call(QStringLiteral("checkBandwidth"), std::nullopt));
    ASSERT_TRUE(wait([&] { return contract.calls(QStringLiteral("checkBandwidth")) == 1; }));
    // The request has arrived, but the answer delay also holds back onBWCheck until simulated time
    // has moved by 100 ms.
    EXPECT_FALSE(checked);
    rt.advance(100);
    ASSERT_TRUE(wait([&] { return checked; }));
    ASSERT_EQ(checkArguments.size(), 1u);
    EXPECT_EQ(checkArguments[0].toString().size(), 12800);
    // The client answers within the same simulated millisecond, which counts as 1 ms.
    ASSERT_TRUE(wait([&] { return done; }));
    ASSERT_EQ(doneArguments.size(), 4u);
    // 12800 bytes, 100 Kbit, in 1 ms: 100000 Kbps.
    EXPECT_EQ(doneArguments[0].toNumber(), 100000);
    EXPECT_EQ(doneArguments[1].toNumber(), 12800);
    EXPECT_EQ(doneArguments[2].toNumber(), 1);
    EXPECT_EQ(doneArguments[3].toNumber(), 1);
    EXPECT_EQ(figures, (std::vector<double>{100000, 12800, 1, 1}));
}

TEST_F(MediaServerContractTest, LogLinesAreCollectedInOrder)
{
    QStringList signalled;
    QObject::connect(&contract, &MediaServerContract::logMessageReceived, [&](const QString& l) { signalled << l; });
    for (const char* line : {"first line", "second line"})
        ASSERT_TRUE(
            client->call(QStringLiteral("logMessage"), std::nullopt, {AmfValue::string(QString::fromLatin1(line))}));
    ASSERT_TRUE(wait([&] { return contract.logMessages().size() == 2; }));
    EXPECT_EQ(contract.logMessages(), (QStringList{QStringLiteral("first line"), QStringLiteral("second line")}));
    EXPECT_EQ(signalled, contract.logMessages());
}

TEST_F(MediaServerContractTest, OtherCallsGetTheServerRolesAnswer)
{
    call(QStringLiteral("noSuchCall"));
    ASSERT_TRUE(wait([&] { return replies[0].has_value(); }));
    // The contract counts this call but leaves the answer to the server role, which reports an
    // unknown method through the error callback.
    EXPECT_TRUE(replies[0]->error);
    EXPECT_EQ(replies[0]->value.property(QStringLiteral("code")).toString(),
              QStringLiteral("NetConnection.Call.Failed"));
    EXPECT_EQ(replies[0]->value.property(QStringLiteral("description")).toString(),
              QStringLiteral("Method not found (noSuchCall)"));
}

TEST_F(MediaServerContractTest, AServerThatHasStoppedAnsweringKeepsSilent)
{
    contract.setAnswering(false);
    call(QStringLiteral("recData"), {AmfValue::string(QStringLiteral("ping"))});
    call(QStringLiteral("sendData"));
    // Both calls were received, or call() would have failed, yet nothing is queued; advancing time
    // afterwards shows that no late answer was scheduled either.
    EXPECT_EQ(contract.pendingAnswers(), 0);
    rt.advance(10'000);
    // A call that is answered shows that the silence is not a slow socket.
    call(QStringLiteral("noSuchCall"));
    ASSERT_TRUE(wait([&] { return replies[2].has_value(); }));
    EXPECT_FALSE(replies[0].has_value());
    EXPECT_FALSE(replies[1].has_value());
}

TEST_F(MediaServerContractTest, AnAnswerForAClientThatHasGoneGoesNowhere)
{
    ASSERT_TRUE(contract.setAnswerDelayMs(500));
    call(QStringLiteral("recData"), {AmfValue::string(QStringLiteral("ping"))});
    client.reset();
    // The server must have noticed the disconnect before time moves on, or the answer would fall
    // due while its connection still exists.
    ASSERT_TRUE(wait([&] { return server.connections().empty(); }));
    rt.advance(500);
    EXPECT_EQ(contract.pendingAnswers(), 0);
}
