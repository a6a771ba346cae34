// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SyntheticCamera.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "videovisit/events/BitrateUpdateNeededEvent.h"
#include "videovisit/events/CheckedInEvent.h"
#include "videovisit/events/ConnectionLostEvent.h"
#include "videovisit/events/ExtendEvent.h"
#include "videovisit/events/InternalErrorEvent.h"
#include "videovisit/events/MessageEvent.h"
#include "videovisit/events/PIPChangedEvent.h"
#include "videovisit/events/PublishStreamVideoLossEvent.h"
#include "videovisit/events/RemoteStreamQualityEvent.h"
#include "videovisit/events/StopEvent.h"
#include "videovisit/events/SuspendEvent.h"
#include "videovisit/events/VideoQualityEvent.h"
#include "videovisit/events/VisitEndedEvent.h"
#include "videovisit/events/VisitResumedEvent.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivora;
using namespace kivora::videovisit;

// Checks the video visit's event classes as plain values: their type strings and command words,
// the quality constants, the text forms, the conversion from one quality event to the other, and
// the payload getters. The tests build their events directly, with no visit or connection running,
// and share no state, so their order does not matter. Only the last one needs a runtime, whose
// clock goes to a synthetic camera that the event then points at. Expected type strings are
// spelled out as literals, so renaming a constant fails here instead of moving the expectation
// along with it.
TEST(VideoVisitEvents, TypeNamesAndCommandWords)
{
    struct Row {
        QString constant;
        QString defaultType;
        QString expected;
    };
    // Classes built without arguments show their default type, which must agree with the constant.
    // The others are handed their constant, so their second column shows that the constructor
    // keeps it. The two VideoQualityEvent rows build no event: there the constant alone is
    // compared.
    const Row rows[] = {
        {CheckedInEvent::name, CheckedInEvent().type(), QStringLiteral("checkedInEvent")},
        {MessageEvent::name, MessageEvent(MessageEvent::name, {}).type(), QStringLiteral("messageEvent")},
        {ExtendEvent::name, ExtendEvent(ExtendEvent::name, {}).type(), QStringLiteral("extendEvent")},
        {SuspendEvent::name, SuspendEvent().type(), QStringLiteral("suspendEvent")},
        {StopEvent::name, StopEvent().type(), QStringLiteral("stopEvent")},
        {VisitResumedEvent::name, VisitResumedEvent().type(), QStringLiteral("visitResumedEvent")},
        {VisitEndedEvent::name, VisitEndedEvent().type(), QStringLiteral("visitEndedEvent")},
        {InternalErrorEvent::name, InternalErrorEvent().type(), QStringLiteral("internalErrorEvent")},
        {PIPChangedEvent::name, PIPChangedEvent(PIPChangedEvent::name, 0, 0.25, nullptr).type(),
         QStringLiteral("pipChangedEvent")},
        {ConnectionLostEvent::CONNECTION_LOST, ConnectionLostEvent().type(), QStringLiteral("connectionLostEvent")},
        {PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS,
         PublishStreamVideoLossEvent(PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, 0).type(),
         QStringLiteral("publishStreamVideoLoss")},
        {BitrateUpdateNeededEvent::BITRATE_UPDATE_NEEDED,
         BitrateUpdateNeededEvent(BitrateUpdateNeededEvent::BITRATE_UPDATE_NEEDED, 0, true).type(),
         QStringLiteral("bitrateUpdateNeeded")},
        {RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY,
         RemoteStreamQualityEvent(RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY, {}, 0).type(),
         QStringLiteral("remoteStreamQuality")},
        {VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT, QStringLiteral("publishVideoQualityEvent"),
         QStringLiteral("publishVideoQualityEvent")},
        {VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, QStringLiteral("remoteVideoQualityEvent"),
         QStringLiteral("remoteVideoQualityEvent")},
    };
    for (const Row& row : rows) {
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
        // wrong row.
        EXPECT_EQ(row.constant, row.expected);
        EXPECT_EQ(row.defaultType, row.expected);
    }
    // Command words are separate from type names: a stop has the type "stopEvent" but the word
    // "STOP". QString equality is case-sensitive, so the mixed case and the dot of "CheckIn.Yes"
    // count.
    EXPECT_EQ(CheckedInEvent::callDescription, QStringLiteral("CheckIn.Yes"));
    EXPECT_EQ(ExtendEvent::callDescription, QStringLiteral("EXTEND"));
    EXPECT_EQ(SuspendEvent::callDescription, QStringLiteral("SUSPEND"));
    EXPECT_EQ(StopEvent::callDescription, QStringLiteral("STOP"));
    // The raiser gives the type name: it is kept as given.
    EXPECT_EQ(StopEvent(QStringLiteral("otherStop")).type(), QStringLiteral("otherStop"));
}

TEST(VideoVisitEvents, QualityConstantsAreSharedByBothQualityEvents)
{
    EXPECT_EQ(VideoQualityEvent::DEGRADATION, QStringLiteral("DEGRADATION"));
    EXPECT_EQ(VideoQualityEvent::IMPROVEMENT, QStringLiteral("IMPROVEMENT"));
    // Compared with the other class's constants, which the two checks above tie to literals, so
    // both classes are held to the same words.
    EXPECT_EQ(RemoteStreamQualityEvent::DEGRADATION, VideoQualityEvent::DEGRADATION);
    EXPECT_EQ(RemoteStreamQualityEvent::IMPROVEMENT, VideoQualityEvent::IMPROVEMENT);
    // The levels are not consecutive (4, 2, 1), so code cannot step from one to the next by adding
    // one. They are also printed as numbers in the text forms, which would change with them.
    EXPECT_EQ(VideoQualityEvent::HIGH_QUALITY, 4);
    EXPECT_EQ(VideoQualityEvent::LOW_QUALITY, 2);
    EXPECT_EQ(VideoQualityEvent::NONEXISTENT, 1);
    EXPECT_EQ(RemoteStreamQualityEvent::HIGH_QUALITY, 4);
    EXPECT_EQ(RemoteStreamQualityEvent::LOW_QUALITY, 2);
    EXPECT_EQ(RemoteStreamQualityEvent::NONEXISTENT, 1);
}

