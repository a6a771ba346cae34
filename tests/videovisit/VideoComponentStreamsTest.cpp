// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's streams on real RTMP through our server role: the
// stream status table with the play-stop guard, replaying an unpublished
// party, visit commands, the video-mute request, the messages both ways, the
// remote display with its size polls, decoded pictures, and iOS names.

#include "ComponentFixture.h"

#include "platform/media/Camera.h"
#include "platform/media/VideoItem.h"
#include "videovisit/QualityMonitor.h"

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// The whole lists are compared, so an argument too many, one too few or a changed order fails as
// well as a wrong value.
bool sameArguments(const rtmp::AmfValues& got, const rtmp::AmfValues& wanted) { return got == wanted; }

// Arguments of the resolution message in either direction: width first, then height.
rtmp::AmfValues size(int w, int h) { return {rtmp::AmfValue::number(w), rtmp::AmfValue::number(h)}; }

// Argument of the video mute message in either direction: true means that the sender's video is
// muted.
rtmp::AmfValues flag(bool on) { return {rtmp::AmfValue::boolean(on)}; }

} // namespace

TEST_F(ComponentTest, APlayStopWithin1000MsOfThePlayStartIsIgnoredAndFrom1000MsOnItStopsThePlayedStream)
{
    startOtherParty();
    // The limit is tried from both sides: at 999 ms the stop still counts as too early, at 1000 ms
    // it takes effect.
    for (const auto& [ms, ignored] : {std::pair{999, true}, std::pair{1000, false}}) {
        SCOPED_TRACE(ms);
        // Each round needs a play start of its own, because the guard measures from there. Without
        // the restart the second round would begin 999 ms late.
        component->shutdown();
        startVisit();
        logs.clear();
        rtmp::Stream* played = component->remoteStream();
        rt.advance(ms);
        ASSERT_TRUE(sendStreamStatus(true, rtmp::codes::PLAY_STOP, QStringLiteral("Stopped playing.")));
        if (ignored) {
            EXPECT_TRUE(logged(QStringLiteral("NetStream.Play.Stop ignored")));
            EXPECT_EQ(component->remoteStream(), played);
            EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
            EXPECT_NE(component->remoteVideo(), nullptr);
            continue;
        }
        EXPECT_FALSE(logged(QStringLiteral("NetStream.Play.Stop ignored")));
        EXPECT_EQ(component->remoteStream(), nullptr);
        EXPECT_EQ(component->remoteStreamName(), std::nullopt);
        EXPECT_EQ(component->remoteVideo(), nullptr);
        EXPECT_TRUE(logged(QStringLiteral("stopMonitoringQuality")));
        // The stop ends the played side alone. Stream, name and display are gone, the published
        // stream stays, and the server sees the player leave a little later, hence the wait.
        EXPECT_NE(component->publishStream(), nullptr);
        EXPECT_TRUE(wait([&] { return !visitor()->playingStream(MAPPED_PLAY_NAME); }));
    }
    EXPECT_TRUE(events->visitEvents().isEmpty());
}

TEST_F(ComponentTest, AnUnpublishedOtherPartyIsPlayedAgainAtOnceAndItsReturnResumesTheVisit)
{
    startOtherParty();
    startVisit();
    rtmp::Stream* played = component->remoteStream();
    // Closing the other party's published stream makes the server send the unpublish status to our
    // player.
    other->party.published->close();
    // The old stream may be dropped before its successor exists, so the wait asks for a pointer
    // that is both different and not null.
    ASSERT_TRUE(wait([&] { return component->remoteStream() != played && component->remoteStream() != nullptr; }));
    EXPECT_TRUE(logged(QStringLiteral("Stream: NetStream.Play.UnpublishNotify: mp4:other_42.f4v is now unpublished.")));
    EXPECT_TRUE(logged(QStringLiteral("stopMonitoringQuality")));
    EXPECT_EQ(component->remoteStreamName(), MAPPED_PLAY_NAME);
    EXPECT_TRUE(events->visitEvents().isEmpty());

    // The other party comes back under the same name, once the server has the new player.
    ASSERT_TRUE(waitStreamsStarted());
    // The new player has to be known to the server before the other party publishes again, since
    // the return is announced to those playing the name at that time.
    ASSERT_TRUE(wait([&] { return visitor()->playingStream(MAPPED_PLAY_NAME).has_value(); }));
    // The closed stream is not reused: the other party publishes on a new stream of the same
    // connection.
    other->party.published = other->party.connection->createStream();
    other->party.published->publish(MAPPED_PLAY_NAME);
    ASSERT_TRUE(wait([&] { return events->count(VisitResumedEvent::name) == 1; }));
    EXPECT_EQ(events->visitEvents(), QStringList{VisitResumedEvent::name});
}

