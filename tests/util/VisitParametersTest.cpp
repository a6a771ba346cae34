// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/VisitParameters.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"

#include <gtest/gtest.h>

using namespace kivora::services;
using kivora::util::VisitParameters;

namespace {

// Checks that VisitParameters takes its values from a visit record and a settings record when it
// is built and keeps them from then on. Three helpers prepare the input: one wraps a message for
// the visit's list, the other two fill a record each. The tests then follow the data through the
// copy, the choice of the start message, the defaults for empty records and the text form.
QVariant message(bool fromStart, const std::optional<QString>& text)
{
    auto m = std::make_shared<Message>();
    m->setFromStart(fromStart);
    m->setMessage(text);
    // QVariant remembers the exact type it was given. Wrapped as BeanPtr, a Message looks the same
    // from outside as another bean, such as the AudioVideoSettings in a row below, so the reader
    // has to check what the pointer refers to.
    return QVariant::fromValue(BeanPtr(m));
}

// Leaves the message list unset; a test that needs messages adds its own. The caller owns the
// record and may go on changing it, even through a const unique_ptr.
std::unique_ptr<CurrentVisitationInfo> fullVisit()
{
    auto visit = std::make_unique<CurrentVisitationInfo>();
    visit->setServerMrl(QStringLiteral("rtmp://media.example/visit"));
    visit->setPlayName(QStringLiteral("facility-1"));
    visit->setPublishName(QStringLiteral("visitor-1"));
    // Negative, so that the copy is also checked for keeping the sign.
    visit->setStartOffset(-45);
    visit->setEndOffset(1755);
    visit->setInmateName(QStringLiteral("Sam Example"));
    visit->setStartTimeString(QStringLiteral("10:00 AM"));
    visit->setEndTimeString(QStringLiteral("10:30 AM"));
    visit->setCheckedIn(true);
    visit->setSuspended(false);
    visit->setVisitationId(99);
    return visit;
}

// The numbers all differ from each other and from zero, and the flag is true where an empty record
// gives false. A getter that reads the wrong field, or a value that is not copied, therefore shows
// up.
std::unique_ptr<AudioVideoSettings> fullSettings()
{
    auto s = std::make_unique<AudioVideoSettings>();
    s->setMicrophoneVolumeSet(75);
    s->setMicrophoneBoostSet(50);
    s->setMicrophoneAudioQualitySet(7);
    s->setSpeakerVolumeSet(90);
    s->setMicrophoneEchoSuppressionEnable(true);
    s->setCameraMaxFpsSet(15);
    s->setCameraVideoQualitySet(80);
    s->setMaxBandwidthSet(64000);
    s->setCameraResolutionSet(2);
    s->setPipPositionSet(3);
    return s;
}

} // namespace

TEST(VisitParameters, CopiesTheVisitAndItsSettings)
{
    const auto visit = fullVisit();
    visit->setMessages(QVariantList{message(true, QStringLiteral("Welcome"))});
    // The settings record is a temporary that is gone after this statement. The checks below can
    // hold only because the values were copied; a reference kept to it would dangle.
    const VisitParameters p(*visit, *fullSettings());
    EXPECT_EQ(p.visitUrl(), QStringLiteral("rtmp://media.example/visit"));
    EXPECT_EQ(p.playName(), QStringLiteral("facility-1"));
    EXPECT_EQ(p.publishName(), QStringLiteral("visitor-1"));
    EXPECT_EQ(p.startOffset(), -45);
    EXPECT_EQ(p.endOffset(), 1755);
    EXPECT_EQ(p.inmateName(), QStringLiteral("Sam Example"));
    EXPECT_EQ(p.startTimeString(), QStringLiteral("10:00 AM"));
    EXPECT_EQ(p.endTimeString(), QStringLiteral("10:30 AM"));
    EXPECT_TRUE(p.checkedIn());
    EXPECT_FALSE(p.suspended());
    EXPECT_EQ(p.startMessage(), QStringLiteral("Welcome"));
    EXPECT_EQ(p.microphoneVolume(), 75);
    EXPECT_EQ(p.microphoneBoost(), 50);
    EXPECT_EQ(p.microphoneAudioQuality(), 7);
    EXPECT_EQ(p.speakerVolume(), 90);
    EXPECT_TRUE(p.microphoneEchoSuppressionEnable());
    EXPECT_EQ(p.cameraMaxFps(), 15);
    EXPECT_EQ(p.cameraVideoQuality(), 80);
    EXPECT_EQ(p.maxBandwidth(), 64000);
    EXPECT_EQ(p.cameraResolution(), 2);
    EXPECT_EQ(p.pipPosition(), 3);

    // Later changes to the records do not reach the parameters.
    visit->setServerMrl(QStringLiteral("rtmp://elsewhere"));
    EXPECT_EQ(p.visitUrl(), QStringLiteral("rtmp://media.example/visit"));
}

