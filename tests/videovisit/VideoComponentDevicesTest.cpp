// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's devices, on synthetic cameras and microphones from
// the device catalog: the camera choice and switch, the resolution search,
// the camera's bandwidth within the budget and its floor, the split of the
// cap, the microphone, the speaker, the mute state and the self view.

#include "ComponentFixture.h"

#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/SoundOutput.h"
#include "videovisit/settings/DefaultAudioVideoSettings.h"

using namespace kivora;
using namespace kivora::videovisit;
using namespace kivora::videovisit::test;

namespace {

// A visit whose URL the RTMP layer refuses: the devices are set up, nothing connects.
VisitSettings offline()
{
    // Fields other than the URL keep whatever VisitSettings gives them. Expectations after such a
    // start-up, such as 15 fps or quality 85, therefore rest on defaults and change with them.
    VisitSettings s;
    s.url = QString();
    return s;
}

} // namespace

TEST_F(ComponentTest, TheCameraIsTheFirstFrontCameraElseTheDefaultAndItsIndexIsStored)
{
    struct Case {
        const char* devices;
        int index; // -1: no camera
        const char* line;
    };
    // In the first row index 0 faces back, so the search passes it and stops at F1; F2 faces front
    // too but comes later. In the second no camera faces front, so index 0 is taken.
    const Case cases[] = {
        {"camera:back,name=B0;camera:front,name=F1;camera:front,name=F2;microphone:speech", 1, "using camera 1: F1"},
        {"camera:back,name=B0;camera:back,name=B1;microphone:speech", 0, "using camera 0: B0"},
        {"microphone:speech", -1, "No cameras found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        // What is stored plays no part in the choice.
        rt.store().setValue(VideoComponent::CAMERA_INDEX_KEY, QStringLiteral("2"));
        useDevices(QString::fromLatin1(c.devices));
        // Cleared after the devices are swapped, so the line looked for below can only come from
        // this start-up.
        logs.clear();
        component->startup(offline().parameters());
        EXPECT_TRUE(logged(QString::fromLatin1(c.line)));
        if (c.index < 0) {
            EXPECT_EQ(component->camera(), nullptr);
            // With no camera chosen the store is left alone: the seeded "2" survives instead of
            // being overwritten by -1 or removed.
            EXPECT_EQ(rt.store().value(VideoComponent::CAMERA_INDEX_KEY), QStringLiteral("2"));
            // The start-up goes on without a camera; the setters still store.
            EXPECT_TRUE(logged(QStringLiteral("url= publish=visitor_42, play=other_42")));
            EXPECT_EQ(component->settings().maxFps(), 15);
            EXPECT_FALSE(component->nextCamera());
            continue;
        }
        // An assertion rather than an expectation, because the lines below dereference the camera.
        ASSERT_NE(component->camera(), nullptr);
        EXPECT_EQ(component->cameraIndex(), c.index);
        EXPECT_EQ(component->camera()->name(), component->cameras().at(c.index));
        // The index is stored as decimal text and replaces the seeded "2", which shows that the
        // choice is written back even though it was not read.
        EXPECT_EQ(rt.store().value(VideoComponent::CAMERA_INDEX_KEY), QString::number(c.index));
        EXPECT_EQ(component->camera()->keyFrameInterval(), VideoComponent::KEY_FRAME_INTERVAL);
    }
}

TEST_F(ComponentTest, NextCameraGoesRoundTheCamerasStoringEachIndexAndTellsTheSelfView)
{
    useDevices(QStringLiteral("camera:front,name=F0;camera:back,name=B1;microphone:speech"));
    component->startup(offline().parameters());
    ASSERT_EQ(component->cameraIndex(), 0);
    // With two cameras the second step has to wrap from index 1 to 0, and the third shows that the
    // round goes on after wrapping.
    for (const int expected : {1, 0, 1}) {
        events->clear();
        // Kept only to compare addresses after the switch. Don't dereference it then, as nothing
        // here promises that the old camera outlives the change.
        media::Camera* before = component->camera();
        ASSERT_TRUE(component->nextCamera());
        EXPECT_EQ(component->cameraIndex(), expected);
        EXPECT_EQ(rt.store().value(VideoComponent::CAMERA_INDEX_KEY), QString::number(expected));
        EXPECT_NE(component->camera(), before);
        EXPECT_EQ(component->camera()->name(), component->cameras().at(expected));
        // The new camera runs with the stored settings.
        EXPECT_EQ(component->camera()->width(), 352);
        EXPECT_EQ(component->camera()->quality(), 85);
        // The events are cleared at the top of each round, so this demands exactly one notice per
        // switch. It also guards the back() calls that follow.
        ASSERT_EQ(events->pipCameras.size(), 1u);
        EXPECT_EQ(events->pipCameras.back(), component->camera());
        // The notice carries the corner along with the camera; 1 is the position in force since
        // start-up, which the switch leaves as it was.
        EXPECT_EQ(events->pipPositions.back(), 1);
    }
}

TEST_F(ComponentTest, TheResolutionSearchGoesDownTheRatesThenTheRowsToOneTheCameraDeliversExactly)
{
    struct Case {
        int startRow;
        int maxFps;
        int applied;
        const char* line;
    };
    // The order of the rows matters. The last one expects applied row 5 only because the row
    // before it ended there; moved behind the 320x240 cases it would have to expect 2. In the
    // second row, sizes 4 and 3 fail at every rate, then 320x240 fails at 30 and is accepted once
    // the rate is down to 15.
    const Case cases[] = {
        {5, 30, 5, "using resolution 640x480 @ 30fps"},
        // 528x384 and 352x288 are not offered; 320x240 only up to 15 fps.
        {4, 30, 2, "using resolution 320x240 @ 15fps"},
        {2, 12, 2, "using resolution 320x240 @ 12fps"},
        {8, 60, 5, "using resolution 640x480 @ 30fps"},
        // Below the smallest offered size nothing is found: the applied row
        // stays as it was, and the camera keeps the last mode asked for.
        {1, 30, 5, "using resolution 320x240 @ 5fps"},
    };
    // Each mode is a size with its highest rate, so 320x240@15 also serves 12 fps, as the third
    // case needs.
    useDevices(QStringLiteral("camera:front,name=F,modes=640x480@30|320x240@15;microphone:speech"));
    component->startup(offline().parameters());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.startRow << " at " << c.maxFps << " fps");
        logs.clear();
        // The rate goes first so that the search started by the new row already runs under this
        // case's limit.
        ASSERT_TRUE(component->setCameraMaxFps(c.maxFps));
        ASSERT_TRUE(component->setCameraResolution(c.startRow));
        // Two values are kept: the row asked for, stored unchanged, and the row the search ended
        // on. For a start at row 8 they are 8 and 5.
        EXPECT_EQ(component->settings().resolutionIndex(), c.startRow);
        EXPECT_EQ(component->settings().resolutionIndexApplied(), c.applied);
        // Two setters have run since the logs were cleared, and either may log a resolution, so
        // only the last such line is compared.
        EXPECT_EQ(logs.target.lines.filter(QStringLiteral("using resolution")).last(), QString::fromLatin1(c.line));
    }
    // With no rate to try no mode is asked for at all.
    logs.clear();
    // Held by value, so the comparison below is with the mode as it was before the rate dropped to
    // 0.
    const media::CaptureMode before = component->camera()->delivered();
    ASSERT_TRUE(component->setCameraMaxFps(0));
    ASSERT_TRUE(component->setCameraResolution(5));
    EXPECT_EQ(component->camera()->delivered(), before);
    EXPECT_EQ(component->settings().resolutionIndexApplied(), 5);

    // Rows outside the table are refused without a line.
    logs.clear();
    // Row 8 was accepted above, so 9 and -1 are the nearest values outside the table on either
    // side.
    EXPECT_FALSE(component->setCameraResolution(9));
    EXPECT_FALSE(component->setCameraResolution(-1));
    EXPECT_TRUE(logs.target.lines.isEmpty());
    EXPECT_EQ(component->settings().resolutionIndex(), 5);
    // A resolution row set without a camera is not stored.
    useDevices(QStringLiteral("microphone:speech"));
    // The call still reports success and logs the requested row with its name, so the return value
    // alone does not tell whether the row was stored.
    EXPECT_TRUE(component->setCameraResolution(6));
    // Neither the requested 6 nor the 5 stored before the devices were swapped: the settings hold
    // row 3 at this point.
    EXPECT_EQ(component->settings().resolutionIndex(), 3);
    EXPECT_TRUE(logged(QStringLiteral("setCameraResolution resolutionIndex=6 => \"SVGA\"")));
}

