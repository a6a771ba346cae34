// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The client program with its media component: kivora-video, launched with
// a visit of the local settings service whose media server is our server
// role with the media server's side of the contract, in this process. The
// shell's factory makes the component on synthetic devices; the server's
// calls reach it; its log lines go to the server through the shell's real
// log target; no line anywhere carries the visitor's password.

#include "MediaServerContract.h"
#include "SettingsService.h"
#include "support/ClientProcess.h"
#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Server.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kivora;
using kivora::test::ClientProcess;
using kivora::testing::waitFor;

namespace {

const QString PASSWORD = QStringLiteral("open-sesame-4711");

// The example visit, its media server and password replaced.
tools::VisitFile visitFor(const QString& serverMrl)
{
    QFile file(QStringLiteral(KIVORA_EXAMPLE_VISIT));
    file.open(QIODevice::ReadOnly);
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    root.insert(QStringLiteral("password"), PASSWORD);
    QJsonObject visit = root.value(QStringLiteral("currentVisit")).toObject();
    visit.insert(QStringLiteral("serverMrl"), serverMrl);
    root.insert(QStringLiteral("currentVisit"), visit);
    return tools::VisitFile::parse(QJsonDocument(root).toJson()).value();
}

} // namespace

TEST(VisitProgram, TheClientRunsItsVisitThroughTheMediaServerAndForwardsLogLinesWithoutThePassword)
{
    kivora::testing::TestRuntime rt;
    facility::MediaServerContract contract(*rt.runtime);
    rtmp::Server server(*rt.runtime, &contract);
    ASSERT_TRUE(server.listen());
    std::vector<QPointer<rtmp::ServerConnection>> connections;
    QObject::connect(&server, &rtmp::Server::clientConnected,
                     [&](rtmp::ServerConnection* c) { connections.emplace_back(c); });

    runtime::SystemClock clock;
    tools::SettingsService service(visitFor(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port())), clock);
    ASSERT_NE(service.listen(), 0);
    const QString uri =
        QStringLiteral("kivora://127.0.0.1:%1/start?protocol=http&visitorLogin=ann.visitor&visitorPassword=%2")
            .arg(service.port())
            .arg(PASSWORD);

    ClientProcess client;
    client.process.setProcessChannelMode(QProcess::MergedChannels);
    client.process.start(QStringLiteral(KIVORA_VIDEO_PATH), {uri});
    ASSERT_TRUE(client.process.waitForStarted());
    const QString publish = QStringLiteral("mp4:visitor-4711.f4v");
    const QString play = QStringLiteral("mp4:facility-4711.f4v");
    const auto visitor = [&]() -> rtmp::ServerConnection* {
        for (const auto& c : connections)
            if (c && c->publishingStream(publish) && c->playingStream(play))
                return c;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return visitor() != nullptr; }))
        << client.log().toStdString() << client.process.readAll().toStdString();
    EXPECT_TRUE(client.logHas(QStringLiteral("VideoComponent: startup")));
    EXPECT_TRUE(client.logHas(QStringLiteral("VideoComponent: Connection: NetConnection.Connect.Success")));

    // The server asks for debug lines: the user agent comes first, then the component's lines.
    ASSERT_TRUE(visitor()->call(QStringLiteral("onTolmakSetServerLogging"), std::nullopt,
                                {rtmp::AmfValue::string(QStringLiteral("DEBUG"))}));
    ASSERT_TRUE(waitFor([&] { return !contract.logMessages().isEmpty(); }));
    EXPECT_TRUE(contract.logMessages().first().startsWith(QStringLiteral("[INFO] user agent=kivora-video ")))
        << contract.logMessages().first().toStdString();
    // A visit command on the published stream reaches the controller; its status line reaches both logs.
    visitor()->sendStatus(
        *visitor()->publishingStream(publish),
        {QStringLiteral("Tolmak.Publish.Notify"), QStringLiteral("EXTEND::time=900"), QStringLiteral("status")});
    ASSERT_TRUE(waitFor([&] {
        return contract.logMessages().contains(
            QStringLiteral("[INFO] Stream: Tolmak.Publish.Notify: EXTEND::time=900"));
    })) << contract.logMessages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("VideoVisitController: extending by 900s")); }))
        << client.log().toStdString();

    // The server ends the visit: the media shut down, and the server hears no more.
    ASSERT_TRUE(visitor()->call(
        QStringLiteral("onTolmakStatus"), std::nullopt,
        {rtmp::amfObject(
            {{QStringLiteral("code"), rtmp::AmfValue::string(QStringLiteral("Tolmak.Connect.ClosedByServer"))},
             {QStringLiteral("description"), rtmp::AmfValue::string(QStringLiteral("visit over"))}})}));
    ASSERT_TRUE(waitFor([&] { return server.connections().empty(); }));
    // The component logs its shutdown and then raises the end, whose handler
    // logs next: the file may be read between the two lines.
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("VideoComponent: shutdown")); }));
    EXPECT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("VideoVisitController: visitEndHandler")); }))
        << client.log().toStdString();
    EXPECT_EQ(client.process.state(), QProcess::Running); // the closing popup waits for its button

    const QString everything = contract.logMessages().join(QLatin1Char('\n')) + client.log() + client.store() +
                               QString::fromUtf8(client.process.readAll());
    EXPECT_FALSE(everything.contains(PASSWORD));
    EXPECT_TRUE(client.logHas(QStringLiteral("visitorPassword=********")));
}
