// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The facility with its other party, in this process on loopback with real
// media: a plain RTMP client with a synthetic camera and microphone stands
// for the visitor, publishes, plays, and exchanges the parties' data
// messages with the other party.

#include "FacilityTestSupport.h"
#include "OtherParty.h"
#include "VisitServer.h"

#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "support/RtmpTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility;
using namespace kivora::facility::test;

namespace {

// Runs the facility and a visitor against each other over loopback RTMP and checks what each side
// sees of the other. The fixture waits until the other party publishes and plays, then connects
// the visitor, which publishes one stream and plays the other. Media flows from the visitor only
// after a test attaches its devices. Tests act through facility commands or data messages and read
// the effect from the visitor's record of what it heard, the picture and sound counters, the other
// party's state and the statistics file. Effects arrive later, so the tests wait for conditions.
const QString PUBLISH_NAME = QStringLiteral("mp4:visitor.f4v");
const QString PLAY_NAME = QStringLiteral("mp4:facility.f4v");

// Hands a pipeline's media to a published stream, shifting the stamp of
// every third picture between key frames 600 ms into the past, so that the
// player that gets it finds it too late to show.
class LateEveryThirdPicture final : public media::MediaSink {
public:
    // Keeps a reference only, so the stream must outlive this sink.
    explicit LateEveryThirdPicture(rtmp::Stream& stream) : _stream(stream) {}
    void sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key) override
    {
        // The count starts again at each key frame, so the pictures after it are 1, 2, 3 and so
        // on, and the 2nd, 5th and 8th are late. A key frame itself keeps its stamp, as the
        // pictures after it depend on it.
        _count = key ? 0 : _count + 1;
        // The stamp is unsigned: without the lower bound, 400 - 600 would wrap to a huge time. A
        // stamp of 1000 becomes 400, while one of 600 stays.
        const bool late = !key && _count % 3 == 2 && timestampMs > 600;
        _stream.sendVideo(late ? timestampMs - 600 : timestampMs, body, key);
    }
    void sendAudioMessage(quint32 timestampMs, const QByteArray& body) override
    {
        // Sound keeps its stamps, so only pictures turn late.
        _stream.sendAudio(timestampMs, body);
    }

private:
    rtmp::Stream& _stream;
    int _count = 0;
};

// Holds both sides of a visit for one test. The members are built in the order they are declared,
// and later ones use earlier ones: the facility needs the runtime and the directory, and the
// devices need the runtime's clock. Destruction runs the other way, so the player and publishers
// go before the devices, the visitor and the facility.
class FacilityWithParty : public ::testing::Test {
protected:
    // Static, because the initializer of a member calls it while the fixture is still being built.
    static FacilityOptions options(const QString& statsFile)
    {
        FacilityOptions o;
        o.statsFile = statsFile;
        // A line every 200 ms keeps the wait for statistics short.
        o.statsIntervalMs = 200;
        return o;
    }