TEST_F(ComponentTest, TheCamerasBandwidthIsCappedByTheBudgetBeforeItIsHeldAtTheFloor)
{
    component->startup(offline().parameters());
    struct Case {
        int cap;
        int bandwidth;
        int quality;
        int cameraBandwidth;
        int cameraQuality;
        const char* line; // the capping or holding line, or null
    };
    const Case cases[] = {
        // A cap of 5575 leaves 3000 for video next to 2575 of audio.
        {5575, 5000, 0, 3000, 0, "bw capped at 3000Bps"},
        {5575, 3000, 0, 4096, 0, "requested bitrate (3000Bps) is below min (4096), so holding"},
        {5575, 3001, 0, 3000, 0, "bw capped at 3000Bps"},
        {0, 0, 85, 0, 85, nullptr},
        {0, 50000, 85, 50000, 0, nullptr},
        {0, 2000, 0, 4096, 0, "requested bitrate (2000Bps) is below min (4096), so holding"},
        {0, 4097, 0, 4097, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bandwidth << " Bps at quality " << c.quality << " under cap " << c.cap);
        ASSERT_TRUE(component->setMaxBandwidth(c.cap));
        logs.clear();
        ASSERT_TRUE(component->updateCameraQuality(c.bandwidth, c.quality));
        EXPECT_EQ(component->camera()->bandwidth(), c.cameraBandwidth);
        EXPECT_EQ(component->camera()->quality(), c.cameraQuality);
        if (c.line) {
            EXPECT_TRUE(logged(QString::fromLatin1(c.line)));
        }
        EXPECT_TRUE(logged(
            QStringLiteral("updating camera to bw=%1Bps, quality=%2").arg(c.cameraBandwidth).arg(c.cameraQuality)));
        // The same again changes nothing.
        logs.clear();
        ASSERT_TRUE(component->updateCameraQuality(c.bandwidth, c.quality));
        EXPECT_TRUE(logged(QStringLiteral("No change")));
    }
}