// A status on one of the component's streams that stops a stream, from the server.
struct StopCase {
    const char* code;
    bool onPlayed; // sent on the played stream, else on the published one
    bool playedRemains; // the played stream and its name are still there afterwards
    bool publishRemains; // the published stream is still there afterwards
    const char* event; // null: none
};

// Joins the component fixture with a StopCase parameter, so that each row below runs as a test of
// its own with a fresh component.
class StoppingStatuses : public ComponentTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppingStatuses, DropWhatTheyNameAndRaiseOnlyTheirEvent)
{
    const StopCase& c = GetParam();
    startOtherParty();
    startVisit();
    rtmp::Stream* played = component->remoteStream();
    rtmp::Stream* published = component->publishStream();
    logs.clear();
    // The stream that carries the status is chosen by onPlayed, independently of the stream the
    // code is about.
    ASSERT_TRUE(sendStreamStatus(c.onPlayed, QString::fromLatin1(c.code), QStringLiteral("by the server")));
    EXPECT_EQ(component->remoteStream() == played, c.playedRemains);
    // The name has to go together with the stream. A name left behind would make the component
    // look as if it were still playing.
    EXPECT_EQ(component->remoteStreamName().has_value(), c.playedRemains);
    EXPECT_EQ(component->publishStream() == published, c.publishRemains);
    // This adds to the line above: where the stream is dropped it has to be null, so a silent
    // republish, which would also change the pointer, fails here.
    EXPECT_EQ(component->publishStream() != nullptr, c.publishRemains);
    // Quality monitoring stops with the played stream, and only then.
    EXPECT_EQ(logged(QStringLiteral("stopMonitoringQuality")), !c.playedRemains);
    const QStringList expected = c.event ? QStringList{QString::fromLatin1(c.event)} : QStringList{};
    EXPECT_EQ(events->visitEvents(), expected);
    // The connection goes on, and the server sees what was dropped go.
    EXPECT_TRUE(component->connection()->isConnected());
    // The server learns of the closed streams over the connection, so its view is polled until
    // both sides agree with the case.
    EXPECT_TRUE(wait([&] {
        return visitor()->playingStream(MAPPED_PLAY_NAME).has_value() == c.playedRemains &&
               visitor()->publishingStream(MAPPED_PUBLISH_NAME).has_value() == c.publishRemains;
    }));
}

INSTANTIATE_TEST_SUITE_P(Codes, StoppingStatuses,
                         ::testing::Values(StopCase{"Tolmak.Play.StoppedByServer", true, false, true, nullptr},
                                           StopCase{"NetStream.Play.Failed", true, false, true, "internalErrorEvent"},
                                           StopCase{"NetStream.Publish.BadName", false, true, false,
                                                    "internalErrorEvent"},
                                           StopCase{"Tolmak.Publish.StoppedByServer", false, true, false, nullptr},
                                           // Whichever stream reports it, the code names the stream it stops.
                                           StopCase{"Tolmak.Play.StoppedByServer", false, false, true, nullptr},
                                           StopCase{"Tolmak.Publish.StoppedByServer", true, true, false, nullptr}));

