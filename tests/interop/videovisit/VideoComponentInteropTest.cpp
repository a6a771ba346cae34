// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component against nginx with the RTMP module, which relays
// media but no custom data messages: it connects, publishes its synthetic
// camera and microphone under the mapped name, which ffprobe reads, and plays
// and shows a stream that ffmpeg publishes.

#include "interop/rtmp/InteropPeers.h"

#include "log/LogFacade.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/VideoItem.h"
#include "platform/rtmp/Stream.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "support/RecordingTarget.h"
#include "util/Device.h"
#include "util/VisitParameters.h"
#include "videovisit/VideoComponent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::testing;

namespace {

// Runs the media component end to end: a fixture starts nginx, builds the component on simulated
// devices and records its log lines, and each test drives one direction of a visit. One test
// publishes and lets ffprobe read the stream back; the other lets ffmpeg publish and checks the
// picture the component shows. Both go from startup through waits on logged statuses to shutdown,
// and end by checking that no internal error was signalled. The application class is a stub that
// answers only the descriptor, by reference, so the runtime it comes from must outlive it.
class Application final : public videovisit::VisitApplication {
public:
    explicit Application(const runtime::AppInfo& info) : _info(info) {}
    void logViewEnter() override {}
    void setFunctionLogging(log::LogThreshold, LogFunction) override {}
    const runtime::AppInfo& applicationDescriptor() const override { return _info; }

private:
    const runtime::AppInfo& _info;
};

// A visit that only publishes or only plays: nginx-rtmp answers every
// createStream of a connection with the same stream id and keeps one live
// stream per connection, so one connection cannot do both with it.
util::VisitParameters visit(const QString& url, const std::optional<QString>& publish,
                            const std::optional<QString>& play)
{
    services::CurrentVisitationInfo info;
    info.setServerMrl(url);
    info.setPublishName(publish);
    info.setPlayName(play);
    services::AudioVideoSettings av;
    av.setMicrophoneVolumeSet(80);
    av.setMicrophoneAudioQualitySet(6);
    av.setSpeakerVolumeSet(100);
    av.setCameraMaxFpsSet(15);
    av.setCameraVideoQualitySet(85);
    // The publishing test depends on this value: resolution 3 is what makes ffprobe report
    // 352x288.
    av.setCameraResolutionSet(3); // CIF
    return util::VisitParameters(info, av);
}

// ffmpeg publishing a test picture of 320x240 with Speex sound, in real time, until stopped.
void publishWithFfmpeg(QProcess& ffmpeg, const QString& url)
{
    // Both output channels are merged so that the single readAll() in a failed assertion shows
    // ffmpeg's error text too.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // A key frame every 15 frames at 15 frames a second means that a player joining mid-stream
    // waits about one second for a picture it can decode. The -t limit ends the stream after 120
    // seconds, so the waits of a test must fit within that.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"),
                                            QStringLiteral("-loglevel"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-re"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=320x240:rate=15"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:sample_rate=16000"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-tune"),
                                            QStringLiteral("zerolatency"),
                                            QStringLiteral("-g"),
                                            QStringLiteral("15"),
                                            QStringLiteral("-c:a"),
                                            QStringLiteral("libspeex"),
                                            QStringLiteral("-ar"),
                                            QStringLiteral("16000"),
                                            QStringLiteral("-t"),
                                            QStringLiteral("120"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("flv"),
                                            url});
}

} // namespace

// The component on synthetic devices, logging to lines, its display in a 640x480 area.
class VideoComponentInterop : public ::testing::Test {
protected:
    // The target is installed before the component is built, so lines logged during its
    // construction are recorded as well. The area gets its size before it is handed over, because
    // the shown picture is fitted into it.
    VideoComponentInterop()
    {
        facade.setTarget(&lines);
        area.setSize(QSizeF(640, 480));
        component = std::make_unique<videovisit::VideoComponent>(*rt.runtime, facade, application, devices,
                                                                 util::Device(QStringLiteral("LNX 6.4.2")));
        component->setDisplayArea(&area);
        QObject::connect(component.get(), &videovisit::VisitMedia::internalErrorEvent, [this] { ++errors; });
    }
    // The component goes first, while the facade, the display area and the error counter it may
    // still reach are alive. Only then is the facade detached from the recorder, which is
    // destroyed before the facade because it is declared after it.
    ~VideoComponentInterop() override
    {
        component.reset();
        facade.setTarget(nullptr);
    }
    // Starting nginx belongs here and not in the constructor: a fatal assertion cannot be used in
    // a constructor, and one that fails in SetUp keeps the test body from running without a
    // server.
    void SetUp() override { ASSERT_TRUE(nginx.start()) << nginx.log().toStdString(); }
    // Matches a whole line, not a part of one; a test that knows only part of a line filters the
    // list instead.
    bool logged(const QString& line) const { return lines.lines.contains(line); }
    QString log() const { return lines.lines.join(QLatin1Char('\n')) + nginx.log(); }