    // A failed ASSERT here ends the set-up and skips the test body, but TearDown still runs and
    // has to cope with members that were never set.
    void SetUp() override
    {
        ASSERT_TRUE(facility.started) << facility.startError.toStdString();
        party = facility.facility->otherParty();
        ASSERT_NE(party, nullptr);
        // The other party's stream must be up before the visitor plays it. Otherwise the visitor
        // would hear a publish notice at the start, and the suspension test expects none before
        // the resumption.
        ASSERT_TRUE(wait([&] { return party->isPublishing() && party->isPlaying(); }));
        // The port is asked of the running server, so nothing here depends on a fixed number.
        visitor = std::make_unique<TestVisitor>(
            rt, QStringLiteral("rtmp://127.0.0.1:%1/visit/4711").arg(facility.facility->server().port()));
        ASSERT_TRUE(visitor->connected);
        // Differs from the other party's 320x240, so a check of a size also tells which direction
        // the picture came from.
        camera.setMode(160, 120, 15);
        camera.setQuality(30'000, 0);
        microphone.setSilenceLevel(0);
        // Publishing opens the stream, but no picture or sound goes out until attachDevices is
        // called.
        ASSERT_TRUE(visitor->publish(PUBLISH_NAME));
        // The callback receives the stream to be played and hooks up the player and the counters.
        // The picture counter follows the player's pipeline, while the sound counter follows
        // messages on the stream itself.
        ASSERT_TRUE(visitor->play(PLAY_NAME, [&](rtmp::Stream& s) {
            player = std::make_unique<media::StreamPlayer>(rt, s, nullptr);
            QObject::connect(&player->pipeline(), &media::PlayPipeline::frameReady, [this] { ++shown; });
            QObject::connect(&s, &rtmp::Stream::audioMessage, [this] { ++audio; });
        }));
    }
    // Without a sink the devices feed a publisher on the visitor's own stream. With one they feed
    // a bare pipeline that writes to the sink, which lets a test alter messages on their way.
    // Either way, SetUp must have succeeded first, since the published stream is dereferenced here
    // or by the caller's sink.
    void attachDevices(media::MediaSink* sink = nullptr)
    {
        if (sink) {
            pipeline = std::make_unique<media::PublishPipeline>(*sink);
            pipeline->attachCamera(&camera);
            pipeline->attachMicrophone(&microphone);
            return;
        }
        publisher = std::make_unique<media::StreamPublisher>(*visitor->published);
        publisher->attachCamera(&camera);
        publisher->attachMicrophone(&microphone);
    }
    // Detaches the devices while publisher, pipeline and devices all still exist.
    void TearDown() override
    {
        // At most one of the two is set when a test attaches its devices once, and neither is
        // after a failed set-up.
        if (publisher) {
            publisher->attachCamera(nullptr);
            publisher->attachMicrophone(nullptr);
        }
        if (pipeline) {
            pipeline->attachCamera(nullptr);
            pipeline->attachMicrophone(nullptr);
        }
    }
    // Waits for a data message from the other party, the n-th of its name.
    const Heard* waitForData(const QString& name, int n = 1)
    {
        // Waits for at least n messages but returns the latest, which is the n-th only if no more
        // have come. To catch a new message, a caller takes the count first and asks for one more.
        // Null means the wait ran out.
        if (!wait([&] { return visitor->count(QStringLiteral("data"), name) >= n; }))
            return nullptr;
        return visitor->last(QStringLiteral("data"), name);
    }
    int shownNow() const { return shown; }

    kivora::testing::TestRuntime rtHolder;
    // A shorthand for the holder's runtime, so it has to come after the holder.
    runtime::Runtime& rt = *rtHolder.runtime;
    QTemporaryDir dir;
    // The path of the statistics file is taken from the directory above, which must therefore
    // exist first.
    InProcessFacility facility{rt, rt.clock(), options(dir.filePath(QStringLiteral("stats.jsonl")))};
    // Belongs to the facility; this is only a view of it.
    OtherParty* party = nullptr;
    std::unique_ptr<TestVisitor> visitor;
    // Camera, microphone and facility share one clock.
    media::SyntheticCamera camera{
        QStringLiteral("visitor camera"), true, media::PermissionBehaviour::Granted, {}, rt.clock()};
    media::SyntheticMicrophone microphone{QStringLiteral("visitor microphone"), media::PermissionBehaviour::Granted,
                                          media::SyntheticSound::Kind::Speech, rt.clock()};
    // Set by attachDevices without a sink; the pipeline below is set by attachDevices with one.
    std::unique_ptr<media::StreamPublisher> publisher;
    std::unique_ptr<media::PublishPipeline> pipeline;
    std::unique_ptr<media::StreamPlayer> player;
    // Pictures the player made ready. Tests compare it with an earlier reading, or set it to zero
    // for a new stream.
    int shown = 0;
    int audio = 0;
};

} // namespace