TEST_F(ComponentTest, VisitCommandsInThePublishNotifyStatusBecomeTheirEvents)
{
    startOtherParty();
    startVisit();
    struct Case {
        const char* description;
        const char* event; // null: none
        const char* message;
        qint32 seconds;
        bool onPlayed;
    };
    const Case cases[] = {
        {"CheckIn.Yes", "checkedInEvent", nullptr, 0, false},
        {"CheckIn.Yes::officer", "checkedInEvent", nullptr, 0, false},
        {"  STOP  ", "stopEvent", nullptr, 0, false},
        {"STOP::now", "stopEvent", nullptr, 0, true},
        {"stop", "messageEvent", "stop", 0, false},
        {"SUSPEND", "suspendEvent", nullptr, 0, false},
        {"EXTEND", nullptr, nullptr, 0, false},
        {"EXTEND::", nullptr, nullptr, 0, false},
        {"EXTEND::time=900", "extendEvent", nullptr, 900, false},
        {"EXTEND::600", "extendEvent", nullptr, 0, false},
        {"EXTEND::time= 12.9 ", "extendEvent", nullptr, 12, true},
        {"Officer::Smith", "messageEvent", "Officer::Smith", 0, false},
        {"Visit runs late", "messageEvent", "Visit runs late", 0, false},
        {"", "messageEvent", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.description + "\"");
        events->clear();
        ASSERT_TRUE(
            sendStreamStatus(c.onPlayed, QStringLiteral("Tolmak.Publish.Notify"), QString::fromLatin1(c.description)));
        if (c.event == nullptr) {
            EXPECT_TRUE(events->visitEvents().isEmpty());
            continue;
        }
        EXPECT_EQ(events->visitEvents(), QStringList{QString::fromLatin1(c.event)});
        if (c.message) {
            EXPECT_EQ(events->messages, QStringList{QString::fromLatin1(c.message)});
        }
        if (QString::fromLatin1(c.event) == ExtendEvent::name) {
            ASSERT_EQ(events->extensions.size(), 1u);
            EXPECT_EQ(events->extensions.front(), c.seconds);
        }
    }
    // The commands steer the visit; the streams run on.
    EXPECT_NE(component->publishStream(), nullptr);
    EXPECT_NE(component->remoteStream(), nullptr);
}

TEST_F(ComponentTest, TheVideoMuteRequestGoesOutOncePerPlayedStream)
{
    startOtherParty();
    startVisit();
    // Counts what the other party has received so far, which lags behind what the component has
    // sent. Growth is therefore waited for.
    const auto requests = [&] { return other->messages(VideoComponent::ON_REQUEST_VIDEO_MUTED).size(); };
    ASSERT_TRUE(wait([&] { return requests() == 1; }));
    EXPECT_TRUE(component->remoteStreamVideoMuteRequested());

    // A republish does not ask again.
    rtmp::Stream* published = component->publishStream();
    // The played stream is untouched by a republish, and the request belongs to the played stream.
    component->republish();
    ASSERT_NE(component->publishStream(), published);
    ASSERT_TRUE(waitStreamsStarted());
    // The republished stream's first messages have come through once its resolution has.
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_RESOLUTION_CHANGED).size() == 2; }));
    EXPECT_EQ(requests(), 1u);

    // A new played stream does.
    ASSERT_TRUE(callComponent(ServerCalls::ON_SET_PLAY_STREAM, {rtmp::AmfValue::string(PLAY_NAME)}));
    ASSERT_TRUE(waitStreamsStarted());
    ASSERT_TRUE(wait([&] { return requests() == 2; }));
    EXPECT_TRUE(other->messages(VideoComponent::ON_REQUEST_VIDEO_MUTED).back().empty());
}

