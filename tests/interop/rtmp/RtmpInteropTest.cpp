// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Our RTMP layer against nginx-rtmp and FFmpeg, all on loopback ports.

#include "InteropPeers.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kivora::rtmp;
using namespace kivora::testing;

namespace {

QStringList ffprobeArguments(const QString& url)
{
    return {QStringLiteral("-v"),       QStringLiteral("error"),         QStringLiteral("-rw_timeout"),
            QStringLiteral("30000000"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,codec_type"),
            QStringLiteral("-of"),      QStringLiteral("json"),          url};
}

QStringList ffmpegPublishArguments(const QString& flv, const QString& url)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-re"),
            QStringLiteral("-stream_loop"),
            QStringLiteral("-1"),
            QStringLiteral("-i"),
            flv,
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-f"),
            QStringLiteral("flv"),
            url};
}

// Publishes the tags of an FLV file in real time, looping, until stopped.
class FlvPublisher {
public:
    FlvPublisher(Stream& stream, std::vector<FlvTag> tags) : _stream(stream), _tags(std::move(tags))
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        for (const FlvTag& t : _tags)
            if (t.type == 18) {
                // The file's onMetaData becomes the stream's metadata.
                Amf0Reader reader(t.body);
                auto values = reader.readAll();
                if (values && values->size() >= 2)
                    _stream.send(QStringLiteral("@setDataFrame"),
                                 {AmfValue::string(QStringLiteral("onMetaData")), values->at(1)});
            }
        _clock.start();
        _timer.start(10);
    }
    int sent() const { return _sent; }

private:
    // Sends each tag whose time has come and returns at the first one that lies ahead. The clock
    // decides, not the number of ticks, so a late tick catches up: if 35 ms have passed, tags
    // stamped 10, 20 and 30 all go out in one call.
    void tick()
    {
        const qint64 now = _clock.elapsed();
        while (true) {
            if (_next >= _tags.size()) {
                // The next round continues the time line instead of starting again at 0. With a
                // last tag at 1980, the offset becomes 2046, and a first tag stamped 0 goes out as
                // 2046. Without the offset the whole file would be due at once and timestamps
                // would jump back.
                _next = 0;
                _offset += _tags.back().timestamp + 66;
            }
            const FlvTag& t = _tags[_next];
            const std::uint32_t ts = t.timestamp + _offset;
            if (ts > now)
                return;
            if (t.type == 9)
                _stream.sendVideo(ts, t.body);
            else if (t.type == 8)
                _stream.sendAudio(ts, t.body);
            ++_next;
            ++_sent;
        }
    }
    Stream& _stream;
    std::vector<FlvTag> _tags;
    QTimer _timer;
    QElapsedTimer _clock;
    std::size_t _next = 0;
    std::uint32_t _offset = 0;
    // Counts every tag passed, including script tags, which tick() steps over without sending.
    int _sent = 0;
};

// Declared first in each test, so the runtime and the temporary directory are destroyed after the
// connections, servers and processes that use them.
struct Fixture {
    TestRuntime rt;
    QTemporaryDir dir;
    QString flv() const { return dir.filePath(QStringLiteral("visit.flv")); }
};

// The first status of any kind ends the wait, so a refused connection returns false at once and
// only a silent peer uses up the whole timeout. Call it right after connectTo(), because a status
// delivered before the handler is attached would be missed.
bool waitConnected(Connection& c)
{
    bool done = false;
    bool ok = false;
    QObject::connect(&c, &Connection::status, [&](const Status& s) {
        done = true;
        ok = s.code == codes::CONNECT_SUCCESS;
    });
    return waitFor([&] { return done; }) && ok;
}

} // namespace

TEST(RtmpInterop, OurClientPublishesToNginxAndFfprobePlaysH264AndSpeex)
{
    Fixture f;
    ASSERT_TRUE(makeTestFlv(f.flv()));
    const auto tags = readFlv(f.flv());
    ASSERT_GT(tags.size(), 50u);
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.start()) << nginx.log().toStdString();

    Connection connection(*f.rt.runtime);
    ASSERT_TRUE(connection.connectTo(nginx.url(QStringLiteral("live"))));
    ASSERT_TRUE(waitConnected(connection)) << nginx.log().toStdString();
    // RTMP connections begin with chunks of 128 bytes, so 4096 shows that the size announced by
    // the server was taken over.
    EXPECT_EQ(connection.serverChunkSize(), 4096u);
    auto stream = connection.createStream();
    ASSERT_TRUE(stream);
    std::vector<QString> codes;
    // Attached before publish(), so that codes[0] really is the first answer to it.
    QObject::connect(stream.get(), &Stream::status, [&](const Status& s) { codes.push_back(s.code); });
    stream->publish(QStringLiteral("mp4:visit_42.f4v"));
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes[0], codes::PUBLISH_START);

    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), ffprobeArguments(nginx.url(QStringLiteral("live/mp4:visit_42.f4v"))));
    ASSERT_TRUE(ffprobe.waitForStarted(10'000));
    FlvPublisher publisher(*stream, tags);
    // The publisher works from a QTimer, so tags flow only while events are processed, which here
    // means during the wait below.
    publisher.start();
    const bool finished = waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 60'000);
    // Stopped before the assertion, since a failed ASSERT leaves the test at once.
    stopProcess(ffprobe);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(ffprobe.readAllStandardOutput());
    EXPECT_EQ(ffprobe.exitCode(), 0) << QString::fromUtf8(ffprobe.readAllStandardError()).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\"codec_name\": \"h264\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\"codec_name\": \"speex\""))) << out.toStdString();
    EXPECT_GT(publisher.sent(), 0);
    EXPECT_TRUE(connection.isConnected());
}