TEST_F(FacilityWithParty, PicturesFlowBothWaysAtTheirSizesAndTheStatisticsFollow)
{
    attachDevices();
    // 320x240 is the other party's size, seen in pictures the visitor decoded.
    ASSERT_TRUE(
        wait([&] { return player->pipeline().videoWidth() == 320 && player->pipeline().videoHeight() == 240; }));
    // The opposite direction: the other party has decoded the visitor's own 160x120 pictures.
    ASSERT_TRUE(wait([&] { return party->visitorDecodedSize() == QSize(160, 120); }));
    EXPECT_TRUE(facility.outText.contains(QLatin1String("other party publishing mp4:facility.f4v\n")));
    EXPECT_TRUE(facility.outText.contains(QLatin1String("other party playing mp4:visitor.f4v\n")));

    // The visitor that begins to play hears the other party's size, and once
    // its media flows the other party asks for its video mute.
    const Heard* size = waitForData(QStringLiteral("onResolutionChanged"));
    ASSERT_NE(size, nullptr);
    // Stops here if the count is wrong, because the lines below index the arguments.
    ASSERT_EQ(size->arguments.size(), 2u);
    EXPECT_EQ(size->arguments[0].toNumber(), 320);
    EXPECT_EQ(size->arguments[1].toNumber(), 240);
    ASSERT_NE(waitForData(QStringLiteral("onRequestVideoMuted")), nullptr);

    // The statistics lines: the visitor's stamped pictures give latencies.
    std::optional<QJsonObject> withLatency;
    QStringList events;
    // The facility writes to the file while the test reads it, so each try opens it again and
    // reads it from the start.
    ASSERT_TRUE(wait([&] {
        QFile f(dir.filePath(QStringLiteral("stats.jsonl")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // Each try sees the old lines again; without this the events would pile up as duplicates.
        events.clear();
        // The empty piece after the last newline, or a line only half written, parses to an empty
        // object and matches neither check below.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Joins the event's name with its "what" and "code"; a missing one adds nothing. This
            // gives "visitor publishing" from the one and "status NetStream.Play.PublishNotify"
            // from the other.
            if (o.value(QStringLiteral("type")) == QLatin1String("event"))
                events << o.value(QStringLiteral("event")).toString() + QLatin1Char(' ') +
                              o.value(QStringLiteral("what")).toString() + o.value(QStringLiteral("code")).toString();
            // Lines written before media flows have no latencies or no incoming bytes, so they are
            // passed over. The last line that has both is kept.
            if (!o.value(QStringLiteral("latencyMs")).toArray().isEmpty() &&
                o.value(QStringLiteral("bytesInPerSecond")).toDouble() > 0)
                withLatency = o;
        }
        return withLatency.has_value();
    }));
    // What happened, as event lines among them.
    EXPECT_TRUE(events.contains(QStringLiteral("visitor publishing"))) << events.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("status NetStream.Play.PublishNotify")));
    const QJsonObject& o = *withLatency;
    EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("stats"));
    // Milliseconds since the epoch are above this. A value in seconds would be a thousand times
    // smaller and fail.
    EXPECT_GT(o.value(QStringLiteral("wallMs")).toDouble(), 1.6e12);
    for (const QJsonValue& ms : o.value(QStringLiteral("latencyMs")).toArray()) {
        // Both sides run on one machine, so a picture can't be shown before the time in its stamp.
        EXPECT_GE(ms.toDouble(), 0);
        EXPECT_LT(ms.toDouble(), 10'000);
    }
    EXPECT_GT(o.value(QStringLiteral("bytesOutPerSecond")).toDouble(), 0);
    EXPECT_EQ(o.value(QStringLiteral("visitorWidth")).toInt(), 160);
    // The other party's own camera at its normal setting, not the visitor's, which was set to
    // 30'000.
    EXPECT_EQ(o.value(QStringLiteral("cameraBandwidth")).toInt(), 40'000);
    EXPECT_TRUE(o.value(QStringLiteral("publishing")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("stalled")).toBool());
    EXPECT_GT(o.value(QStringLiteral("framesShown")).toDouble(), 0);
    EXPECT_GT(o.value(QStringLiteral("framesSent")).toDouble(), 0);
    // The link lab's keys for a publisher and a player, and the facility's own.
    for (const char* key : {"cameraQuality",
                            "publishVideoBytesPerSecond",
                            "publishVideoLoss",
                            "publishLiveDelay",
                            "srttMs",
                            "sendQueueDrops",
                            "encoderDrops",
                            "keyFramesSent",
                            "videoBytesSent",
                            "audioBytesSent",
                            "codingErrors",
                            "playVideoBytesPerSecond",
                            "playFps",
                            "playVideoLoss",
                            "playLiveDelay",
                            "playTime",
                            "framesDecoded",
                            "framesLost",
                            "videoBytesReceived",
                            "audioBytesReceived",
                            "stallMs",
                            "stalls",
                            "remoteAverageLoss",
                            "visitorHeight",
                            "adapterDecisions",
                            "testerRunning",
                            "playing"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
}

TEST_F(FacilityWithParty, TheVisitorsMessagesAreAnsweredAndFollowed)
{
    attachDevices();
    QStringList ignored;
    // Collects the names of messages the other party passed over; they are counted at the end of
    // the test.
    QObject::connect(party, &OtherParty::messageIgnored, [&](const QString& name, const QString&) { ignored << name; });
    std::vector<double> reported;
    QObject::connect(party, &OtherParty::visitorLossReported, [&](double loss, int) { reported.push_back(loss); });

    // Data messages travel on the stream the visitor publishes, which is the one the other party
    // plays.
    rtmp::Stream& out = *visitor->published;
    out.send(QStringLiteral("onResolutionChanged"), {rtmp::AmfValue::number(160), rtmp::AmfValue::number(120)});
    out.send(QStringLiteral("onVideoMuted"), {rtmp::AmfValue::boolean(true)});
    ASSERT_TRUE(
        wait([&] { return party->visitorResolution() == QSize(160, 120) && party->visitorVideoMuted() == true; }));

    // Asked, it says whether its video goes out.
    out.send(QStringLiteral("onRequestVideoMuted"));
    const Heard* answer = waitForData(QStringLiteral("onVideoMuted"));
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->arguments.size(), 1u);
    EXPECT_FALSE(answer->arguments[0].toBoolean());
    // The base for the numbered waits below. In order, they expect the notice of "mute on", an
    // answer, the notice of "mute off", an answer, and the notice of "video on". One extra notice
    // in between would shift all that follow.
    const int answersBefore = visitor->count(QStringLiteral("data"), QStringLiteral("onVideoMuted"));

    // The command tells the visitor by itself, without a request.
    ASSERT_TRUE(facility.run(QStringLiteral("mute on")).ok());
    answer = waitForData(QStringLiteral("onVideoMuted"), answersBefore + 1);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->arguments[0].toBoolean());
    out.send(QStringLiteral("onRequestVideoMuted"));
    answer = waitForData(QStringLiteral("onVideoMuted"), answersBefore + 2);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->arguments[0].toBoolean()) << "no camera goes out";
    ASSERT_TRUE(facility.run(QStringLiteral("mute off")).ok());
    answer = waitForData(QStringLiteral("onVideoMuted"), answersBefore + 3);
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->arguments[0].toBoolean());

    // Asked while its video is off, it says so, and says when it is back.
    ASSERT_TRUE(facility.run(QStringLiteral("video off")).ok());
    out.send(QStringLiteral("onRequestVideoMuted"));
    answer = waitForData(QStringLiteral("onVideoMuted"), answersBefore + 4);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->arguments[0].toBoolean());
    // The visitor has been told that the video is off, so its return must be announced unasked.
    ASSERT_TRUE(facility.run(QStringLiteral("video on")).ok());
    answer = waitForData(QStringLiteral("onVideoMuted"), answersBefore + 5);
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->arguments[0].toBoolean()) << "the visitor would hide the picture for good";

    // A new size is announced and arrives in the pictures.
    const int sizesBefore = visitor->count(QStringLiteral("data"), QStringLiteral("onResolutionChanged"));
    ASSERT_TRUE(facility.run(QStringLiteral("resolution 240x180")).ok());
    const Heard* size = waitForData(QStringLiteral("onResolutionChanged"), sizesBefore + 1);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->arguments[0].toNumber(), 240);
    EXPECT_EQ(size->arguments[1].toNumber(), 180);
    // The announcement alone isn't enough; pictures of the new size must also have been decoded.
    ASSERT_TRUE(
        wait([&] { return player->pipeline().videoWidth() == 240 && player->pipeline().videoHeight() == 180; }));

    // A loss report about its stream goes to its adapter (which lowers the
    // camera on its own rules, see PartyBitrateControlTest); one that names
    // another stream, even in another case, does not.
    out.send(QStringLiteral("onAdaptiveQualityChange"),
             {rtmp::AmfValue::string(QStringLiteral("MP4:facility.f4v")), rtmp::AmfValue::number(0.5)});
    // Sent after the wrongly named report on the same stream. Once this one has been heard, the
    // other has been dealt with, so a list of exactly one loss shows that it was refused.
    out.send(QStringLiteral("onAdaptiveQualityChange"),
             {rtmp::AmfValue::string(PLAY_NAME), rtmp::AmfValue::number(0.5)});
    ASSERT_TRUE(wait([&] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<double>{0.5});
    // Read after the valid report, which may itself have lowered the camera.
    const int bandwidth = party->camera().bandwidth();

    // Messages with the wrong arguments are passed over.
    out.send(QStringLiteral("onResolutionChanged"),
             {rtmp::AmfValue::string(QStringLiteral("wide")), rtmp::AmfValue::number(1)});
    // A width of zero and a height far too large.
    out.send(QStringLiteral("onResolutionChanged"), {rtmp::AmfValue::number(0), rtmp::AmfValue::number(100000)});
    out.send(QStringLiteral("onVideoMuted"), {rtmp::AmfValue::number(1)});
    // A loss is a share between 0 and 1, so 2 is out of range.
    out.send(QStringLiteral("onAdaptiveQualityChange"), {rtmp::AmfValue::string(PLAY_NAME), rtmp::AmfValue::number(2)});
    out.send(QStringLiteral("onAdaptiveQualityChange"), {});
    // The five messages above and the earlier report that named "MP4:facility.f4v". Three of the
    // six are quality reports: the wrong name, the loss of 2 and the empty one.
    ASSERT_TRUE(wait([&] { return ignored.size() == 6; })) << ignored.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(ignored.count(QStringLiteral("onAdaptiveQualityChange")), 3);
    EXPECT_EQ(party->visitorResolution(), QSize(160, 120));
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(party->camera().bandwidth(), bandwidth);
}

