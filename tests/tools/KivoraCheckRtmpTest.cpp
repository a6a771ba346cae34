// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-check rtmp against our server role, in this process.

#include "support/ProgramRun.h"
#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Server.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivora::rtmp;

namespace {

using kivora::test::ProgramRun;

// Each call is one complete run of the tool, with its exit status and both outputs in the result.
ProgramRun check(const QStringList& args) { return kivora::test::runProgram(QStringLiteral(KIVORA_CHECK_PATH), args); }

// Turns away only the application name "closed" and lets others in, so one server can show both
// outcomes and the URL's last part chooses between them.
class Refusing : public ServerHandler {
public:
    std::optional<Status> refuseConnect(ServerConnection&, const AmfValue& object) override
    {
        if (object.property(QStringLiteral("app")).toString() == QLatin1String("closed"))
            return Status{codes::CONNECT_REJECTED, QStringLiteral("no visit now"), QStringLiteral("error")};
        // No status means no refusal, and the connection goes ahead.
        return std::nullopt;
    }
};

} // namespace

TEST(KivoraCheckRtmp, ReportsTheConnectionAndItsFacts)
{
    kivora::testing::TestRuntime rt;
    // Declared before the server, which is given its address, so that it outlives the server.
    Refusing handler;
    Server server(*rt.runtime, &handler);
    ASSERT_TRUE(server.listen());
    const QString base = QStringLiteral("rtmp://127.0.0.1:%1/").arg(server.port());

    const ProgramRun ok = check({QStringLiteral("rtmp"), base + QStringLiteral("visit")});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    // The line break belongs to the expected text and pins the whole value: "4096\n" would not
    // match 40960. The round trip varies, so only its label is looked for.
    EXPECT_TRUE(ok.out.contains(QStringLiteral("code: NetConnection.Connect.Success\n"))) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("serverChunkSize: 4096\n")));
    EXPECT_TRUE(ok.out.contains(QStringLiteral("windowAckSize: 2500000\n")));
    EXPECT_TRUE(ok.out.contains(QStringLiteral("roundTripMs: ")));

    const ProgramRun json = check({QStringLiteral("rtmp"), base + QStringLiteral("visit"), QStringLiteral("--json")});
    EXPECT_EQ(json.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("code")).toString(), codes::CONNECT_SUCCESS);
    EXPECT_EQ(o.value(QStringLiteral("serverChunkSize")).toInt(), 4096);
    // Any number will do; a missing key or a text would fail.
    EXPECT_TRUE(o.value(QStringLiteral("roundTripMs")).isDouble());

    // The code of a refusal is still a result and goes to the normal output, while the handler's
    // own description appears on the error output.
    const ProgramRun refused = check({QStringLiteral("rtmp"), base + QStringLiteral("closed")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("code: NetConnection.Connect.Rejected\n")));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("no visit now")));
}

TEST(KivoraCheckRtmp, FailsWithTheReason)
{
    // No server answers on this port, so the code is Failed and not Rejected, which needs a server
    // that says no.
    const ProgramRun nobody = check(
        {QStringLiteral("rtmp"), QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(kivora::testing::freeLoopbackPort())});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_TRUE(nobody.out.contains(QStringLiteral("code: NetConnection.Connect.Failed\n")));
    EXPECT_TRUE(nobody.err.contains(QStringLiteral("not connected")));

    // The http scheme is turned down as a URL the tool cannot use, also with status 1.
    const ProgramRun bad = check({QStringLiteral("rtmp"), QStringLiteral("http://127.0.0.1/visit")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("cannot use the URL")));
}
