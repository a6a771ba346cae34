// kivora-check publish and play through our server role, in this process.

#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kivora::rtmp;
using kivora::testing::waitFor;

namespace {

QStringList media(const QString& command, const QString& url, const QString& name, const QStringList& more)
{
    return QStringList{command, url, name} + more;
}

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

Finished finish(QProcess& p)
{
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 120'000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Finished check(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KIVORA_CHECK_PATH), args);
    return finish(p);
}

bool publishing(const Server& server, const QString& name)
{
    for (ServerConnection* c : server.connections())
        if (c->publishingStream(name))
            return true;
    return false;
}

} // namespace

TEST(KivoraCheckMedia, PublishesSyntheticDevicesAndPlaysThemBackWithTheirLatency)
{
    kivora::testing::TestRuntime rt;
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port());

    QProcess publisher;
    publisher.start(QStringLiteral(KIVORA_CHECK_PATH),
                    media(QStringLiteral("publish"), url, QStringLiteral("lobby"),
                          {QStringLiteral("--camera"), QStringLiteral("synthetic"), QStringLiteral("--microphone"),
                           QStringLiteral("synthetic"), QStringLiteral("--width"), QStringLiteral("320"),
                           QStringLiteral("--height"), QStringLiteral("240"), QStringLiteral("--fps"), QStringLiteral("15"),
                           QStringLiteral("--bandwidth"), QStringLiteral("30000"), QStringLiteral("--quality"),
                           QStringLiteral("0"), QStringLiteral("--seconds"), QStringLiteral("10"), QStringLiteral("--json")}));
    ASSERT_TRUE(waitFor([&] { return publishing(server, QStringLiteral("lobby")); }))
        << publisher.readAllStandardError().toStdString();
    const Finished play = check(media(QStringLiteral("play"), url, QStringLiteral("lobby"),
                                      {QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--json")}));
    const Finished publish = finish(publisher);

    ASSERT_EQ(publish.status, 0) << publish.err.toStdString();
    const QJsonObject sent = QJsonDocument::fromJson(publish.out.toUtf8()).object();
    EXPECT_EQ(sent.value(QStringLiteral("width")).toInt(), 320) << publish.out.toStdString();
    EXPECT_EQ(sent.value(QStringLiteral("height")).toInt(), 240);
    EXPECT_EQ(sent.value(QStringLiteral("fps")).toDouble(), 15.0);
    EXPECT_EQ(sent.value(QStringLiteral("bandwidth")).toInt(), 30000);
    EXPECT_GT(sent.value(QStringLiteral("videoFramesSent")).toDouble(), 0.0);
    EXPECT_GT(sent.value(QStringLiteral("audioFramesSent")).toDouble(), 0.0);
    EXPECT_GT(sent.value(QStringLiteral("bytesPerSecond")).toDouble(), 0.0);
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
    EXPECT_EQ(got.value(QStringLiteral("stampedFrames")).toDouble(), got.value(QStringLiteral("framesShown")).toDouble());
    const QJsonObject latency = got.value(QStringLiteral("latencyMs")).toObject();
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
    EXPECT_TRUE((real.out + real.err).contains(QStringLiteral("no cameras"))) << (real.out + real.err).toStdString();
    EXPECT_TRUE(real.status == 0 || real.err.contains(QStringLiteral("nothing to publish"))) << real.err.toStdString();

    const Finished named = check(media(QStringLiteral("publish"), url, QStringLiteral("real"),
                                       {QStringLiteral("--camera"), QStringLiteral("Front HD")}));
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(named.err.contains(QStringLiteral("no camera named Front HD"))) << named.err.toStdString();

    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{QStringLiteral("publish"), url}, 2}, // no stream name
        {media(QStringLiteral("publish"), url, QStringLiteral("x"), {QStringLiteral("--quality"), QStringLiteral("101")}), 2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"), {QStringLiteral("--seconds"), QStringLiteral("0")}), 2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"), {QStringLiteral("--fps")}), 2},
        {media(QStringLiteral("play"), url, QStringLiteral("x"), {QStringLiteral("--camera"), QStringLiteral("synthetic")}), 2},
        // Nothing listens there.
        {media(QStringLiteral("play"), QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(kivora::testing::freeLoopbackPort()),
               QStringLiteral("x"), {QStringLiteral("--seconds"), QStringLiteral("1")}),
         1},
        // Playing a stream that nobody publishes: it starts, nothing arrives.
        {media(QStringLiteral("play"), url, QStringLiteral("empty"), {QStringLiteral("--seconds"), QStringLiteral("1")}), 1},
    };
    for (const auto& c : cases) {
        const Finished run = check(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString() << '\n' << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}