TEST_F(FacilityWithParty, SuspensionEndsTheOtherPartysStreamAndResumptionBringsItBack)
{
    attachDevices();
    // Makes sure the stream really runs before it is suspended.
    ASSERT_TRUE(wait([&] { return shown > 0; }));
    ASSERT_TRUE(facility.run(QStringLiteral("suspend")).ok());
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("play"), rtmp::codes::PLAY_UNPUBLISH_NOTIFY); }));
    // Read without a wait, so the call with the reason has to reach the visitor before the
    // unpublish status does.
    const Heard* notice = visitor->last(QStringLiteral("call"), QStringLiteral("onTolmakPublishStreamStatus"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->arguments[0].property(QStringLiteral("description")).toString(), QStringLiteral("SUSPEND"));
    // No publish notice so far, so the one awaited below can only come from the resumption.
    EXPECT_FALSE(visitor->has(QStringLiteral("play"), rtmp::codes::PLAY_PUBLISH_NOTIFY));

    ASSERT_TRUE(facility.run(QStringLiteral("resume")).ok());
    ASSERT_TRUE(wait([&] { return visitor->has(QStringLiteral("play"), rtmp::codes::PLAY_PUBLISH_NOTIFY); }));
    const int before = shown;
    // Six more pictures show that the same play goes on, without the visitor playing again.
    ASSERT_TRUE(wait([&] { return shown > before + 5; }));
    EXPECT_EQ(visitor->count(QStringLiteral("play"), rtmp::codes::PLAY_PUBLISH_NOTIFY), 1);
}

