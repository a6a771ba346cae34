// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/AppFixture.h"

#include "SettingsService.h"
#include "controllers/VideoVisitController.h"
#include "platform/media/SyntheticCamera.h"
#include "support/WaitFor.h"

#include <QNetworkAccessManager>
#include <QRect>

#include <functional>

#include <gtest/gtest.h>

using namespace kivora;
using kivora::controllers::VideoVisitController;
using kivora::test::settingsRecord;
using kivora::test::settingsWithoutVisit;
using kivora::test::ShellFixture;
using kivora::test::VisitSpec;
using kivora::videovisit::QualityLevels;
using kivora::videovisit::VideoQualityEvent;

namespace {

using C = VideoVisitController;

// A shell, its screen and its controller, started with the launch URI.
struct Visit : ShellFixture {
    explicit Visit(const Options& options = {}) : ShellFixture(options) {}

    views::VideoVisitView& view() { return *app->view(); }
    components::DialogBox& dialog() { return *app->dialogBox(); }
    // Started and the screen active: the first request is out.
    void activate()
    {
        // Starting and completing are separate steps, so a test can act between them, for example
        // to open a popup before the screen becomes active.
        start();
        complete();
    }
    // The first result, with a current visit as given.
    void begin(const VisitSpec& spec = {})
    {
        activate();
        // Requests are answered by their index in the order they were made, so 0 is the one that
        // activation sent.
        settings.answer(0, settingsRecord(spec));
    }
    // The running visit: checked in, started, not suspended.
    void beginRunning() { begin({.startOffset = -60, .endOffset = 1800, .checkedIn = true}); }

    // The bulletin stack, top to bottom, of the bulletins shown.
    QStringList bulletins()
    {
        // The group can hold bulletins that are not shown. They are skipped, so the list is what
        // the visitor sees at this moment.
        QStringList shown;
        for (const videovisit::Bulletin* bulletin : view().bulletinGroup()->bulletins())
            if (bulletin->shown())
                shown << bulletin->text();
        return shown;
    }
    // The remote and publish helpers differ only in the event name; the change and the level are
    // passed on as given.
    VideoQualityEvent remote(const QString& change, qint32 level)
    {
        return VideoQualityEvent(VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, change, level);
    }
    VideoQualityEvent publish(const QString& change, qint32 level)
    {
        return VideoQualityEvent(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT, change, level);
    }
    // Sets the device's local time of day.
    void setLocalTime(int hour, int minute)
    {
        // The date and time zone are kept and only the time of day is replaced, then converted to
        // the milliseconds since the epoch that the clock takes. Call this before the step that
        // reads the time, such as an extension.
        const QDateTime now = rt.clock().localDateTime();
        rt.time().setWallClock(QDateTime(now.date(), QTime(hour, minute), now.timeZone()).toMSecsSinceEpoch());
    }
};

// The start and end times of the default visit record, joined as the screen shows them. An
// extension replaces the part after the dash and leaves the start alone.
const QString VISIT_TIMES = QStringLiteral("10:00 AM - 10:30 AM");

} // namespace

TEST(VideoVisitController, WithoutCredentialsTheNoVisitPopupOnlyClosesAndNothingStarts)
{
    Visit v;
    // The empty launch parameters carry no login, so the controller has nothing to ask the
    // settings service with and goes straight to the popup.
    v.start({});
    v.complete();
    ASSERT_TRUE(v.dialog().isOpen());
    EXPECT_EQ(v.dialog().title(), QStringLiteral("Info"));
    EXPECT_EQ(v.dialog().content(), C::NO_VISIT_TEXT);
    EXPECT_TRUE(v.settings.requests.empty());
    EXPECT_FALSE(v.app->busy());
    v.dialog().confirmHandler();
    EXPECT_FALSE(v.dialog().isOpen());
    // This counter goes up when the application is asked to exit. The popup has no exit action
    // here, so pressing its button leaves the count at zero.
    EXPECT_EQ(v.ended, 0);
}

TEST(VideoVisitController, WithoutACameraTheNoCameraPopupExitsAndNoRequestIsMade)
{
    // The device list names a microphone and no camera, so activation stops at the camera check.
    Visit v({.devices = QStringLiteral("microphone:speech")});
    v.activate();
    ASSERT_TRUE(v.dialog().isOpen());
    EXPECT_EQ(v.dialog().title(), QStringLiteral("Error"));
    EXPECT_EQ(v.dialog().content(), C::NO_CAMERA_TEXT);
    // The camera check comes before the settings request, so a device without a camera never
    // contacts the service.
    EXPECT_TRUE(v.settings.requests.empty());
    v.dialog().confirmHandler();
    EXPECT_EQ(v.ended, 1);
}

TEST(VideoVisitController, TheCameraButtonShowsOnlyWithTwoOrMoreCameras)
{
    // The last case lists three cameras and a microphone, and more than two cameras still show the
    // button. The cases also check that the number of cameras does not change how many requests
    // are made.
    const std::pair<QString, bool> cases[] = {{ShellFixture::ONE_CAMERA, false},
                                              {ShellFixture::TWO_CAMERAS, true},
                                              {QStringLiteral("camera;camera;camera;microphone"), true}};
    for (const auto& [devices, shown] : cases) {
        Visit v({.devices = devices});
        v.activate();
        EXPECT_EQ(v.view().cameraButtonVisible(), shown) << devices.toStdString();
        EXPECT_EQ(v.settings.requests.size(), 1u);
    }
}