TEST_F(ComponentTest, MessagesToTheOtherPartyTellItTheResolutionAndTheVideoMuteState)
{
    startOtherParty();
    startVisit();
    // At the publish start: the capture size, then the video mute state.
    ASSERT_TRUE(wait([&] { return !other->messages(VideoComponent::ON_VIDEO_MUTED).empty(); }));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_RESOLUTION_CHANGED).at(0), size(352, 288)));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_VIDEO_MUTED).at(0), flag(false)));
    EXPECT_TRUE(component->publishCameraAttached());

    // Muting the video takes the camera off and says so; the other party's question gets the same answer.
    ASSERT_TRUE(component->setMuteVideo(true));
    EXPECT_FALSE(component->publishCameraAttached());
    other->send(VideoComponent::ON_REQUEST_VIDEO_MUTED);
    // The three messages so far are the one at the publish start, the one for muting and the
    // answer to the question. Waiting for the full count keeps the indexes below valid.
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_VIDEO_MUTED).size() == 3; }));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_VIDEO_MUTED).at(1), flag(true)));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_VIDEO_MUTED).at(2), flag(true)));
    ASSERT_TRUE(component->setMuteVideo(false));
    EXPECT_TRUE(component->publishCameraAttached());
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_VIDEO_MUTED).size() == 4; }));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_VIDEO_MUTED).at(3), flag(false)));

    // A new resolution goes to the other party, and to the self view.
    events->clear();
    // Row 5 is the 640x480 one, as the message to the other party shows below. The self view is
    // told through the PIP event at once, while the message has to cross the server.
    ASSERT_TRUE(component->setCameraResolution(5));
    EXPECT_EQ(component->settings().resolutionIndexApplied(), 5);
    EXPECT_EQ(events->count(PIPChangedEvent::name), 1);
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_RESOLUTION_CHANGED).size() == 2; }));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_RESOLUTION_CHANGED).at(1), size(640, 480)));
    // A new highest rate searches again, but says nothing.
    ASSERT_TRUE(component->setCameraMaxFps(10));
    EXPECT_EQ(component->camera()->fps(), 10);
    ASSERT_TRUE(component->setCameraResolution(5)); // the same row: nothing to tell either
    ASSERT_TRUE(component->setMuteMicrophone(true));
    ASSERT_TRUE(callComponent(ServerCalls::ON_BW_CHECK, {}));
    // The question serves as a marker after steps that must send nothing. Once its answer arrives
    // as the fifth mute message, a stray message from those steps would have been counted too, so
    // the counts of 2 and 1 below mean something.
    other->send(VideoComponent::ON_REQUEST_VIDEO_MUTED);
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_VIDEO_MUTED).size() == 5; }));
    EXPECT_EQ(other->messages(VideoComponent::ON_RESOLUTION_CHANGED).size(), 2u);
    EXPECT_EQ(events->count(PIPChangedEvent::name), 1);
    ASSERT_TRUE(component->settings().callSettings());
    // The two mutes are stored apart: muting the microphone leaves the video flag as it was.
    EXPECT_TRUE(component->settings().callSettings()->microphoneMuted);
    EXPECT_FALSE(component->settings().callSettings()->videoMuted);
}

TEST_F(ComponentTest, MessagesFromTheOtherPartyHideShowAndFitTheRemoteDisplay)
{
    startOtherParty();
    startVisit();
    media::VideoItem* display = component->remoteVideo();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->parentItem(), &area);
    EXPECT_TRUE(display->smooth());

    other->send(VideoComponent::ON_VIDEO_MUTED, flag(true));
    // A muted party's display is hidden and not removed, so the same item can be shown again when
    // the video returns.
    ASSERT_TRUE(wait([&] { return !display->isVisible(); }));
    EXPECT_TRUE(logged(QStringLiteral("remoteVideoMuteChanged mute=true")));
    other->send(VideoComponent::ON_VIDEO_MUTED, flag(false));
    ASSERT_TRUE(wait([&] { return display->isVisible(); }));

    // The other party's size sets the aspect, whatever is decoded; the fit
    // waits for the next size poll.
    other->send(VideoComponent::ON_RESOLUTION_CHANGED, size(640, 480));
    ASSERT_TRUE(wait([&] { return component->settings().remoteVideoSize() == QSize(640, 480); }));
    // The size is stored as soon as the message arrives, but the item keeps its width of 0 until
    // the poll fits it.
    EXPECT_EQ(display->width(), 0);
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS);
    // 640x480 is 4:3, so a height of 600 gives a width of 600 * 4 / 3 = 800. The picture takes the
    // full height and sits 100 from the left.
    EXPECT_EQ(display->size(), QSizeF(800, 600));
    EXPECT_EQ(display->position(), QPointF(100, 0));
    EXPECT_TRUE(logged(QStringLiteral("resizeRemoteVideo wxh @ x,y,z: 800x600 @ 100,0,0")));
    // The fit overwrites the announced 640x480 with the fitted 800x600. The aspect is the same, so
    // later polls can go on from it.
    EXPECT_EQ(component->settings().remoteVideoSize(), QSize(800, 600));
    EXPECT_EQ(component->remoteVideo(), display);
}