TEST_F(FacilityWithParty, ASwitchOfThePlayedStreamComesOnceTheNewStreamRuns)
{
    attachDevices();
    // Stays empty until the call arrives, which tells "not called yet" from "called too early".
    std::optional<bool> partyReadyAtTheCall;
    // The other party's state is read inside the handler, because a look after the wait would not
    // show which came first. The handler also adds the call to the visitor's record, where the
    // check below finds it.
    visitor->connection->client().setHandler(QStringLiteral("onTolmakSetPlayStream"), [&](const rtmp::AmfValues& args) {
        partyReadyAtTheCall = party->isPublishing() && party->publishName() == QStringLiteral("mp4:guest.f4v");
        visitor->heard.push_back({QStringLiteral("call"), QStringLiteral("onTolmakSetPlayStream"), {}, args});
        return rtmp::AmfValue::null();
    });
    ASSERT_TRUE(facility.run(QStringLiteral("play-stream guest")).ok());
    ASSERT_TRUE(wait([&] { return partyReadyAtTheCall.has_value(); }));
    EXPECT_TRUE(*partyReadyAtTheCall);
    // The call carries the bare name "guest", while the stream itself is called "mp4:guest.f4v".
    EXPECT_EQ(visitor->last(QStringLiteral("call"), QStringLiteral("onTolmakSetPlayStream"))->arguments[0].toString(),
              QStringLiteral("guest"));

    // The visitor plays the new name and sees the other party there.
    shown = 0;
    // The old player was built on the stream of the earlier play, so it goes before a new play
    // starts.
    player.reset();
    ASSERT_TRUE(visitor->play(QStringLiteral("mp4:guest.f4v"), [&](rtmp::Stream& s) {
        player = std::make_unique<media::StreamPlayer>(rt, s, nullptr);
        QObject::connect(&player->pipeline(), &media::PlayPipeline::frameReady, [this] { ++shown; });
    }));
    ASSERT_TRUE(wait([&] { return shown > 3; }));
}