    // Declared first because the facade, the application and the device catalogue below are all
    // initialised from this runtime, and members are destroyed in reverse order.
    TestRuntime rt;
    NginxRtmp nginx;
    log::LogFacade facade{rt.runtime->clock()};
    test::RecordingTarget lines;
    Application application{rt.runtime->appInfo()};
    const media::DeviceCatalog devices{*rt.runtime, media::DeviceSettings::parse(QStringLiteral("on")).value()};
    QQuickItem area;
    std::unique_ptr<videovisit::VideoComponent> component;
    int errors = 0;
};

TEST_F(VideoComponentInterop, PublishesUnderTheMappedNameAndFfprobeReadsIt)
{
    component->startup(visit(nginx.url(QStringLiteral("live")), QStringLiteral("visitor"), std::nullopt));
    ASSERT_TRUE(waitFor([&] {
        return !lines.lines.filter(QStringLiteral("Stream: NetStream.Publish.Start")).isEmpty();
    })) << log().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Connection: NetConnection.Connect.Success: Connection succeeded.")));
    EXPECT_EQ(component->publishStreamName(), QStringLiteral("mp4:visitor.f4v"));
    // The publish status alone does not prove that media flows. Waiting for a video byte rate
    // above zero gives ffprobe something to read when it connects.
    ASSERT_TRUE(waitFor([&] { return component->publishStream()->videoBytesPerSecond() > 0; }));

    QProcess ffprobe;
    // The -rw_timeout value is in microseconds, so ffprobe gives up on a silent connection after
    // 30 seconds, well inside the 60 seconds allowed below. The address uses the mapped name,
    // since that is the name the server knows.
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"),
                   QStringLiteral("30000000"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,sample_rate"), QStringLiteral("-of"),
                   QStringLiteral("json"), nginx.url(QStringLiteral("live/mp4:visitor.f4v"))});
    ASSERT_TRUE(ffprobe.waitForStarted(10'000));
    // The process state is polled with waitFor because waitForFinished would block this thread's
    // event loop while the component still has to publish.
    const bool probed = waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 60'000);
    // Stopped before the assertion, so a probe that hangs does not outlive a failed test.
    stopProcess(ffprobe);
    ASSERT_TRUE(probed);
    ASSERT_EQ(ffprobe.exitCode(), 0) << QString::fromUtf8(ffprobe.readAllStandardError()).toStdString();
    const QByteArray out = ffprobe.readAllStandardOutput();
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray();
    // One picture and one sound stream are expected. The loop below treats whatever is not video
    // as the sound, and the codec name then confirms it.
    ASSERT_EQ(streams.size(), 2) << out.toStdString();
    for (const auto& value : streams) {
        const QJsonObject s = value.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            EXPECT_EQ(s.value(QStringLiteral("width")).toInt(), 352);
            EXPECT_EQ(s.value(QStringLiteral("height")).toInt(), 288);
        } else {
            // In ffprobe's JSON the sample rate is a string, whereas width and height are numbers,
            // hence the different conversions.
            EXPECT_EQ(s.value(QStringLiteral("codec_name")).toString(), QStringLiteral("speex"));
            EXPECT_EQ(s.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
        }
    }
    // Shut down before the count is checked, so errors signalled while closing are counted too.
    component->shutdown();
    EXPECT_EQ(errors, 0);
}

TEST_F(VideoComponentInterop, PlaysAndShowsWhatFfmpegPublishesUnderTheMappedName)
{
    QProcess ffmpeg;
    // ffmpeg publishes under the full name while the component is given only "other", so the
    // stream is found only if the component maps the name the same way.
    publishWithFfmpeg(ffmpeg, nginx.url(QStringLiteral("live/mp4:other.f4v")));
    ASSERT_TRUE(ffmpeg.waitForStarted(10'000));
    component->startup(visit(nginx.url(QStringLiteral("live")), std::nullopt, QStringLiteral("other")));
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("Stream: NetStream.Play.Start: Start live")); }))
        << log().toStdString();
    EXPECT_EQ(component->remoteStreamName(), QStringLiteral("mp4:other.f4v"));
    // There may be no display item yet, so a null pointer counts as not shown. The sizes compared
    // are those of the video, not of the item on screen.
    const auto shown = [&](int width, int height) {
        const media::VideoItem* display = component->remoteVideo();
        return display && display->videoWidth() == width && display->videoHeight() == height;
    };
    ASSERT_TRUE(waitFor([&] { return shown(320, 240); }))
        << log().toStdString() << QString::fromUtf8(ffmpeg.readAll()).toStdString();
    // Fitted into the area at the next size poll: 4:3 fills 640x480.
    ASSERT_TRUE(waitFor([&] { return component->remoteVideo()->width() == 640; }));
    // Doubling 320x240 gives exactly 640x480, so no border is left on any side and the item sits
    // at the origin.
    EXPECT_EQ(component->remoteVideo()->height(), 480);
    EXPECT_EQ(component->remoteVideo()->position(), QPointF(0, 0));
    EXPECT_GT(component->remoteVideo()->framesPresented(), 0u);
    stopProcess(ffmpeg);
    component->shutdown();
    EXPECT_EQ(errors, 0);
}