TEST_F(ComponentTest, ANewSizeOfTheAreaRefitsThePictureWithTheRememberedSize)
{
    startOtherParty();
    startVisit();
    media::VideoItem* display = component->remoteVideo();
    ASSERT_NE(display, nullptr);
    other->send(VideoComponent::ON_RESOLUTION_CHANGED, size(640, 480));
    ASSERT_TRUE(wait([&] { return component->settings().remoteVideoSize() == QSize(640, 480); }));
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS);
    ASSERT_EQ(display->size(), QSizeF(800, 600));

    // Each new area, and the picture's size and place in it: wholly inside,
    // centred, at the remembered 4:3, which the new areas leave as it is.
    struct Case {
        QSizeF area;
        QSizeF picture;
        QPointF place;
    };
    const QList<Case> cases{
        {{900, 500}, {666, 500}, {117, 0}}, // a wide window
        {{320, 568}, {320, 240}, {0, 164}}, // a narrow phone
        {{405, 664}, {405, 303}, {0, 180}}, // the default window's video area
        {{1280, 960}, {1280, 960}, {0, 0}}, // the picture's own aspect, larger
        {{1280, 480}, {640, 480}, {320, 0}}, // only the height changed
    };
    for (const Case& c : cases) {
        area.setSize(c.area);
        EXPECT_EQ(display->size(), c.picture) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(display->position(), c.place) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(component->settings().remoteVideoSize(), QSize(800, 600));
    }
    // A window dragged through many sizes comes back to the first fit.
    for (int step = 0; step < 300; ++step)
        area.setSize(QSizeF(331 + step * 3, 977 - step * 2));
    area.setSize(QSizeF(1000, 600));
    EXPECT_EQ(display->size(), QSizeF(800, 600));
    EXPECT_EQ(display->position(), QPointF(100, 0));
}

TEST_F(ComponentTest, TheSizePollFitsOnlyOnceASizeIsKnownAndEndsWithItsStream)
{
    startOtherParty();
    startVisit();
    ASSERT_NE(component->remoteVideo(), nullptr);
    // Four polls pass with no size known, and none of them may touch the display.
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS * 4);
    EXPECT_TRUE(logs.target.lines.filter(QStringLiteral("resizeRemoteVideo")).isEmpty());

    // The played stream goes; a size that becomes known afterwards fits nothing.
    ASSERT_TRUE(sendStreamStatus(true, QStringLiteral("Tolmak.Play.StoppedByServer")));
    EXPECT_EQ(component->remoteVideo(), nullptr);
    EXPECT_EQ(component->settings().remoteVideoSize(), std::nullopt);
    // The size is set directly, with no played stream behind it. A poll left running would find a
    // size here and try to fit it.
    component->settings().setRemoteVideoSize(QSize(640, 480));
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS * 4);
    EXPECT_TRUE(logs.target.lines.filter(QStringLiteral("resizeRemoteVideo")).isEmpty());
    // A fit would have replaced this value with the fitted size, so finding it unchanged is a
    // second sign that no poll ran.
    EXPECT_EQ(component->settings().remoteVideoSize(), QSize(640, 480));
}