TEST(VideoVisitController, ActivationClosesAnOpenPopupAndMakesTheInitialRequest)
{
    Visit v;
    v.start();
    // The action would raise the exit counter, so the zero checked below proves that activation
    // closes the popup without pressing its button.
    v.dialog().displayPopup(&v.view(), QStringLiteral("old"), QStringLiteral("Info"), [&v] { ++v.ended; });
    v.complete();
    EXPECT_FALSE(v.dialog().isOpen());
    EXPECT_EQ(v.ended, 0);
    // The busy state lasts from the request until its answer, and no answer is given here.
    EXPECT_TRUE(v.app->busy());
    EXPECT_EQ(v.idle.idleMode(), runtime::IdleMode::KeepAwake);
    ASSERT_EQ(v.settings.requests.size(), 1u);
    EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: viewActivateHandler")));
}

TEST(VideoVisitController, AFirstResultWithoutACurrentVisitShowsTheNoVisitPopupAndStartsNothing)
{
    Visit v;
    v.activate();
    v.settings.answer(0, settingsWithoutVisit());
    ASSERT_TRUE(v.dialog().isOpen());
    EXPECT_EQ(v.dialog().content(), C::NO_VISIT_TEXT);
    EXPECT_EQ(v.app->visitClock(), nullptr);
    EXPECT_TRUE(v.media->calls.isEmpty());
    // Three whole poll intervals pass without a second request, which shows that polling starts
    // only after a result with a current visit.
    v.rt.advance(3 * KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    EXPECT_EQ(v.settings.requests.size(), 1u);
    // The title is still the one from before the answer, since no visit times came to replace it.
    EXPECT_EQ(v.view().title(), QStringLiteral("Connecting..."));
}

TEST(VideoVisitController, TheFirstResultSetsUpTitleClockMediaAndPollingOnce)
{
    Visit v;
    // The visit starts in 600 seconds and the visitor is not checked in, so the countdown runs
    // towards the start without a prefix.
    v.begin({.startOffset = 600});
    EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: initVisit")));
    EXPECT_FALSE(v.app->busy());
    EXPECT_EQ(v.view().title(), VISIT_TIMES);
    EXPECT_TRUE(v.view().txtVisitationInfo().isEmpty());
    ASSERT_NE(v.app->visitClock(), nullptr);
    EXPECT_EQ(v.media->calls, QStringList{QStringLiteral("startup")});
    EXPECT_EQ(v.media->started->visitUrl(), QStringLiteral("rtmp://127.0.0.1/visit"));
    EXPECT_EQ(v.media->started->publishName(), QStringLiteral("self"));
    // The clock's first tick ran inside its start, unheard; the label shows from the next one.
    EXPECT_FALSE(v.view().countdownClockVisible());
    v.rt.advance(1000);
    EXPECT_TRUE(v.view().countdownClockVisible());
    // One second after the result 599 of the 600 seconds are left, which is 9 minutes and 59
    // seconds.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:09:59"));
    // Polling has started; its results only correct the clock.
    v.rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL - 1000);
    // One second of the interval had already passed, so this moment is exactly one poll interval
    // after the first result.
    ASSERT_EQ(v.settings.requests.size(), 2u);
    // The answer moves the start to 10 seconds from now and reports the visitor as checked in.
    // Only the offsets are taken over.
    v.settings.answer(1, settingsRecord({.startOffset = 10, .endOffset = 40, .checkedIn = true}));
    EXPECT_EQ(v.media->calls, QStringList{QStringLiteral("startup")});
    EXPECT_FALSE(v.dialog().isOpen());
    v.rt.advance(1000);
    // 10 seconds less the one that passed gives 9. The "Visit starts in:" prefix of a checked-in
    // visitor is missing, so the poll did not change the check-in state.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:00:09"));
}

TEST(VideoVisitController, AVisitWithoutAudioAndVideoSettingsStartsTheMediaOnTheMediaDefaults)
{
    struct Case {
        const char* label;
        bool withRecord;
    };
    // The two rounds tell a missing settings record from one whose values happen to be zero.
    for (const Case c : {Case{"no record", false}, Case{"a record of zeros", true}}) {
        SCOPED_TRACE(c.label);
        Visit v;
        v.activate();
        auto record = settingsRecord({.startOffset = 600});
        if (!c.withRecord)
            record->setAudioVideoSettings(nullptr);
        v.settings.answer(0, record);
        ASSERT_NE(v.media->started, nullptr);
        const util::VisitParameters& p = *v.media->started;
        struct Field {
            const char* name;
            qint32 value;
            qint32 defaultValue;
        };
        // A microphone volume of 100 without boost is the default gain of 50.
        const Field fields[] = {
            {"microphoneVolume", p.microphoneVolume(), 100},
            {"microphoneBoost", p.microphoneBoost(), 0},
            {"microphoneAudioQuality", p.microphoneAudioQuality(), 6},
            {"speakerVolume", p.speakerVolume(), 100},
            {"cameraMaxFps", p.cameraMaxFps(), 30},
            {"cameraVideoQuality", p.cameraVideoQuality(), 85},
            {"maxBandwidth", p.maxBandwidth(), 0},
            {"cameraResolution", p.cameraResolution(), 3},
            {"pipPosition", p.pipPosition(), 0},
        };
        // A record of zeros is passed on unchanged, so a microphone volume of 0 stays 0. The
        // defaults apply when the record itself is null; then the same volume becomes 100.
        for (const Field& f : fields)
            EXPECT_EQ(f.value, c.withRecord ? 0 : f.defaultValue) << f.name;
        EXPECT_FALSE(p.microphoneEchoSuppressionEnable());
        // The visit itself is the reply's either way.
        EXPECT_EQ(p.visitUrl(), QStringLiteral("rtmp://127.0.0.1/visit"));
    }
}