TEST_F(ComponentTest, TheCapIsSplitBetweenTheSpeechAndTheVideo)
{
    component->startup(offline().parameters());
    struct Case {
        int cap;
        int audioQuality;
        int applied;
        int videoBudget;
        int cameraBandwidth;
    };
    // A cap that the speech fills leaves no video at all (-1), not an
    // uncapped one (0) nor a budget below nothing.
    const Case cases[] = {
        {30000, 6, 6, 27425, 27425}, {2000, 6, 4, 400, 4096}, {2576, 6, 6, 1, 4096}, {2575, 6, 6, -1, 0},
        {495, 6, 0, -1, 0},          {494, 6, 0, -1, 0},      {100, 10, 0, -1, 0},   {0, 9, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cap " << c.cap << " at quality " << c.audioQuality);
        // From no cap and no camera limit, so each case starts alike.
        ASSERT_TRUE(component->setMaxBandwidth(0));
        ASSERT_TRUE(component->updateCameraQuality(0, 85));
        ASSERT_TRUE(component->setMicrophoneAudioQuality(c.audioQuality));
        logs.clear();
        ASSERT_TRUE(component->setMaxBandwidth(c.cap));
        EXPECT_EQ(component->settings().maxBandwidth(), c.cap);
        EXPECT_EQ(component->settings().audioQualityApplied(), c.applied);
        EXPECT_EQ(component->settings().videoMaxBandwidth(), c.videoBudget);
        EXPECT_EQ(component->microphone()->encoding().encodeQuality, c.applied);
        EXPECT_EQ(component->camera()->bandwidth(), c.cameraBandwidth);
        EXPECT_TRUE(logged(QStringLiteral("applyBandwidthCaps: total max=%1Bps").arg(c.cap)));
        EXPECT_TRUE(logged(QStringLiteral("video=%1Bps audio=%2Bps")
                               .arg(c.videoBudget)
                               .arg(SwfSettings::AUDIO_BANDWIDTHS.at(static_cast<std::size_t>(c.applied)))));
    }
    EXPECT_FALSE(component->setMaxBandwidth(-1));
    EXPECT_EQ(component->settings().maxBandwidth(), 0);
}

// The record a visit without audio and video settings gets: start-up applies
// it through the same setters, and the media settings stay at their defaults.
TEST_F(ComponentTest, TheDefaultAudioVideoSettingsKeepTheMediaDefaults)
{
    services::CurrentVisitationInfo visit;
    visit.setPublishName(PUBLISH_NAME);
    visit.setPlayName(PLAY_NAME);
    component->startup(util::VisitParameters(visit, *defaultAudioVideoSettings()));
    const SwfSettings defaults;
    const SwfSettings& applied = component->settings();
    EXPECT_EQ(applied.speakerVolume(), defaults.speakerVolume());
    EXPECT_EQ(applied.microphoneGain(), defaults.microphoneGain());
    EXPECT_EQ(applied.audioQuality(), defaults.audioQuality());
    EXPECT_EQ(applied.audioQualityApplied(), defaults.audioQualityApplied());
    EXPECT_EQ(applied.useEchoSuppression(), defaults.useEchoSuppression());
    EXPECT_EQ(applied.resolutionIndex(), defaults.resolutionIndex());
    EXPECT_EQ(applied.resolutionIndexApplied(), defaults.resolutionIndexApplied());
    EXPECT_EQ(applied.maxBandwidth(), defaults.maxBandwidth());
    EXPECT_EQ(applied.videoMaxBandwidth(), defaults.videoMaxBandwidth());
    EXPECT_EQ(applied.videoQuality(), defaults.videoQuality());
    EXPECT_EQ(applied.maxFps(), defaults.maxFps());
    EXPECT_EQ(applied.pipPosition(), defaults.pipPosition());
    // And the devices run on them.
    EXPECT_EQ(component->microphone()->encoding().gain, 50);
    EXPECT_EQ(component->microphone()->encoding().encodeQuality, 6);
    EXPECT_DOUBLE_EQ(component->soundOutput()->volume(), 1.0);
    EXPECT_EQ(component->camera()->width(), 352);
    EXPECT_EQ(component->camera()->height(), 288);
}

TEST_F(ComponentTest, MicrophoneSettingsAreAppliedAndStored)
{
    component->startup(offline().parameters());
    // A reference, so the checks below see each change as it is applied. It belongs to this
    // microphone and must not be used once useDevices has replaced the devices.
    const media::SpeechEncoding& speech = component->microphone()->encoding();
    EXPECT_EQ(speech.codec, media::SpeechEncoding::Codec::Speex);
    EXPECT_EQ(speech.silenceLevel, 0);
    EXPECT_EQ(speech.encodeQuality, 6);

    struct Case {
        int volume;
        int boost;
        bool accepted;
        double gain;
        int stored;
    };
    // Without boost the gain is half the volume: 80 gives 40. With boost the results fit 50 plus
    // half the boost: 25 gives 62.5 and 100 gives 100. The stored gain is a whole number, so 62.5
    // is kept as 62. In refused rows the last two columns are not read.
    const Case cases[] = {
        {80, 0, true, 40, 40}, {0, 25, true, 62.5, 62}, {30, 100, true, 100, 100}, {0, 0, true, 0, 0},
        {101, 0, false, 0, 0}, {50, -1, false, 0, 0},   {-1, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " boost " << c.boost);
        logs.clear();
        // Copied before the call, since a refused value must leave both the microphone and the
        // stored gain as they were.
        const double gainBefore = speech.gain;
        const int storedBefore = component->settings().microphoneGain();
        EXPECT_EQ(component->setMicrophoneVolume(c.volume, c.boost), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(speech.gain, gainBefore);
            EXPECT_EQ(component->settings().microphoneGain(), storedBefore);
            EXPECT_TRUE(logs.target.lines.isEmpty());
            continue;
        }
        EXPECT_EQ(speech.gain, c.gain);
        EXPECT_EQ(component->settings().microphoneGain(), c.stored);
    }
    logs.clear();
    ASSERT_TRUE(component->setMicrophoneVolume(0, 25));
    // The line shows the gain as applied, with its fraction, not the whole number that is stored.
    EXPECT_TRUE(logged(QStringLiteral("setMicrophoneVolume volume=0 boost=25 => gain=62.5")));

    ASSERT_TRUE(component->setMicrophoneEchoSuppression(true));
    EXPECT_TRUE(speech.echoSuppression);
    EXPECT_TRUE(component->settings().useEchoSuppression());
    EXPECT_TRUE(logged(QStringLiteral("setMicrophoneEchoSuppression enable=true")));
    ASSERT_TRUE(component->setMicrophoneAudioQuality(3));
    EXPECT_EQ(speech.encodeQuality, 3);
    EXPECT_TRUE(logged(QStringLiteral("setMicrophoneAudioQuality quality=3")));
    // The highest accepted quality is 10, used in the split test; 11 is refused and the earlier 3
    // stays.
    EXPECT_FALSE(component->setMicrophoneAudioQuality(11));
    EXPECT_EQ(component->settings().audioQuality(), 3);

    // Without a microphone the setters only store.
    useDevices(QStringLiteral("camera:front"));
    logs.clear();
    ASSERT_TRUE(component->setMicrophoneVolume(80, 0));
    ASSERT_TRUE(component->setMicrophoneEchoSuppression(true));
    EXPECT_EQ(component->settings().microphoneGain(), 40);
    EXPECT_TRUE(component->settings().useEchoSuppression());
    EXPECT_TRUE(logs.target.lines.filter(QStringLiteral("setMicrophone")).isEmpty());
}

TEST_F(ComponentTest, CameraQualityAndTheSelfViewPosition)
{
    component->startup(offline().parameters());
    // Gives the camera a bandwidth first, so the checks below can show that setting the quality
    // leaves it alone. This differs from updateCameraQuality, where a bandwidth given together
    // with a quality sets the quality to 0.
    ASSERT_TRUE(component->updateCameraQuality(30000, 0));
    EXPECT_FALSE(component->setCameraVideoQuality(101));
    ASSERT_TRUE(component->setCameraVideoQuality(60));
    EXPECT_EQ(component->camera()->quality(), 60);
    EXPECT_EQ(component->camera()->bandwidth(), 30000);
    EXPECT_EQ(component->settings().videoQuality(), 60);
    EXPECT_TRUE(logged(QStringLiteral("setCameraVideoQuality=60")));

    // Any corner code is stored and shown; the self view hides those it does not know.
    for (const int position : {3, 0, 9}) {
        events->clear();
        ASSERT_TRUE(component->setPipPosition(position));
        EXPECT_EQ(component->settings().pipPosition(), position);
        // Comparing the whole list demands one notice per call, with no repeat of an earlier
        // corner.
        ASSERT_EQ(events->pipPositions, std::vector<qint32>{position});
        EXPECT_EQ(events->pipCameras.back(), component->camera());
        EXPECT_TRUE(logged(QStringLiteral("setPipPosition position=%1").arg(position)));
    }
}

TEST_F(ComponentTest, SpeakerVolumeKeepsThePanAndMuteStatesNeedTheirStreams)
{
    component->startup(offline().parameters());
    // This pointer is used again after the shutdown and the second start below, so the test relies
    // on the component keeping the same output throughout.
    media::SoundOutput* output = component->soundOutput();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(component->setSpeakerVolume(50));
    EXPECT_DOUBLE_EQ(output->volume(), 0.5);
    EXPECT_TRUE(logged(QStringLiteral("setSpeakerVolume volume=50 panning=0")));
    // Set on the output directly, past the component, so the next volume change has to take the
    // pan from the output to keep it.
    output->setPan(-0.5);
    ASSERT_TRUE(component->setSpeakerVolume(80));
    EXPECT_DOUBLE_EQ(output->volume(), 0.8);
    EXPECT_DOUBLE_EQ(output->pan(), -0.5);
    EXPECT_TRUE(logged(QStringLiteral("setSpeakerVolume volume=80 panning=-0.5")));
    EXPECT_EQ(component->settings().speakerVolume(), 80);

    // Without streams the mute operations do nothing.
    EXPECT_FALSE(component->setMuteSpeakers(true));
    EXPECT_FALSE(component->setMuteVideo(true));
    EXPECT_FALSE(component->setMuteMicrophone(true));
    EXPECT_DOUBLE_EQ(output->volume(), 0.8);

    // With them they apply and store the state of the call.
    component->shutdown();
    startOtherParty();
    startVisit();
    ASSERT_TRUE(component->setMuteSpeakers(true));
    // Muting works through the output's volume, so unmuting has to bring a volume back.
    EXPECT_DOUBLE_EQ(output->volume(), 0);
    EXPECT_TRUE(component->settings().callSettings()->speakersMuted);
    ASSERT_TRUE(component->setMuteSpeakers(false));
    EXPECT_DOUBLE_EQ(output->volume(), 1.0); // the visit's 100 %
    ASSERT_TRUE(component->setMuteMicrophone(true));
    EXPECT_TRUE(component->settings().callSettings()->microphoneMuted);
}

TEST_F(ComponentTest, WithNoVideoBudgetTheCameraStaysOffThePublishedStream)
{
    startOtherParty();
    VisitSettings settings = visit();
    // One below the 495 that the lowest speech quality needs, so the video budget comes out at -1,
    // the smallest possible shortage.
    settings.maxBandwidth = 494;
    startVisit(settings);
    EXPECT_EQ(component->settings().videoMaxBandwidth(), -1);
    EXPECT_FALSE(component->publishCameraAttached());
    // Unmuting, a bandwidth update or a new camera do not put it on.
    ASSERT_TRUE(component->setMuteVideo(false));
    EXPECT_FALSE(component->publishCameraAttached());
    ASSERT_TRUE(component->updateCameraQuality(50000, 0));
    EXPECT_FALSE(component->publishCameraAttached());
    // The other party hears that no video comes.
    other->send(VideoComponent::ON_REQUEST_VIDEO_MUTED);
    // The answer travels over the connection and arrives later, so it is waited for. Only the last
    // message counts, as others may have come before it.
    ASSERT_TRUE(wait([&] {
        const auto muted = other->messages(VideoComponent::ON_VIDEO_MUTED);
        return !muted.empty() && muted.back() == rtmp::AmfValues{rtmp::AmfValue::boolean(true)};
    }));
    EXPECT_TRUE(logs.target.lines.filter(QStringLiteral("DeviceRefused")).isEmpty());
}