TEST_F(ComponentTest, BothPicturesAreDecodedAtTheirSizesAndTheDisplayFitsTheOtherParty)
{
    // The true makes the other party send real pictures, so a size can come from decoding without
    // a resolution message.
    startOtherParty(true);
    startVisit();
    media::VideoItem* display = component->remoteVideo();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(wait([&] { return display->videoWidth() == 320 && display->videoHeight() == 240; }))
        << display->videoWidth() << "x" << display->videoHeight();
    ASSERT_TRUE(wait([&] {
        // 352x288 is our own capture size, seen here as the other party's player decodes it.
        return other->player->pipeline().videoWidth() == 352 && other->player->pipeline().videoHeight() == 288;
    }));
    EXPECT_GT(display->framesPresented(), 0u);
    rt.advance(VideoComponent::REMOTE_SIZE_POLL_MS);
    // 320x240 is 4:3 like 640x480, so it fits to the same 800x600.
    EXPECT_EQ(display->size(), QSizeF(800, 600));
    EXPECT_EQ(display->position(), QPointF(100, 0));
    // The other party's synthetic sound is decoded too.
    ASSERT_TRUE(wait([&] { return other->player->pipeline().statistics().audioSamplesDecoded > 0; }));
}

// On iOS the played name takes its "_ios" form and the client never asks
// for the other party's video mute state, though it answers.
class IosComponent : public ComponentTest {
protected:
    IosComponent()
        : ComponentTest(QStringLiteral("camera:front,name=Front;microphone:speech"), QStringLiteral("IOS 16.1"))
    {}
};

TEST_F(IosComponent, PlaysTheIosFormNeverAsksForTheVideoMuteStateAndAnswersIt)
{
    // The other party has to publish under the "_ios" name, because that is the one the component
    // will play.
    startOtherParty(false, QStringLiteral("other_42_ios"));
    startVisit();
    EXPECT_EQ(component->publishStreamName(), MAPPED_PUBLISH_NAME);
    EXPECT_EQ(component->remoteStreamName(), QStringLiteral("other_42_ios"));
    // The flag already reads as requested although no request goes out, which is what keeps the
    // component from asking.
    EXPECT_TRUE(component->remoteStreamVideoMuteRequested());
    other->send(VideoComponent::ON_REQUEST_VIDEO_MUTED);
    // The first message comes from the publish start and the second is the answer. Waiting for
    // both also gives a stray request time to show before the last check.
    ASSERT_TRUE(wait([&] { return other->messages(VideoComponent::ON_VIDEO_MUTED).size() == 2; }));
    EXPECT_TRUE(sameArguments(other->messages(VideoComponent::ON_VIDEO_MUTED).back(), flag(false)));
    EXPECT_TRUE(other->messages(VideoComponent::ON_REQUEST_VIDEO_MUTED).empty());
}

TEST_F(IosComponent, APlayNameWithNoIosFormIsRefusedAndForgottenAndThePublishedStreamRunsOn)
{
    startOtherParty(false, QStringLiteral("guest"));
    std::vector<VideoComponent::Failure> failures;
    QObject::connect(component.get(), &VideoComponent::failed,
                     [&](VideoComponent::Failure kind) { failures.push_back(kind); });
    VisitSettings settings = visit();
    settings.playName = QStringLiteral("guest");
    component->startup(settings.parameters());
    ASSERT_TRUE(wait([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<VideoComponent::Failure>{VideoComponent::Failure::NoIosForm});
    EXPECT_TRUE(
        logged(QStringLiteral("NoIosForm the stream name \"guest\" has no iOS form\nVideoComponent.receiveStream")));
    EXPECT_EQ(component->remoteStreamName(), std::nullopt);
    EXPECT_EQ(component->remoteStream(), nullptr);
    ASSERT_TRUE(wait([&] {
        const auto* published = PublishStreamClient::of(component->publishStream());
        return published && published->playbackStarted();
    }));
    EXPECT_TRUE(events->visitEvents().isEmpty());
}