TEST(VideoVisitController, OnIosTheVisitTimesGoToTheLabelAndTheClosingPopupDoesNotExit)
{
    // The runtime version string is what selects the iOS behaviour; the visit is otherwise the
    // same running visit that other tests use.
    Visit v({.runtimeVersion = QStringLiteral("IOS 17.2")});
    v.beginRunning();
    EXPECT_TRUE(v.view().title().isEmpty());
    EXPECT_EQ(v.view().txtVisitationInfo(), VISIT_TIMES);
    // Raising the media's signal directly plays the part of a stop that arrives during the visit.
    Q_EMIT v.media->stopEvent(videovisit::StopEvent());
    EXPECT_EQ(v.dialog().content(), C::VISIT_END_IOS_TEXT);
    v.dialog().confirmHandler();
    // On this platform the popup has no exit action, so its button only closes it.
    EXPECT_EQ(v.ended, 0);
}

TEST(VideoVisitController, TheInitialMessageFollowsCheckInStartAndSuspension)
{
    const QString welcome = QStringLiteral("Welcome to your visit");
    struct Case {
        const char* name;
        VisitSpec visit;
        QStringList bulletins;
        QString labelAfterOneSecond;
        // Marks the case whose bulletin must be gone after the message duration; the other
        // bulletins have to stay.
        bool timed = false;
    };
    // The cases show which rule wins. A missing check-in outranks suspension and the start
    // message, and suspension outranks the start message. A start message of white space counts as
    // none. An offset of 0 already counts as started, so that countdown runs to the end at 1800
    // seconds and shows 29:59 after one second.
    const Case cases[] = {
        {"not checked in", {.startOffset = 60, .startMessage = welcome}, {C::QUEUE_TEXT}, QStringLiteral(" 00:00:59")},
        {"not checked in, started",
         {.startOffset = -5, .suspended = true},
         {C::QUEUE_TEXT},
         QStringLiteral(" 00:29:59")},
        {"checked in, waiting",
         {.startOffset = 60, .checkedIn = true, .startMessage = welcome},
         {welcome},
         QStringLiteral("Visit starts in: 00:00:59")},
        {"checked in, waiting, blank message",
         {.startOffset = 60, .checkedIn = true, .startMessage = QStringLiteral(" \n\t ")},
         {},
         QStringLiteral("Visit starts in: 00:00:59")},
        {"started and suspended",
         {.startOffset = 0, .checkedIn = true, .suspended = true, .startMessage = welcome},
         {C::SUSPENDED_TEXT},
         QStringLiteral(" 00:29:59")},
        {"running",
         {.startOffset = -30, .checkedIn = true, .startMessage = welcome},
         {welcome},
         QStringLiteral(" 00:29:59"),
         true},
        {"running without a start message", {.startOffset = -30, .checkedIn = true}, {}, QStringLiteral(" 00:29:59")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Visit v;
        v.begin(c.visit);
        // Read before any time passes, so these are the bulletins set up by the first result
        // itself.
        EXPECT_EQ(v.bulletins(), c.bulletins);
        v.rt.advance(1000);
        // The prefix appears only for a visitor who is checked in and still waiting. Before the
        // start the label counts to the start, as with 60 - 1 = 59 seconds, and afterwards to the
        // end.
        EXPECT_EQ(v.view().countdownClock(), c.labelAfterOneSecond);
        EXPECT_EQ(v.view().controller().suspended(), c.visit.suspended);
        // A timed start message goes after MESSAGE_DURATION; a system bulletin stays.
        v.rt.advance(C::MESSAGE_DURATION * 1000);
        // The running visit's start message disappears by now, while the same text shown to a
        // waiting visitor stays.
        EXPECT_EQ(v.bulletins(), c.timed ? QStringList() : c.bulletins);
    }
}

TEST(VideoVisitController, WhenTheStartComesThePrefixGoesAway)
{
    Visit v;
    // The start is two ticks away, so the test can look at the label just before, at and just
    // after it.
    v.begin({.startOffset = 2, .endOffset = 600, .checkedIn = true});
    v.rt.advance(1000);
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral("Visit starts in: 00:00:01"));
    v.rt.advance(1000); // the tick that reaches the start shows the old prefix and zero
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral("Visit starts in: 00:00:00"));
    EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: visitStartingHandler")));
    v.rt.advance(1000);
    // Three seconds have passed since the result, so the label now counts to the end: 600 - 3 =
    // 597 seconds, or 9 minutes and 57 seconds.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:09:57"));
}