TEST_F(FacilityWithParty, TheOtherPartysVideoStopsAndLowersOnCommand)
{
    attachDevices();
    ASSERT_TRUE(wait([&] { return shown > 0; }));
    ASSERT_TRUE(facility.run(QStringLiteral("video off")).ok());
    // No video for a whole second, while its sound goes on.
    ASSERT_TRUE(wait([&] { return visitor->played->videoBytesPerSecond() == 0; }));
    const int audioBefore = audio;
    const int shownBefore = shown;
    // More than twenty further sound messages mark out a stretch of time in which no picture may
    // appear.
    ASSERT_TRUE(wait([&] { return audio > audioBefore + 20; }));
    EXPECT_EQ(shown, shownBefore);
    EXPECT_FALSE(visitor->has(QStringLiteral("data"), QStringLiteral("onVideoMuted"))) << "it says nothing";

    // A number turns the video back on and sets the camera's bandwidth in one step.
    ASSERT_TRUE(facility.run(QStringLiteral("video 8000")).ok());
    EXPECT_EQ(party->camera().bandwidth(), 8000);
    ASSERT_TRUE(wait([&] { return shown > shownBefore + 5; }));
    ASSERT_TRUE(facility.run(QStringLiteral("video on")).ok());
    // A plain "on" brings back the normal bandwidth instead of keeping the 8000.
    EXPECT_EQ(party->camera().bandwidth(), 40'000);
}

TEST_F(FacilityWithParty, TheServerDropsLimitsAndDelaysTheOtherPartysVideo)
{
    attachDevices();
    // Counts bytes as they reach the visitor, before any decoding, so it measures what the server
    // let through.
    qint64 videoBytes = 0;
    QObject::connect(visitor->played.get(), &rtmp::Stream::videoMessage,
                     [&](quint32, const QByteArray& payload) { videoBytes += payload.size(); });
    ASSERT_TRUE(wait([&] { return shown > 0; }));

    // Here the server holds back the pictures, whereas "video off" stops them at the other party.
    ASSERT_TRUE(facility.run(QStringLiteral("relay off")).ok());
    ASSERT_TRUE(wait([&] { return visitor->played->videoBytesPerSecond() == 0; }));
    const int audioBefore = audio;
    ASSERT_TRUE(wait([&] { return audio > audioBefore + 20; })) << "its sound still goes";
    ASSERT_TRUE(facility.run(QStringLiteral("relay on")).ok());
    const int shownBefore = shown;
    ASSERT_TRUE(wait([&] { return shown > shownBefore + 5; }));

    // The other party sends 40000 bytes a second; 8000 get through, in whole
    // groups of pictures, with half a second saved up and a picture on credit.
    ASSERT_TRUE(facility.run(QStringLiteral("relay 8000")).ok());
    // The rate covers the last second, so this lets the full-rate traffic pass out of it before
    // the measurement begins.
    ASSERT_TRUE(wait([&] { return visitor->played->videoBytesPerSecond() < 20'000; }));
    const qint64 bytesBefore = videoBytes;
    QElapsedTimer window;
    window.start();
    // Waiting on the timer keeps events running, so messages go on arriving during the three
    // seconds.
    ASSERT_TRUE(wait([&] { return window.elapsed() >= 3000; }));
    const double seconds = double(window.elapsed()) / 1000;
    // For exactly 3 s the limit is 24000 + 4096 + 20000 = 48096 bytes, against about 120000
    // without the relay's limit. The time really elapsed is used, since the wait may overrun.
    EXPECT_LT(double(videoBytes - bytesBefore), seconds * 8000 + 4096 + 20'000);
    EXPECT_GT(videoBytes, bytesBefore) << "some pictures get through";

    // Held 600 ms, the pictures arrive that much behind their stamps.
    ASSERT_TRUE(facility.run(QStringLiteral("relay on")).ok());
    // Set only after the rate limit is lifted, so that the delay is measured alone.
    ASSERT_TRUE(facility.run(QStringLiteral("relay-delay 600")).ok());
    // The delay is in seconds; 0.5 sits a little below the 600 ms asked for.
    ASSERT_TRUE(wait([&] { return visitor->played->liveDelay() >= 0.5; })) << visitor->played->liveDelay();
    ASSERT_TRUE(facility.run(QStringLiteral("relay-delay 0")).ok());
}

TEST_F(FacilityWithParty, LossOnWhatTheOtherPartyPlaysIsReportedToTheVisitor)
{
    // Made before the devices are attached, because the pipeline writes through it.
    LateEveryThirdPicture late(*visitor->published);
    attachDevices(&late);
    // No command is given: the late pictures alone must lead the other party to report.
    const Heard* report = waitForData(QStringLiteral("onAdaptiveQualityChange"));
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->arguments.size(), 2u);
    EXPECT_EQ(report->arguments[0].toString(), PUBLISH_NAME) << "the name it plays, the visitor's";
    // A report is due only above the threshold, and as a share it can't exceed 1.
    EXPECT_GT(report->arguments[1].toNumber(), LossReporter::LOSS_THRESHOLD);
    EXPECT_LE(report->arguments[1].toNumber(), 1);
}
