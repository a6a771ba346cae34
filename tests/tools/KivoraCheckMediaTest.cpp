// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-check publish and play through our server role, in this process.

#include "support/RtmpTestSupport.h"

#include "platform/media/FlvMedia.h"
#include "platform/rtmp/Server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kivora::rtmp;
using kivora::testing::waitFor;

namespace {

// Puts the arguments in the order the tool takes them: command, URL, stream name, then the
// options.
QStringList media(const QString& command, const QString& url, const QString& name, const QStringList& more)
{
    return QStringList{command, url, name} + more;
}

// What a finished run of the tool left behind: its exit code and both output streams, decoded as
// UTF-8.
struct Finished {
    int status = -1;
    QString out;
    QString err;
};

// Waits up to two minutes for a process that was already started, then collects its results. The
// check is an EXPECT because gtest's fatal assertions cannot be used in a function that returns a
// value; after a timeout the failure is recorded and the output read so far still comes back.
Finished finish(QProcess& p)
{
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 120'000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Starts the tool and returns only when finish() does. Tests that need two tools running at once
// start their own QProcess and call finish() on it later.
Finished check(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KIVORA_CHECK_PATH), args);
    return finish(p);
}

// True once some connection publishes the stream under this name. The tests poll it to learn that
// a publisher has really reached the server, which takes longer than starting the process.
bool publishing(const Server& server, const QString& name)
{
    for (ServerConnection* c : server.connections())
        if (c->publishingStream(name))
            return true;
    return false;
}

// Gathers the connections that play the stream at this moment. The tests use the count to wait for
// players, and the pointer to tell their own player from the tool's.
std::vector<ServerConnection*> players(const Server& server, const QString& name)
{
    std::vector<ServerConnection*> found;
    for (ServerConnection* c : server.connections())
        if (c->playingStream(name))
            found.push_back(c);
    return found;
}

// Publishing options for a small synthetic picture with sound. The limits in the last test rest on
// the 15 frames per second set here: 30 pictures are two seconds, 15 are one.
const QStringList SYNTHETIC_320x240 = {
    QStringLiteral("--camera"),  QStringLiteral("synthetic"),   QStringLiteral("--microphone"),
    QStringLiteral("synthetic"), QStringLiteral("--width"),     QStringLiteral("320"),
    QStringLiteral("--height"),  QStringLiteral("240"),         QStringLiteral("--fps"),
    QStringLiteral("15"),        QStringLiteral("--bandwidth"), QStringLiteral("30000"),
};

} // namespace