TEST(VideoVisitController, TwelveHourClockTimes)
{
    // The edges are the hours 0 and 12, which both read as 12, and the change from AM to PM
    // between 11:59 and 12:00. Hours from 13 on lose twelve, so 13:07 becomes 1:07 PM. The minute
    // is padded to two digits and the hour is not.
    const std::tuple<int, int, const char*> cases[] = {{0, 0, "12:00 AM"},   {0, 5, "12:05 AM"},  {1, 5, "1:05 AM"},
                                                       {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"}, {13, 7, "1:07 PM"},
                                                       {23, 45, "11:45 PM"}, {9, 10, "9:10 AM"}};
    for (const auto& [hour, minute, text] : cases)
        EXPECT_EQ(C::getClockTime(hour, minute), QString::fromLatin1(text)) << hour << ":" << minute;
    EXPECT_EQ(C::doubleDigitFormat(7), QStringLiteral("07"));
    EXPECT_EQ(C::doubleDigitFormat(42), QStringLiteral("42"));
}

TEST(VideoVisitController, AnExtensionMovesTheTitlesEndTheClockAndShowsATimedBulletin)
{
    struct Case {
        int hour, minute;
        const char* parameters;
        const char* end;
    };
    // The new end is the local time plus the seconds in the parameters, not the old end plus them.
    // At 11:30 an extension of 3600 seconds gives 12:30 PM, and at 23:10 it passes midnight and
    // gives 12:10 AM.
    const Case cases[] = {{11, 30, "s=3600", "12:30 PM"},
                          {23, 10, "s=3600", "12:10 AM"},
                          {0, 5, "s=300", "12:10 AM"},
                          {13, 5, "s=3600", "2:05 PM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Visit v;
        // The time must be set before the event, because the controller works out the new end from
        // the clock at the moment the extension arrives.
        v.setLocalTime(c.hour, c.minute);
        v.beginRunning();
        Q_EMIT v.media->extendEvent(
            videovisit::ExtendEvent(videovisit::ExtendEvent::name, QString::fromLatin1(c.parameters)));
        EXPECT_EQ(v.view().title(), QStringLiteral("10:00 AM - ") + QString::fromLatin1(c.end));
        // The event's own parser supplies the expected number, so "s=300" gives 300 for both the
        // log line and the label.
        const int seconds = videovisit::ExtendEvent::secondsFromParameters(QString::fromLatin1(c.parameters));
        EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: extending by %1s").arg(seconds)));
        EXPECT_EQ(v.bulletins(), QStringList{C::EXTENDED_TEXT});
        v.rt.advance(1000);
        // The extension sets the remaining time instead of adding to it. With 300 seconds the
        // label reads 4:59 one second later, although 1800 seconds were left before the event.
        EXPECT_EQ(v.view().countdownClock(), util::CountdownClock::format(QString(), seconds - 1));
        v.rt.advance(C::MESSAGE_DURATION * 1000);
        EXPECT_TRUE(v.bulletins().isEmpty());
    }
}

TEST(VideoVisitController, CheckInMessagesSuspensionAndResumption)
{
    Visit v;
    v.begin({.startOffset = 120});
    // A visitor who is not checked in sees the queue text; the check-in below replaces it instead
    // of adding a second bulletin.
    EXPECT_EQ(v.bulletins(), QStringList{C::QUEUE_TEXT});
    Q_EMIT v.media->checkedInEvent(videovisit::CheckedInEvent());
    EXPECT_TRUE(v.view().controller().checkedIn());
    EXPECT_EQ(v.bulletins(), QStringList{C::CHECKED_IN_TEXT});
    v.rt.advance(1000);
    // Of the 120 seconds 119 remain. The prefix is there because the check-in event, unlike a poll
    // result, changes the check-in state.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral("Visit starts in: 00:01:59"));

    Q_EMIT v.media->messageEvent(videovisit::MessageEvent(videovisit::MessageEvent::name, QStringLiteral("Hello")));
    EXPECT_EQ(v.bulletins(), QStringList{QStringLiteral("Hello")});
    // A message without text takes the current message away and puts nothing in its place.
    Q_EMIT v.media->messageEvent(videovisit::MessageEvent(videovisit::MessageEvent::name, QString()));
    EXPECT_TRUE(v.bulletins().isEmpty());

    Q_EMIT v.media->suspendEvent(videovisit::SuspendEvent());
    EXPECT_TRUE(v.view().controller().suspended());
    EXPECT_EQ(v.bulletins(), QStringList{C::SUSPENDED_TEXT});
    Q_EMIT v.media->visitResumedEvent(videovisit::VisitResumedEvent());
    EXPECT_FALSE(v.view().controller().suspended());
    // A whole minute shows that the suspension bulletin has no time limit: resuming clears the
    // suspended flag and leaves the text up.
    v.rt.advance(60'000);
    EXPECT_EQ(v.bulletins(), QStringList{C::SUSPENDED_TEXT});
}

TEST(VideoVisitController, QualityEventsAreIgnoredBeforeCheckInBeforeTheStartWhileSuspendedAndWithoutAClock)
{
    struct Case {
        const char* name;
        VisitSpec visit;
        // Takes the clock away after a setup that would otherwise count as a running visit.
        bool deactivate = false;
    };
    const Case cases[] = {
        {"not checked in", {.startOffset = -60}},
        {"not started", {.startOffset = 60, .checkedIn = true}},
        {"suspended", {.startOffset = -60, .checkedIn = true, .suspended = true}},
        {"no clock", {.startOffset = -60, .checkedIn = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Visit v;
        v.begin(c.visit);
        // The application's deactivation discards the visit clock, and without it the controller
        // cannot tell whether the visit has started.
        if (c.deactivate)
            Q_EMIT v.rt.lifecycle().deactivate();
        // Some cases already show a queue or suspension text, so the events are judged by whether
        // the list changes, not by whether it is empty.
        const QStringList before = v.bulletins();
        // In a running visit the first and third of these events would show the quality bulletin
        // and the second would make the icon blink, so a guard that failed to hold would show up
        // in one of the checks.
        Q_EMIT v.media->remoteVideoQualityEvent(v.remote(QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT));
        Q_EMIT v.media->remoteVideoQualityEvent(v.remote(QualityLevels::DEGRADATION, QualityLevels::LOW_QUALITY));
        Q_EMIT v.media->publishVideoQualityEvent(v.publish(QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT));
        EXPECT_EQ(v.bulletins(), before);
        EXPECT_FALSE(v.view().qualityIcon()->shown());
        // Null here means that no quality bulletin was created at all, not merely that one is
        // hidden.
        EXPECT_EQ(v.view().bulletinGroup()->qualityBulletin(), nullptr);
    }
}

TEST(VideoVisitController, QualityEventsOfARunningVisit)
{
    struct Case {
        const char* name;
        bool remoteSource;
        QString change;
        qint32 level;
        bool bulletin;
        bool blinking;
    };
    // A loss of video shows the bulletin whichever side reports it. Low quality makes the icon
    // blink only when the remote side reports it. Other levels of degradation, and an improvement
    // with nothing to undo, leave the screen as it is.
    const Case cases[] = {
        {"remote, no video", true, QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT, true, false},
        {"remote, low", true, QualityLevels::DEGRADATION, QualityLevels::LOW_QUALITY, false, true},
        {"remote, other degradation", true, QualityLevels::DEGRADATION, 3, false, false},
        {"published, no video", false, QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT, true, false},
        {"published, low", false, QualityLevels::DEGRADATION, QualityLevels::LOW_QUALITY, false, false},
        {"published, improvement", false, QualityLevels::IMPROVEMENT, QualityLevels::HIGH_QUALITY, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh visit for each case keeps an earlier bulletin or a blinking icon from being
        // counted in the next one.
        Visit v;
        v.beginRunning();
        if (c.remoteSource)
            Q_EMIT v.media->remoteVideoQualityEvent(v.remote(c.change, c.level));
        else
            Q_EMIT v.media->publishVideoQualityEvent(v.publish(c.change, c.level));
        EXPECT_EQ(v.bulletins(), c.bulletin ? QStringList{C::QUALITY_TEXT} : QStringList());
        EXPECT_EQ(v.view().qualityIcon()->blinking(), c.blinking);
        EXPECT_EQ(v.view().qualityIcon()->shown(), c.blinking);
    }
}

TEST(VideoVisitController, AnImprovementStopsTheIconAndTakesTheQualityBulletinAway)
{
    Visit v;
    v.beginRunning();
    // The bulletin and the icon are both brought up first, so the improvement has something to
    // undo in each.
    Q_EMIT v.media->remoteVideoQualityEvent(v.remote(QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT));
    Q_EMIT v.media->publishVideoQualityEvent(v.publish(QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT));
    Q_EMIT v.media->remoteVideoQualityEvent(v.remote(QualityLevels::DEGRADATION, QualityLevels::LOW_QUALITY));
    EXPECT_EQ(v.bulletins(), QStringList{C::QUALITY_TEXT}); // the same text twice: one bulletin
    EXPECT_TRUE(v.view().qualityIcon()->blinking());
    // A single remote improvement is enough: it stops the icon and also removes the bulletin that
    // the published event had asked for.
    Q_EMIT v.media->remoteVideoQualityEvent(v.remote(QualityLevels::IMPROVEMENT, QualityLevels::HIGH_QUALITY));
    EXPECT_FALSE(v.view().qualityIcon()->blinking());
    EXPECT_FALSE(v.view().qualityIcon()->shown());
    EXPECT_TRUE(v.bulletins().isEmpty());
}

TEST(VideoVisitController, TheClockTheStopAndTheVisitEndedEventAllEndTheVisit)
{
    enum class Source { Clock, Stop, VisitEnded };
    const std::pair<Source, const char*> cases[] = {
        {Source::Clock, "clock"}, {Source::Stop, "stop"}, {Source::VisitEnded, "visit ended"}};
    for (const auto& [source, name] : cases) {
        SCOPED_TRACE(name);
        Visit v;
        // The end is three seconds away, so the clock case reaches it with the one second and the
        // two seconds advanced below.
        v.begin({.startOffset = -60, .endOffset = 3, .checkedIn = true});
        media::SyntheticCamera camera(QStringLiteral("cam"), true, media::PermissionBehaviour::Granted, {},
                                      v.rt.clock());
        ASSERT_TRUE(camera.setMode(640, 480, 15));
        // The self view is sized and placed within this display area, so the area must be known
        // before the event arrives.
        v.view().pipDisplay()->setDisplaySize(1280, 720);
        Q_EMIT v.media->pipChangedEvent(
            videovisit::PIPChangedEvent(videovisit::PIPChangedEvent::name, 1, 0.25, &camera));
        // The self view has to be visible first; otherwise the check that the end hides it would
        // prove nothing.
        ASSERT_TRUE(v.view().pipDisplay()->shown());
        v.rt.advance(1000);
        EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:00:02"));
        if (source == Source::Clock)
            v.rt.advance(2000);
        else if (source == Source::Stop)
            Q_EMIT v.media->stopEvent(videovisit::StopEvent());
        else
            Q_EMIT v.media->visitEndedEvent(videovisit::VisitEndedEvent());
        EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: visitEndHandler")));
        // The stop and the visit ended event arrive with two seconds left, so in those cases the
        // end itself sets the label to zero. In the clock case the countdown has got there: 3 - 1
        // - 2 = 0.
        EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:00:00"));
        EXPECT_FALSE(v.app->visitClock()->running());
        EXPECT_EQ(v.media->calls, (QStringList{QStringLiteral("startup"), QStringLiteral("shutdown")}));
        EXPECT_FALSE(v.view().pipDisplay()->shown());
        // The camera is a local object that the view does not own, so the end clears the pointer
        // as well as hiding the view.
        EXPECT_EQ(v.view().pipDisplay()->camera(), nullptr);
        ASSERT_TRUE(v.dialog().isOpen());
        EXPECT_EQ(v.dialog().title(), QStringLiteral("Info"));
        EXPECT_EQ(v.dialog().content(), C::VISIT_END_TEXT);
        // The end leaves keep-awake as it is.
        EXPECT_EQ(v.idle.idleMode(), runtime::IdleMode::KeepAwake);
        v.dialog().confirmHandler();
        // The visitor leaves the application by the popup's button; the end of the visit alone
        // does not exit.
        EXPECT_EQ(v.ended, 1);
    }
}

TEST(VideoVisitController, TwoEndEventsRunTheEndTwiceAndTheSecondPopupReplacesTheFirst)
{
    Visit v;
    v.beginRunning();
    Q_EMIT v.media->stopEvent(videovisit::StopEvent());
    Q_EMIT v.media->visitEndedEvent(videovisit::VisitEndedEvent());
    // The end handler has no guard against a repeat, so the media must accept a second shutdown.
    EXPECT_EQ(v.media->calls.count(QStringLiteral("shutdown")), 2);
    EXPECT_EQ(v.lines().count(QStringLiteral("DEBUG VideoVisitController: visitEndHandler")), 2);
    ASSERT_TRUE(v.dialog().isOpen());
    v.dialog().confirmHandler();
    EXPECT_FALSE(v.dialog().isOpen());
    // One exit, not two: the second popup discarded the first one's action, and the press closes
    // the only box there is.
    EXPECT_EQ(v.ended, 1);
}

TEST(VideoVisitController, WithoutAClockTheHandlersLeaveOutTheirClockSteps)
{
    Visit v;
    v.begin({.startOffset = 60});
    v.rt.advance(1000);
    // Taken after one tick so that it holds a real countdown, which the end of the visit must
    // leave untouched.
    const QString label = v.view().countdownClock();
    // Deactivating the application removes the clock while the media and the controller stay, so
    // the events below still reach their handlers.
    Q_EMIT v.rt.lifecycle().deactivate();
    ASSERT_EQ(v.app->visitClock(), nullptr);

    Q_EMIT v.media->checkedInEvent(videovisit::CheckedInEvent());
    EXPECT_EQ(v.bulletins().last(), C::CHECKED_IN_TEXT);
    Q_EMIT v.media->extendEvent(videovisit::ExtendEvent(videovisit::ExtendEvent::name, QStringLiteral("s=600")));
    // Only the start is compared, because the new end depends on the wall clock, which this test
    // does not set.
    EXPECT_TRUE(v.view().title().startsWith(QStringLiteral("10:00 AM - ")));
    EXPECT_EQ(v.bulletins().last(), C::EXTENDED_TEXT);
    Q_EMIT v.media->stopEvent(videovisit::StopEvent());
    // With a clock the end would set the label to zero; without one that step is skipped and the
    // last text stays. The shutdown and the closing popup do not depend on the clock.
    EXPECT_EQ(v.view().countdownClock(), label);
    EXPECT_EQ(v.media->calls.last(), QStringLiteral("shutdown"));
    EXPECT_EQ(v.dialog().content(), C::VISIT_END_TEXT);
}

// An end in the year 9999, as the settings service sends it, is read as the
// farthest end the field holds: the visit runs on.
TEST(VideoVisitController, AVisitEndingInTheYear9999DoesNotEnd)
{
    Visit v;
    // The end offset is sent as a string of digits, and its value is far beyond what a signed
    // 32-bit number can hold.
    const QByteArray json = R"({"login": "ann", "password": "open-sesame", "currentVisit": {
        "startOffset": -60, "endOffset": "253402300799", "checkedIn": true, "startTimeString": "10:00 AM",
        "endTimeString": "12:00 AM", "serverMrl": "rtmp://127.0.0.1:1935/visit", "publishName": "v", "playName": "f"},
      "audioVideoSettings": {"cameraMaxFpsSet": 15}})";
    tools::SettingsService service(tools::VisitFile::parse(json).value(), v.rt.clock());
    ASSERT_NE(service.listen(), 0);
    v.activate();
    ASSERT_EQ(v.settings.requests.size(), 1u);
    // The address in the store points the settings client at the local service, so the reply goes
    // through the real request and parsing code.
    v.rt.store().setValue(services::SettingsServiceAddress::STORE_KEY, service.baseAddress());
    QNetworkAccessManager network;
    QObject clients;
    auto* client = new services::KivoraMobileSettingsService(v.rt, network, &clients);
    std::optional<QVariant> reply;
    services::AsyncToken* token = client->getKivoraSettings(QStringLiteral("ann"), QStringLiteral("open-sesame"));
    QObject::connect(token, &services::AsyncToken::result, [&](const QVariant& value) { reply = value; });
    // This reply crosses a real network connection, so the test waits in real time; advancing the
    // simulated clock would not bring it.
    ASSERT_TRUE(test::waitFor([&] { return reply.has_value(); }));

    // The parsed reply is handed to the request that the controller is already waiting on, as
    // though its own service had answered.
    Q_EMIT v.settings.requests[0].call->result(*reply);
    ASSERT_EQ(v.media->calls, QStringList{QStringLiteral("startup")});
    // The end is limited to the largest signed 32-bit value instead of wrapping to a negative one,
    // which would mean a visit already over.
    EXPECT_EQ(v.media->started->endOffset(), 2147483647);
    v.rt.advance(10 * 60 * 1000);
    EXPECT_FALSE(v.logged(QStringLiteral("DEBUG VideoVisitController: visitEndHandler")));
    EXPECT_FALSE(v.dialog().isOpen());
    ASSERT_NE(v.app->visitClock(), nullptr);
    EXPECT_TRUE(v.app->visitClock()->running());
    // Ten minutes leave 2147483647 - 600 = 2147483047 seconds: 596523 hours, 4 minutes and 7
    // seconds. The hours are neither wrapped into days nor cut to two digits.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 596523:04:07"));
    EXPECT_EQ(v.media->calls, QStringList{QStringLiteral("startup")});
}

TEST(VideoVisitController, LeavingTheScreenShutsTheMediaDownAndItsReturnStartsAnew)
{
    Visit v;
    v.begin({.startOffset = -60, .endOffset = 1800, .checkedIn = true});
    v.rt.advance(1000);
    // The screen alone stops being active: the clock stays, but its label is no longer copied.
    v.view().setActive(false);
    EXPECT_TRUE(v.logged(QStringLiteral("DEBUG VideoVisitController: viewDeactivateHandler")));
    EXPECT_TRUE(v.logged(QStringLiteral("DEBUG KivoraVideo: --- End View --- \n")));
    EXPECT_EQ(v.media->calls.last(), QStringLiteral("shutdown"));
    EXPECT_FALSE(v.view().pipDisplay()->shown());
    ASSERT_NE(v.app->visitClock(), nullptr);
    const QString label = v.view().countdownClock();
    // The clock goes on counting through these five seconds, so an unchanged label means that the
    // controller has stopped listening to it.
    v.rt.advance(5000);
    EXPECT_EQ(v.view().countdownClock(), label);
    EXPECT_TRUE(v.app->visitClock()->running());

    // The screen becomes active again: the start sequence runs anew.
    v.view().setActive(true);
    // Becoming active again sends a new settings request; the visit does not resume from what was
    // known before.
    ASSERT_EQ(v.settings.requests.size(), 2u);
    v.settings.answer(1, settingsRecord({.startOffset = -100, .endOffset = 100, .checkedIn = true}));
    EXPECT_EQ(v.media->calls.count(QStringLiteral("startup")), 2);
    EXPECT_EQ(v.media->started->endOffset(), 100);
    v.rt.advance(1000);
    // The second answer puts the end 100 seconds away, so after one second 99 remain, which is 1
    // minute and 39 seconds.
    EXPECT_EQ(v.view().countdownClock(), QStringLiteral(" 00:01:39"));
}

TEST(VideoVisitController, TheApplicationsDeactivationAndActivationLeaveTheVisitAndItsPopupAlone)
{
    Visit v;
    v.beginRunning();
    // The number of media calls before the end lets the later check look only at what came after
    // this point.
    const qsizetype calls = v.media->calls.size();
    Q_EMIT v.media->visitEndedEvent(videovisit::VisitEndedEvent());
    ASSERT_TRUE(v.dialog().isOpen());
    ASSERT_EQ(v.dialog().content(), C::VISIT_END_TEXT);

    // These are the application's signals, not the screen's. The screen stays active through both,
    // so neither of the controller's activation handlers runs.
    Q_EMIT v.rt.lifecycle().deactivate();
    Q_EMIT v.rt.lifecycle().activate();
    EXPECT_TRUE(v.view().active());
    EXPECT_FALSE(v.logged(QStringLiteral("DEBUG VideoVisitController: viewDeactivateHandler")));
    // The one activation counted is that of the initial start.
    EXPECT_EQ(v.lines().count(QStringLiteral("DEBUG VideoVisitController: viewActivateHandler")), 1);
    // The closing popup stays up with its way out, and no request or busy popup follows.
    EXPECT_TRUE(v.dialog().isOpen());
    EXPECT_EQ(v.dialog().content(), C::VISIT_END_TEXT);
    EXPECT_FALSE(v.app->busy());
    // A second request here would mean that the start sequence had run again, and that would have
    // closed the popup and its way out.
    EXPECT_EQ(v.settings.requests.size(), 1u);
    EXPECT_EQ(v.media->calls.mid(calls), QStringList{QStringLiteral("shutdown")}); // the visit end's own
    v.dialog().confirmHandler();
    EXPECT_EQ(v.ended, 1);
}

TEST(VideoVisitController, EachPopupThatWaitsForTheVisitorAsksForTheirAttention)
{
    // Each way to a popup, and the title and text the visitor is told.
    struct Case {
        const char* what;
        // Takes a running visit to its popup by raising the media event that causes it.
        std::function<void(Visit&)> reach;
        QString title;
        QString text;
    };
    const QList<Case> cases{
        {"visit end", [](Visit& v) { Q_EMIT v.media->visitEndedEvent(videovisit::VisitEndedEvent()); },
         QStringLiteral("Info"), C::VISIT_END_TEXT},
        {"internal error", [](Visit& v) { Q_EMIT v.media->internalErrorEvent(videovisit::InternalErrorEvent()); },
         QStringLiteral("Error"), C::INTERNAL_ERROR_TEXT},
    };
    for (const Case& c : cases) {
        Visit v;
        v.beginRunning();
        // Nothing has asked for attention up to here, so the single request found below comes from
        // the popup.
        EXPECT_TRUE(v.attention.requests.isEmpty()) << c.what;
        c.reach(v);
        EXPECT_EQ(v.attention.requests, QStringList{c.title + QStringLiteral(": ") + c.text}) << c.what;
    }
    // The remaining two popups come up before a visit runs, so they cannot share the loop's setup.
    Visit noVisit;
    noVisit.start({});
    noVisit.complete();
    EXPECT_EQ(noVisit.attention.requests, QStringList{QStringLiteral("Info: ") + C::NO_VISIT_TEXT});
    Visit timedOut;
    timedOut.activate();
    // The first request is left unanswered for the whole timeout, which brings up the popup about
    // the unavailable server.
    timedOut.rt.advance(KivoraVideo::WEBSERVICE_TIMEOUT);
    EXPECT_EQ(timedOut.attention.requests,
              QStringList{QStringLiteral("Error: ") + KivoraVideo::SERVER_NOT_AVAILABLE_TEXT});
}

TEST(VideoVisitController, ButtonsSwitchCameraAndLeave)
{
    Visit v({.devices = ShellFixture::TWO_CAMERAS});
    v.beginRunning();
    v.view().cameraButtonClicked();
    EXPECT_EQ(v.bulletins(), QStringList{C::CAMERA_CHANGED_TEXT});
    // The camera bulletin has its own duration, given in seconds, while the runtime advances in
    // milliseconds.
    v.rt.advance(C::FLASH_DURATION * 1000);
    EXPECT_TRUE(v.bulletins().isEmpty());
    // The media now reports that the camera did not change. The button still reaches it, hence two
    // calls below, but no bulletin is shown.
    v.media->nextCameraResult = false;
    v.view().cameraButtonClicked();
    EXPECT_TRUE(v.bulletins().isEmpty());
    EXPECT_EQ(v.media->calls.count(QStringLiteral("nextCamera")), 2);
    // Leaving by the button exits straight away, without a popup to confirm first.
    v.view().leaveButtonClicked();
    EXPECT_EQ(v.ended, 1);
}

TEST(VideoVisitController, AnInternalErrorShowsTheErrorPopupWhoseButtonExits)
{
    Visit v;
    v.beginRunning();
    Q_EMIT v.media->internalErrorEvent(videovisit::InternalErrorEvent());
    ASSERT_TRUE(v.dialog().isOpen());
    EXPECT_EQ(v.dialog().title(), QStringLiteral("Error"));
    EXPECT_EQ(v.dialog().content(), C::INTERNAL_ERROR_TEXT);
    // The error popup has an exit action, so confirming it ends the application as the closing
    // popup does.
    v.dialog().confirmHandler();
    EXPECT_EQ(v.ended, 1);
}

TEST(VideoVisitController, ThePipEventPlacesTheSelfView)
{
    Visit v;
    v.beginRunning();
    media::SyntheticCamera camera(QStringLiteral("cam"), true, media::PermissionBehaviour::Granted, {}, v.rt.clock());
    // The mode gives the camera a 4:3 picture, and the self view's width follows from that shape.
    ASSERT_TRUE(camera.setMode(640, 480, 15));
    videovisit::PIPComponent& pip = *v.view().pipDisplay();
    pip.setDisplaySize(1280, 720);
    Q_EMIT v.media->pipChangedEvent(videovisit::PIPChangedEvent(videovisit::PIPChangedEvent::name, 1, 0.25, &camera));
    EXPECT_TRUE(pip.shown());
    // The height is a quarter of the display's, 720 × 0.25 = 180, and the 4:3 picture makes the
    // width 240. The view touches the right edge, as 1280 - 240 = 1040, and its lower edge at 495
    // + 180 = 675 is 45 pixels above the bottom.
    EXPECT_EQ(QRect(pip.x(), pip.y(), pip.width(), pip.height()), QRect(1040, 495, 240, 180));
    EXPECT_EQ(pip.camera(), &camera);
    // Position 0 hides the self view, even though the event still carries a size and a camera.
    Q_EMIT v.media->pipChangedEvent(videovisit::PIPChangedEvent(videovisit::PIPChangedEvent::name, 0, 0.25, &camera));
    EXPECT_FALSE(pip.shown());
}

TEST(VideoVisitController, PermissionRequestsAndTheirSixLines)
{
    // These texts have to match the log letter for letter, spelling and spacing included, because
    // the lines are compared whole.
    const QString cameraGranted = QStringLiteral("DEBUG VideoVisitController: get permit to truen oncamera");
    const QString cameraDenied =
        QStringLiteral("DEBUG VideoVisitController: user deny to get permit to truen on camera");
    const QString cameraError = QStringLiteral("DEBUG VideoVisitController: get permit to truen oncamera has error");
    const QString micGranted = QStringLiteral("DEBUG VideoVisitController: get permit to truen on microphone");
    const QString micDenied =
        QStringLiteral("DEBUG VideoVisitController: user deny to get permit to truen on microphone");
    const QString micError = QStringLiteral("DEBUG VideoVisitController: get permit to truen on microphone has error");
    struct Case {
        const char* devices;
        QStringList lines;
    };
    // A device without a suffix is not asked for and logs nothing. "ask" ends in a grant, "deny"
    // in a refusal and "fail" in an error. A microphone missing from the list also logs the error
    // line, as the last case shows.
    const Case cases[] = {
        {"camera;microphone", {}},
        {"camera:ask;microphone:ask", {cameraGranted, micGranted}},
        {"camera:deny;microphone:deny", {cameraDenied, micDenied}},
        {"camera:fail;microphone:fail", {cameraError, micError}},
        {"camera;microphone:ask", {micGranted}},
        {"camera:ask;microphone", {cameraGranted}},
        {"camera", {micError}},
    };
    // The log holds other lines too, so it is filtered by these six before it is compared.
    const QStringList permissionLines = {cameraGranted, cameraDenied, cameraError, micGranted, micDenied, micError};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        Visit v({.devices = QString::fromLatin1(c.devices)});
        v.activate();
        // The visit goes on without waiting for the answers.
        EXPECT_EQ(v.settings.requests.size(), 1u);
        v.rt.advance(1); // the answers arrive as later events
        QStringList seen;
        for (const QString& line : v.lines())
            if (permissionLines.contains(line))
                seen << line;
        // The comparison covers the order as well: the camera's answer is logged before the
        // microphone's.
        EXPECT_EQ(seen, c.lines);
    }
}