TEST(VideoVisitEvents, TextForms)
{
    EXPECT_EQ(MessageEvent(MessageEvent::name, QStringLiteral("Five minutes left")).toString(),
              QStringLiteral("[MessageEvent type=\"messageEvent\" message=\"Five minutes left\"]"));
    // A null message still prints its field, with empty quotes, rather than dropping it.
    EXPECT_EQ(MessageEvent(MessageEvent::name, QString()).toString(),
              QStringLiteral("[MessageEvent type=\"messageEvent\" message=\"\"]"));
    // The constructor takes the raw "end=900" payload; the text form shows the number parsed from
    // it, unquoted.
    EXPECT_EQ(ExtendEvent(ExtendEvent::name, QStringLiteral("end=900")).toString(),
              QStringLiteral("[ExtendEvent type=\"extendEvent\" secondsRemaining=900]"));
    EXPECT_EQ(VideoQualityEvent(VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, VideoQualityEvent::DEGRADATION,
                                VideoQualityEvent::LOW_QUALITY)
                  .toString(),
              QStringLiteral(
                  "[VideoQualityEvent type=\"remoteVideoQualityEvent\" changeType=\"DEGRADATION\" qualityLevel=2]"));
    // The remote stream quality has no type in its text form.
    EXPECT_EQ(RemoteStreamQualityEvent(RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY,
                                       RemoteStreamQualityEvent::IMPROVEMENT, RemoteStreamQualityEvent::HIGH_QUALITY)
                  .toString(),
              QStringLiteral("[RemoteStreamQualityEvent changeType=\"IMPROVEMENT\" qualityLevel=4]"));
}

TEST(VideoVisitEvents, VideoQualityBuiltFromRemoteStreamQuality)
{
    // The source's own type, "remoteStreamQuality", differs from the one passed to the conversion
    // below, so the type check tells which of the two wins.
    const RemoteStreamQualityEvent remote(RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY,
                                          RemoteStreamQualityEvent::DEGRADATION, RemoteStreamQualityEvent::NONEXISTENT);
    // The caller's type replaces the source's, while change and level carry over:
    // remoteStreamQuality, DEGRADATION, 1 becomes remoteVideoQualityEvent, DEGRADATION, 1.
    const VideoQualityEvent built =
        VideoQualityEvent::buildFromRemoteStreamQualityEvent(VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, remote);
    EXPECT_EQ(built.type(), QStringLiteral("remoteVideoQualityEvent"));
    EXPECT_EQ(built.changeType(), QStringLiteral("DEGRADATION"));
    EXPECT_EQ(built.qualityLevel(), 1);
}

TEST(VideoVisitEvents, PayloadsAsGiven)
{
    // The half would be lost if the bitrate passed through an integer, and it is exact in binary,
    // so plain equality works.
    const BitrateUpdateNeededEvent bitrate(BitrateUpdateNeededEvent::BITRATE_UPDATE_NEEDED, 43008.5, false);
    EXPECT_EQ(bitrate.bitrate(), 43008.5);
    EXPECT_FALSE(bitrate.internalSource());

    // Only a loss of exactly 1 means that no video goes out.
    struct LossRow {
        double rate;
        bool noVideo;
    };
    // 0.99 would fail if the rate were rounded, and 1.05 if the test were "at least 1".
    for (const LossRow row : {LossRow{0.99, false}, LossRow{1.0, true}, LossRow{1.05, false}, LossRow{0, false}}) {
        const PublishStreamVideoLossEvent loss(PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, row.rate);
        // The rate is not clamped: 1.05 reads back as 1.05.
        EXPECT_EQ(loss.videoLossRate(), row.rate);
        EXPECT_EQ(loss.noVideo(), row.noVideo) << row.rate;
    }
    EXPECT_EQ(PublishStreamVideoLossEvent::NO_VIDEO, 1.0);
}

TEST(VideoVisitEvents, PipChangedObservesTheCamera)
{
    // Declared before the camera that takes its clock, so it is destroyed after it.
    runtime::SimulatedRuntime rt;
    auto camera = std::make_unique<media::SyntheticCamera>(
        QStringLiteral("front"), true, media::PermissionBehaviour::Granted, QList<media::CaptureFormat>{}, rt.clock());
    // The event gets a bare pointer and does not own the camera; the unique_ptr alone deletes it.
    const PIPChangedEvent event(PIPChangedEvent::name, 3, 0.25, camera.get());
    // Copied while the camera still exists, so the copy has to notice the deletion by itself. A
    // copy made afterwards would read null in any case and prove nothing.
    const PIPChangedEvent copy = event;
    EXPECT_EQ(event.position(), 3);
    EXPECT_EQ(event.relativeHeight(), 0.25);
    EXPECT_EQ(event.camera(), camera.get());
    // Deletes the camera while both events are alive. An event that stored an ordinary pointer
    // would still return the old address, and the checks below would fail.
    camera.reset();
    // A camera that has gone reads as none, in every copy.
    EXPECT_EQ(event.camera(), nullptr);
    EXPECT_EQ(copy.camera(), nullptr);
    // Null is also accepted at construction, and reads the same as a camera that has gone.
    EXPECT_EQ(PIPChangedEvent(PIPChangedEvent::name, 0, 0.25, nullptr).camera(), nullptr);
}