TEST(KivoraCheckMedia, PublishesSyntheticDevicesAndPlaysThemBackWithTheirLatency)
{
    // Declared before the server, which is built on it, so that it is destroyed after the server.
    kivora::testing::TestRuntime rt;
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());

    QProcess publisher;
    // The publisher runs for ten seconds and the player below for three, which leaves room for the
    // player to start and finish while pictures still arrive.
    publisher.start(
        QStringLiteral(KIVORA_CHECK_PATH),
        media(QStringLiteral("publish"), url, QStringLiteral("lobby"),
              {QStringLiteral("--camera"), QStringLiteral("synthetic"), QStringLiteral("--microphone"),
               QStringLiteral("synthetic"), QStringLiteral("--width"), QStringLiteral("320"),
               QStringLiteral("--height"), QStringLiteral("240"), QStringLiteral("--fps"), QStringLiteral("15"),
               QStringLiteral("--bandwidth"), QStringLiteral("30000"), QStringLiteral("--quality"), QStringLiteral("0"),
               QStringLiteral("--seconds"), QStringLiteral("10"), QStringLiteral("--json")}));
    // The player must not start earlier: playing a stream that nobody publishes ends with status
    // 1, as a case in the next test expects.
    ASSERT_TRUE(waitFor([&] { return publishing(server, QStringLiteral("lobby")); }))
        << publisher.readAllStandardError().toStdString();
    // Returns when the player has ended; the publisher goes on in its own process and is collected
    // afterwards.
    const Finished play = check(media(QStringLiteral("play"), url, QStringLiteral("lobby"),
                                      {QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--json")}));
    const Finished publish = finish(publisher);

    ASSERT_EQ(publish.status, 0) << publish.err.toStdString();
    const QJsonObject sent = QJsonDocument::fromJson(publish.out.toUtf8()).object();
    EXPECT_EQ(sent.value(QStringLiteral("width")).toInt(), 320) << publish.out.toStdString();
    EXPECT_EQ(sent.value(QStringLiteral("height")).toInt(), 240);
    EXPECT_EQ(sent.value(QStringLiteral("fps")).toDouble(), 15.0);
    EXPECT_EQ(sent.value(QStringLiteral("bandwidth")).toInt(), 30000);
    // A missing key reads as 0, so a check for more than zero also proves that the key is there.
    EXPECT_GT(sent.value(QStringLiteral("videoFramesSent")).toDouble(), 0.0);
    EXPECT_GT(sent.value(QStringLiteral("audioFramesSent")).toDouble(), 0.0);
    EXPECT_GT(sent.value(QStringLiteral("bytesPerSecond")).toDouble(), 0.0);
    // Frames may be dropped on a slow machine, so only the presence of the count is checked, not
    // its value.
    EXPECT_TRUE(sent.contains(QStringLiteral("videoFramesDropped")));

    ASSERT_EQ(play.status, 0) << play.err.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(play.out.toUtf8()).object();
    EXPECT_EQ(got.value(QStringLiteral("width")).toInt(), 320) << play.out.toStdString();
    EXPECT_EQ(got.value(QStringLiteral("height")).toInt(), 240);
    const double decoded = got.value(QStringLiteral("framesDecoded")).toDouble();
    EXPECT_GT(decoded, 0.0);
    EXPECT_GT(got.value(QStringLiteral("decodedFps")).toDouble(), 0.0);
    EXPECT_GT(got.value(QStringLiteral("bytesPerSecond")).toDouble(), 0.0);
    EXPECT_GT(got.value(QStringLiteral("audioSamplesDecoded")).toDouble(), 0.0);
    EXPECT_EQ(got.value(QStringLiteral("badMessages")).toDouble(), 0.0);
    // Synthetic pictures carry their stamp through coding, so every shown one gives a latency.
    EXPECT_EQ(got.value(QStringLiteral("stampedFrames")).toDouble(),
              got.value(QStringLiteral("framesShown")).toDouble());
    const QJsonObject latency = got.value(QStringLiteral("latencyMs")).toObject();
    // Fatal, because in an empty object each percentile would read as 0 and the order checks below
    // would hold without any measurement.
    ASSERT_FALSE(latency.isEmpty()) << play.out.toStdString();
    EXPECT_GE(latency.value(QStringLiteral("p50")).toDouble(), 0.0);
    EXPECT_LE(latency.value(QStringLiteral("p50")).toDouble(), latency.value(QStringLiteral("p95")).toDouble());
    EXPECT_LE(latency.value(QStringLiteral("p95")).toDouble(), latency.value(QStringLiteral("max")).toDouble());
}

TEST(KivoraCheckMedia, TheMachinesDevicesAndRefusalsAreReportedCleanly)
{
    kivora::testing::TestRuntime rt;
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());

    // This machine has no camera: the real path says so, and publishes the microphone if there is one.
    const Finished real = check(media(QStringLiteral("publish"), url, QStringLiteral("real"),
                                      {QStringLiteral("--seconds"), QStringLiteral("1")}));
    // The two outputs are joined, so the message may appear on either of them.
    EXPECT_TRUE((real.out + real.err).contains(QStringLiteral("no cameras"))) << (real.out + real.err).toStdString();
    // Status 0 fits a machine whose microphone could be published. Without any device the run has
    // to fail and say that there was nothing to publish.
    EXPECT_TRUE(real.status == 0 || real.err.contains(QStringLiteral("nothing to publish"))) << real.err.toStdString();

    // A camera asked for by name is different from no camera at all: its absence ends the run with
    // status 1 and the name is repeated in the message.
    const Finished named = check(media(QStringLiteral("publish"), url, QStringLiteral("real"),
                                       {QStringLiteral("--camera"), QStringLiteral("Front HD")}));
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(named.err.contains(QStringLiteral("no camera named Front HD"))) << named.err.toStdString();

    // Status 2 stands for a command line that is refused, such as a missing name, a quality of 101
    // or a camera option given to play. Status 1 stands for a run that was attempted and failed.
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{QStringLiteral("publish"), url}, 2}, // no stream name
        {media(QStringLiteral("publish"), url, QStringLiteral("x"),
               {QStringLiteral("--quality"), QStringLiteral("101")}),
         2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"), {QStringLiteral("--seconds"), QStringLiteral("0")}),
         2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"), {QStringLiteral("--fps")}), 2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"),
               {QStringLiteral("--camera"), QStringLiteral("synthetic")}),
         2},
        // Nothing listens there.
        {media(QStringLiteral("play"),
               QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(kivora::testing::freeLoopbackPort()),
               QStringLiteral("x"), {QStringLiteral("--seconds"), QStringLiteral("1")}),
         1},
        // Playing a stream that nobody publishes: it starts, nothing arrives.
        {media(QStringLiteral("play"), url, QStringLiteral("empty"),
               {QStringLiteral("--seconds"), QStringLiteral("1")}),
         1},
    };
    for (const auto& c : cases) {
        const Finished run = check(c.args);
        // The arguments are printed with a failure, since the loop alone would not show which case
        // it was.
        EXPECT_EQ(run.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString() << '\n' << run.err.toStdString();
        // Whatever the status, a failing run has to give some reason on its error output.
        EXPECT_FALSE(run.err.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(KivoraCheckMedia, AConnectionTheServerEndsMidwayFailsPublishAndPlayWithTheStatusAndWhatWentThrough)
{
    kivora::testing::TestRuntime rt;
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());
    const QString name = QStringLiteral("lobby");
    // Thirty seconds is far more than the test needs, so that both tools are still running when
    // the server closes their connections.
    const QStringList longRun = {QStringLiteral("--seconds"), QStringLiteral("30"), QStringLiteral("--json")};

    QProcess publisher;
    publisher.start(QStringLiteral(KIVORA_CHECK_PATH),
                    media(QStringLiteral("publish"), url, name, SYNTHETIC_320x240 + longRun));
    ASSERT_TRUE(waitFor([&] { return publishing(server, name); })) << publisher.readAllStandardError().toStdString();
    // A player of our own counts the pictures that reached the server.
    kivora::testing::RtmpPeer watcher(*rt.runtime, url);
    ASSERT_TRUE(watcher.stream);
    quint64 relayed = 0;
    QObject::connect(watcher.stream.get(), &Stream::videoMessage, [&](quint32, const QByteArray& body) {
        // Bodies that do not parse, and those of a kind other than Picture, add 0; each picture
        // adds 1. That keeps the count comparable with the publisher's videoFramesSent.
        const auto parsed = kivora::media::flv::parseVideoBody(body);
        relayed += parsed && parsed->kind == kivora::media::flv::VideoBody::Kind::Picture;
    });
    watcher.stream->play(name);
    // Our watcher has to be the only player when its connection is looked up. Had the tool's
    // player started already, front() could be either of them.
    ASSERT_TRUE(waitFor([&] { return players(server, name).size() == 1; }));
    ServerConnection* const ours = players(server, name).front();
    QProcess player;
    player.start(QStringLiteral(KIVORA_CHECK_PATH), media(QStringLiteral("play"), url, name, longRun));
    // Two players are the watcher and the tool, so from here on the tool's play request has
    // reached the server.
    ASSERT_TRUE(waitFor([&] { return players(server, name).size() == 2; }))
        << player.readAllStandardError().toStdString();

    // Two seconds of pictures in, the server ends the connections of both tools.
    ASSERT_TRUE(waitFor([&] { return relayed >= 30; }));
    // The publisher and the tool's player are cut off; the watcher's connection is left open.
    for (ServerConnection* c : server.connections())
        if (c != ours)
            c->close();
    const Finished publish = finish(publisher);
    const Finished play = finish(player);

    // Both tools have to report the ending alike: status 1, the code on the error output, and the
    // same code in the JSON report, which is still written after a failure.
    for (const Finished* run : {&publish, &play}) {
        EXPECT_EQ(run->status, 1) << run->err.toStdString();
        EXPECT_TRUE(run->err.contains(QStringLiteral("NetConnection.Connect.Closed"))) << run->err.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(run->out.toUtf8()).object();
        EXPECT_EQ(report.value(QStringLiteral("failure")).toObject().value(QStringLiteral("code")).toString(),
                  QStringLiteral("NetConnection.Connect.Closed"))
            << run->out.toStdString();
        // A run that ignored the closed connection would last its full 30 seconds.
        EXPECT_LT(report.value(QStringLiteral("seconds")).toDouble(), 30.0) << "stops at the failure";
    }
    // The publisher counts what its socket took: at least what reached the server, and no more
    // than a second beyond it (what was on its way when the server closed).
    const QJsonObject sent = QJsonDocument::fromJson(publish.out.toUtf8()).object();
    const double pictures = sent.value(QStringLiteral("videoFramesSent")).toDouble();
    // The two counts are taken at different ends, so a small difference is allowed. With 30
    // pictures relayed, 28 to 45 sent are accepted: two fewer at the lower end, and one second at
    // 15 frames per second at the upper end.
    EXPECT_GE(pictures + 2, double(relayed)) << publish.out.toStdString();
    EXPECT_LE(pictures, double(relayed) + 15) << publish.out.toStdString();
    EXPECT_GT(sent.value(QStringLiteral("audioFramesSent")).toDouble(), 0.0);
    // The player did get pictures, and still fails.
    const QJsonObject got = QJsonDocument::fromJson(play.out.toUtf8()).object();
    EXPECT_GT(got.value(QStringLiteral("framesDecoded")).toDouble(), 0.0) << play.out.toStdString();
}