// The first message marked as from the start decides, even if it has no text: the row with an
// absent text followed by "x" expects no start message, not "x". Text made of blanks is neither
// trimmed nor treated as absent.
TEST(VisitParameters, TheStartMessageIsTheFirstMessageMarkedFromStart)
{
    const AudioVideoSettings settings;
    struct Case {
        const char* name;
        // An empty optional means that setMessages is not called at all, which is a different
        // input from an empty list, though both lead to no start message.
        std::optional<QVariantList> messages;
        std::optional<QString> expected;
    } cases[] = {
        {"two start messages",
         QVariantList{message(false, QStringLiteral("later")), message(true, QStringLiteral("first")),
                      message(true, QStringLiteral("second"))},
         QStringLiteral("first")},
        {"none from the start", QVariantList{message(false, QStringLiteral("a")), message(false, QStringLiteral("b"))},
         std::nullopt},
        {"blank text kept unchanged", QVariantList{message(true, QStringLiteral("   "))}, QStringLiteral("   ")},
        {"start message without text", QVariantList{message(true, std::nullopt), message(true, QStringLiteral("x"))},
         std::nullopt},
        {"entries that are not messages passed over",
         QVariantList{QVariant(42), QVariant::fromValue(BeanPtr(std::make_shared<AudioVideoSettings>())),
                      message(true, QStringLiteral("m"))},
         QStringLiteral("m")},
        {"no message list", std::nullopt, std::nullopt},
        {"empty list", QVariantList{}, std::nullopt},
    };
    for (const Case& c : cases) {
        CurrentVisitationInfo visit;
        if (c.messages)
            visit.setMessages(*c.messages);
        // Both sides are optionals, so an absent message and an empty text would not count as
        // equal.
        EXPECT_EQ(VisitParameters(visit, settings).startMessage(), c.expected) << c.name;
    }
}

TEST(VisitParameters, AbsentTextsStayAbsentAndNumbersDefaultToZero)
{
    // The braces matter: with round brackets this line would declare a function p instead of
    // building an object.
    const VisitParameters p{CurrentVisitationInfo(), AudioVideoSettings()};
    // Tests for absence and not for an empty string, since the two are different results for a
    // caller.
    EXPECT_FALSE(p.visitUrl().has_value());
    EXPECT_FALSE(p.playName().has_value());
    EXPECT_FALSE(p.publishName().has_value());
    EXPECT_FALSE(p.inmateName().has_value());
    EXPECT_FALSE(p.startTimeString().has_value());
    EXPECT_FALSE(p.endTimeString().has_value());
    EXPECT_EQ(p.startOffset(), 0);
    EXPECT_EQ(p.maxBandwidth(), 0);
    EXPECT_FALSE(p.checkedIn());
    EXPECT_FALSE(p.microphoneEchoSuppressionEnable());
}

TEST(VisitParameters, ToStringListsEveryAccessorAlphabetically)
{
    const auto visit = fullVisit();
    // An absent text has to appear as "null" in the result, with its name still listed.
    visit->setInmateName(std::nullopt);
    visit->setMessages(QVariantList{message(true, QStringLiteral("Hi"))});
    // The whole string is compared, so a new accessor in toString() must also be added here at its
    // alphabetical place. Texts stand without quotes, which makes an absent text and the literal
    // text "null" look alike.
    EXPECT_EQ(
        VisitParameters(*visit, *fullSettings()).toString(),
        QStringLiteral("VisitParameters [cameraMaxFps=15, cameraResolution=2, cameraVideoQuality=80, checkedIn=true, "
                       "endOffset=1755, endTimeString=10:30 AM, inmateName=null, maxBandwidth=64000, "
                       "microphoneAudioQuality=7, microphoneBoost=50, microphoneEchoSuppressionEnable=true, "
                       "microphoneVolume=75, pipPosition=3, playName=facility-1, publishName=visitor-1, "
                       "speakerVolume=90, startMessage=Hi, startOffset=-45, startTimeString=10:00 AM, "
                       "suspended=false, visitUrl=rtmp://media.example/visit]"));
}