TEST(RtmpInterop, FfmpegPublishesToNginxAndOurClientPlays)
{
    Fixture f;
    ASSERT_TRUE(makeTestFlv(f.flv()));
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.start()) << nginx.log().toStdString();

    Connection connection(*f.rt.runtime);
    ASSERT_TRUE(connection.connectTo(nginx.url(QStringLiteral("live"))));
    ASSERT_TRUE(waitConnected(connection));
    auto stream = connection.createStream();
    ASSERT_TRUE(stream);
    std::vector<QString> codes;
    std::vector<AmfValues> metadata;
    std::vector<quint32> videoTimes;
    std::vector<quint32> audioTimes;
    QObject::connect(stream.get(), &Stream::status, [&](const Status& s) { codes.push_back(s.code); });
    QObject::connect(stream.get(), &Stream::videoMessage,
                     [&](quint32 ts, const QByteArray&) { videoTimes.push_back(ts); });
    QObject::connect(stream.get(), &Stream::audioMessage,
                     [&](quint32 ts, const QByteArray&) { audioTimes.push_back(ts); });
    stream->client().setHandler(QStringLiteral("onMetaData"), [&](const AmfValues& args) {
        metadata.push_back(args);
        return AmfValue();
    });
    stream->play(QStringLiteral("cam"));

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), ffmpegPublishArguments(f.flv(), nginx.url(QStringLiteral("live/cam"))));
    ASSERT_TRUE(ffmpeg.waitForStarted(10'000));
    const bool received =
        waitFor([&] { return videoTimes.size() >= 30 && audioTimes.size() >= 30 && !metadata.empty(); });
    const double time = stream->time();
    stopProcess(ffmpeg);
    ASSERT_TRUE(received) << "video " << videoTimes.size() << ", audio " << audioTimes.size() << "\n"
                          << QString::fromUtf8(ffmpeg.readAll()).toStdString();

    EXPECT_NE(std::find(codes.begin(), codes.end(), codes::PLAY_START), codes.end());
    const AmfValue& meta = metadata[0].at(0);
    EXPECT_EQ(meta.property(QStringLiteral("width")).toNumber(), 320.0);
    EXPECT_EQ(meta.property(QStringLiteral("videocodecid")).toNumber(), 7.0);
    EXPECT_EQ(meta.property(QStringLiteral("audiocodecid")).toNumber(), 11.0);
    for (std::size_t i = 1; i < videoTimes.size(); ++i)
        EXPECT_GE(videoTimes[i], videoTimes[i - 1]) << i;
    for (std::size_t i = 1; i < audioTimes.size(); ++i)
        EXPECT_GE(audioTimes[i], audioTimes[i - 1]) << i;
    EXPECT_GT(videoTimes.back(), videoTimes.front());
    EXPECT_GT(time, 0.0);
}

TEST(RtmpInterop, FfmpegPublishesIntoOurServerAndFfprobePlays)
{
    Fixture f;
    ASSERT_TRUE(makeTestFlv(f.flv()));
    Server server(*f.rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live/cam").arg(server.port());

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), ffmpegPublishArguments(f.flv(), url));
    ASSERT_TRUE(ffmpeg.waitForStarted(10'000));
    // Also ends when ffmpeg exits, so a failed publish is reported with ffmpeg's output instead of
    // after a full timeout. The assertion below then tells the two outcomes apart by asking
    // whether ffmpeg still runs.
    const bool publishing = waitFor([&] {
        for (ServerConnection* c : server.connections())
            if (c->publishingStream(QStringLiteral("cam")))
                return true;
        return ffmpeg.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(publishing && ffmpeg.state() == QProcess::Running) << QString::fromUtf8(ffmpeg.readAll()).toStdString();

    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), ffprobeArguments(url));
    const bool finished = waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 60'000);
    stopProcess(ffprobe);
    stopProcess(ffmpeg);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(ffprobe.readAllStandardOutput());
    EXPECT_EQ(ffprobe.exitCode(), 0) << QString::fromUtf8(ffprobe.readAllStandardError()).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\"codec_name\": \"h264\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\"codec_name\": \"speex\""))) << out.toStdString();
}
