// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/AppFixture.h"

#include "log/MessageFormat.h"

#include "log/CustomTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace kivora;
using kivora::services::SettingsServiceAddress;
using kivora::test::settingsRecord;
using kivora::test::settingsWithoutVisit;
using kivora::test::ShellFixture;

namespace {

// Drives the application shell inside the test process, with time moved by hand, a settings
// service that the test answers by request number, and the log kept as lines. An invocation sets
// the stored address and the credentials, requests read them, and answers feed the busy popup, the
// subscribers and the countdown clock. A test calls start() before it uses the application;
// complete() then makes the screen active, which sends the initial request. Tests that skip
// complete() therefore see no request but those they cause themselves.
const QString TIMEOUT_TEXT = KivoraVideo::SERVER_NOT_AVAILABLE_TEXT;

// Joins the test framework's base with the fixture, so a test reaches the runtime, the service and
// the log as its own members. Tests that need other start values, or a fresh start for each case,
// make a separate ShellFixture and leave this one unstarted.
struct Shell : ::testing::Test, ShellFixture {
    std::optional<QString> stored() const
    {
        // The cast lets a const helper reach the runtime's store, which is handed out through a
        // non-const call. It only reads a value, and the test object itself is not const.
        return const_cast<Shell*>(this)->rt.store().value(SettingsServiceAddress::STORE_KEY);
    }
};

} // namespace

TEST_F(Shell, StartUpLoadsTheBuildConfigurationLogsTheScreenAndTakesTheLaunchUri)
{
    // The screen's numbers are set before start(), because the shell logs them while it starts.
    // The dimensions are pixels divided by 480 dots per inch: 1080 / 480 = 2.25 and 1920 / 480 =
    // 4. The application's 320 is logged but does not enter the result, which would otherwise be
    // 3.375x6.
    runtime::AppInfo& info = rt.mutableAppInfo();
    info.screenWidth = 1080;
    info.screenHeight = 1920;
    info.screenDpi = 480;
    info.runtimeDpi = 480;
    info.applicationDpi = 320;
    start();
    EXPECT_FALSE(app->view()->active());
    complete();
    EXPECT_EQ(rt.store().value(QStringLiteral("PRODUCTION")), QStringLiteral("true"));
    const QStringList all = lines();
    const QStringList expectedInOrder = {
        QStringLiteral("DEBUG KivoraVideo: Resolution: 1080x1920"),
        QStringLiteral("DEBUG KivoraVideo: Dimensions: 2.25x4"),
        QStringLiteral("DEBUG KivoraVideo: screenDPI: 480, runtimeDPI: 480, applicationDPI: 320"),
        QStringLiteral("DEBUG KivoraVideo: onInvoke with event arguments "
                       "kivora://visits.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=********"),
        QStringLiteral("DEBUG KivoraVideo: onAppComplete"),
    };
    qsizetype from = 0;
    for (const QString& line : expectedInOrder) {
        // Each search begins after the previous match, so the lines must appear in this order,
        // though others may stand between them. An absent line gives -1, which is below the start
        // position and fails; the maximum then keeps the position from moving back for the lines
        // that follow.
        const qsizetype at = all.indexOf(line, from);
        EXPECT_GE(at, from) << line.toStdString();
        from = std::max(from, at + 1);
    }
    // The address is built from the URI: the protocol parameter gives the scheme, and the last
    // path segment, "start", is dropped while "/svc/" stays.
    EXPECT_EQ(stored(), QStringLiteral("https://visits.example/svc/"));
    EXPECT_EQ(app->visitorLogin(), QStringLiteral("ann"));
    EXPECT_EQ(app->visitorPassword(), QStringLiteral("open-sesame"));
    EXPECT_TRUE(app->isReadyForWebServiceRequest());
    // The launch URI has been taken before the screen becomes active.
    EXPECT_TRUE(app->view()->active());
}

TEST_F(Shell, ThePasswordNeverReachesALogLineWhetherTheUriParsesOrNot)
{
    // The password stands last, first, before a broken pair and after one, and once under an
    // encoded name: "%50" is "P", so "visitor%50assword" is the same parameter. Masking has to
    // work on the raw text too, since a URI that fails to parse is logged as well.
    const QStringList uris = {
        LAUNCH_URI,
        QStringLiteral("kivora://h/start?visitorPassword=open-sesame&protocol=http&visitorLogin=ann"),
        QStringLiteral("kivora://h/start?protocol=http&visitorLogin=ann&visitorPassword=open-sesame&broken"),
        QStringLiteral("kivora://h/start?broken&visitorPassword=open-sesame"),
        QStringLiteral("kivora://h/start?protocol=http&visitor%50assword=open-sesame&visitorLogin=ann"),
    };
    start({});
    // The second argument is no URI at all, yet it carries the password and is logged with the
    // invocation, so the mask has to cover the whole argument list.
    for (const QString& uri : uris)
        Q_EMIT rt.lifecycle().invoke({uri, QStringLiteral("--visitorPassword=open-sesame")});
    EXPECT_TRUE(logged(QStringLiteral("ERROR KivoraVideo: Couldn't parse crosslaunch URI: "
                                      "kivora://h/start?broken&visitorPassword=********")));
    // The search is for a piece of the password, so a mask that covers just its beginning would
    // also fail.
    for (const QString& line : lines())
        EXPECT_FALSE(line.contains(QStringLiteral("sesame"))) << line.toStdString();
}

TEST_F(Shell, AHugeLaunchUriGoesIntoTheLogCapped)
{
    const QString host(100 * 1024, u'h');
    start({QStringLiteral("kivora://") + host + QStringLiteral("/start?protocol=http&visitorLogin=ann")});
    const QStringList uriLines = lines().filter(QStringLiteral("kivora://hhh"));
    ASSERT_EQ(uriLines.size(), 2); // the invocation, and the failure to parse
    for (const QString& line : uriLines) {
        // The 100 bytes on top of the limit leave room for the level, the logger's name, the
        // message around the value and the note about what was left out.
        EXPECT_LT(line.toUtf8().size(), log::MAX_VALUE_BYTES + 100) << line.left(100).toStdString();
        // The URI is 9 bytes of scheme, 102400 of host and 37 of path and query, 102446 in all.
        // With 98350 left out, 4096 bytes of it remain in the line.
        EXPECT_TRUE(line.endsWith(QStringLiteral(" (102446 bytes, 98350 left out)")));
    }
}

TEST_F(Shell, TheShellsOwnTargetWritesTheLogFileWhenNoneIsSetUpAndThePasswordStaysOut)
{
    // The fixture's target is taken away before start(), since the shell sets up its own only when
    // it finds none.
    facade.setTarget(nullptr);
    start();
    complete();
    EXPECT_TRUE(facade.hasTarget());
    const QString path = app->logTarget().currentFilePath();
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read while the application is still running, so the lines must reach it as they
    // are logged and not just when the log is closed.
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("KivoraVideo: onAppComplete")));
    EXPECT_TRUE(text.contains(QStringLiteral("visitorPassword=********")));
    EXPECT_FALSE(text.contains(QStringLiteral("open-sesame")));
    // The store file holds the address only.
    QFile store(rt.store().filePath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains("open-sesame"));
}

TEST_F(Shell, InvocationsReplaceOrKeepTheAddressAndTheCredentials)
{
    struct Case {
        const char* name;
        QStringList args;
        // An empty optional means that the URI did not carry the parameter; an empty string means
        // that it did, without a value. Being ready for a request depends on this difference: both
        // parameters must be present, but they may be empty.
        std::optional<QString> address, login, password;
        bool ready;
    };
    const std::optional<QString> none;
    // Each case starts from the fixture's launch URI, with "ann" and "open-sesame" at
    // visits.example. A URI that parses replaces the address, the login and the password together,
    // so bob's login is never paired with ann's password. One that does not parse changes none of
    // them, not even the address.
    const Case cases[] = {
        {"second cross-launch replaces",
         {QStringLiteral("kivora://other.example/x/start?protocol=http&visitorLogin=bob&visitorPassword=pw2")},
         QStringLiteral("http://other.example/x/"),
         QStringLiteral("bob"),
         QStringLiteral("pw2"),
         true},
        {"a slash in the unencoded password stays out of the store",
         {QStringLiteral("kivora://h/svc/start?protocol=http&visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3/%41")},
         QStringLiteral("http://h/svc/"),
         QStringLiteral("ann"),
         QStringLiteral("Zq1"),
         true},
        {"absent password replaces too",
         {QStringLiteral("kivora://h/start?protocol=http&visitorLogin=bob")},
         QStringLiteral("http://h/"),
         QStringLiteral("bob"),
         none,
         false},
        {"empty credentials count",
         {QStringLiteral("kivora://h/start?protocol=http&visitorLogin=&visitorPassword=")},
         QStringLiteral("http://h/"),
         QString(),
         QString(),
         true},
        {"unparsable keeps everything",
         {QStringLiteral("kivora://bad/start?visitorLogin")},
         QStringLiteral("https://visits.example/svc/"),
         QStringLiteral("ann"),
         QStringLiteral("open-sesame"),
         true},
        {"no arguments keeps everything",
         {},
         QStringLiteral("https://visits.example/svc/"),
         QStringLiteral("ann"),
         QStringLiteral("open-sesame"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the credentials and the address of one case from
        // showing up in the next.
        ShellFixture f;
        f.start();
        const qsizetype before = f.lines().size();
        Q_EMIT f.rt.lifecycle().invoke(c.args);
        EXPECT_EQ(f.rt.store().value(SettingsServiceAddress::STORE_KEY), c.address);
        EXPECT_EQ(f.app->visitorLogin(), c.login);
        EXPECT_EQ(f.app->visitorPassword(), c.password);
        EXPECT_EQ(f.app->isReadyForWebServiceRequest(), c.ready);
        // An invocation starts no request by itself.
        EXPECT_TRUE(f.settings.requests.empty());
        if (c.args.isEmpty()) {
            // Even an invocation without arguments is logged, as exactly one line that ends after
            // the space, with no parse error behind it.
            EXPECT_EQ(f.lines().mid(before),
                      QStringList{QStringLiteral("DEBUG KivoraVideo: onInvoke with event arguments ")});
        }
    }
}

TEST_F(Shell, APollAfterASecondCrossLaunchUsesTheNewCredentialsAndAddress)
{
    start();
    app->startWebServicePolling();
    // The invocation comes after polling has begun and before the first tick. Address and
    // credentials must be looked up at each request; copies taken when polling started would still
    // send ann's.
    Q_EMIT rt.lifecycle().invoke(
        {QStringLiteral("kivora://new.example/start?protocol=http&visitorLogin=bob&visitorPassword=pw2")});
    rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    ASSERT_EQ(settings.requests.size(), 1u);
    EXPECT_EQ(settings.requests[0].login, QStringLiteral("bob"));
    EXPECT_EQ(settings.requests[0].password, QStringLiteral("pw2"));
    EXPECT_EQ(settings.requests[0].storedAddress, QStringLiteral("http://new.example/"));
}

TEST_F(Shell, ARestartWithoutALaunchUriKeepsTheAddressButIsNotReady)
{
    // Stands for an earlier run that left its address behind. The credentials are not stored, so
    // without a launch URI there is nothing to log in with, and the request is skipped with a
    // warning and never reaches the service.
    rt.store().setValue(SettingsServiceAddress::STORE_KEY, QStringLiteral("https://visits.example/svc/"));
    start({});
    EXPECT_FALSE(app->isReadyForWebServiceRequest());
    app->webServiceRequest();
    EXPECT_TRUE(settings.requests.empty());
    EXPECT_TRUE(logged(QStringLiteral("WARN KivoraVideo: skipping because login info is missing")));
}

TEST_F(Shell, AFirstResultWithinTheTimeOutClosesTheBusyPopupAndNoTimeOutPopupFollows)
{
    start();
    app->initialWebServiceRequest();
    EXPECT_TRUE(app->busy());
    EXPECT_EQ(idle.changes, QStringList{QStringLiteral("keepAwake")});
    ASSERT_EQ(settings.requests.size(), 1u);
    EXPECT_EQ(settings.requests[0].login, QStringLiteral("ann"));
    // One millisecond before the time-out of 10 seconds, the latest moment at which an answer
    // still prevents the popup.
    rt.advance(9999);
    settings.answer(0, settingsRecord(60, 600));
    EXPECT_FALSE(app->busy());
    // A full minute more shows that the answer stopped the time-out and did not merely close the
    // busy popup ahead of it.
    rt.advance(60'000);
    EXPECT_FALSE(app->dialogBox()->isOpen());
    EXPECT_FALSE(logged(QStringLiteral("ERROR KivoraVideo: Error: Server not available.")));
    // The first result does not let the device sleep again: it stays awake, unlike after a
    // time-out, which returns it to normal.
    EXPECT_EQ(idle.changes, QStringList{QStringLiteral("keepAwake")});
}

TEST_F(Shell, AReplysNotesAreWarnedInTheLog)
{
    start();
    app->initialWebServiceRequest();
    const QString note =
        QStringLiteral("CurrentVisitationInfo.endOffset: \"1e308\" is beyond the 32-bit range, read as 2147483647");
    Q_EMIT settings.requests.at(0).call->note(note);
    EXPECT_TRUE(logged(QStringLiteral("WARN KivoraVideo: Settings reply: ") + note));
}

TEST_F(Shell, AFaultKeepsTheBusyPopupUntilTheTimeOutPopupWhoseButtonExits)
{
    start();
    app->initialWebServiceRequest();
    rt.advance(1000);
    settings.fail(0, QStringLiteral("HTTP 503"));
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: Web service failure: HTTP 503")));
    EXPECT_TRUE(app->busy());
    // The time-out counts from the request and not from the fault: 1000 + 8999 = 9999 ms, so the
    // busy popup is still up, and the next millisecond brings the error. A fault neither shortens
    // nor restarts the wait.
    rt.advance(8999);
    EXPECT_TRUE(app->busy());
    EXPECT_FALSE(app->dialogBox()->isOpen());
    rt.advance(1);
    EXPECT_FALSE(app->busy());
    EXPECT_TRUE(logged(QStringLiteral("ERROR KivoraVideo: Error: Server not available.")));
    components::DialogBox* box = app->dialogBox();
    ASSERT_TRUE(box->isOpen());
    EXPECT_EQ(box->title(), QStringLiteral("Error"));
    EXPECT_EQ(box->content(), TIMEOUT_TEXT);
    EXPECT_FALSE(box->cancelVisible());
    EXPECT_FALSE(app->enabled());
    EXPECT_EQ(idle.changes, (QStringList{QStringLiteral("keepAwake"), QStringLiteral("normal")}));

    int exiting = 0;
    // The listener does not cancel, so the exit goes through. The count shows that the popup's
    // button takes the regular exit path, where listeners are asked first, and does not end the
    // application directly.
    QObject::connect(&rt.lifecycle(), &runtime::AppLifecycle::exiting, [&](runtime::ExitRequest&) { ++exiting; });
    box->confirmHandler();
    EXPECT_EQ(exiting, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(app->enabled());
}

TEST_F(Shell, AResultAfterTheTimeOutStillReachesTheSubscribers)
{
    start();
    QList<QVariant> results;
    QObject::connect(&app->webServiceResponse(), &WebServiceResponse::result,
                     [&](const QVariant& value) { results << value; });
    app->initialWebServiceRequest();
    rt.advance(KivoraVideo::WEBSERVICE_TIMEOUT);
    ASSERT_TRUE(app->dialogBox()->isOpen());
    // The popup does not cut the request off: the late answer is still handed to the subscribers
    // as a settings record. It does not close the popup, which stays until its button is used.
    settings.answer(0, settingsRecord(60, 600));
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(services::AsyncToken::record<services::KivoraMobileSettings>(results[0]));
    EXPECT_TRUE(app->dialogBox()->isOpen());
}

TEST_F(Shell, EachInitialRequestStartsAFreshTimeOut)
{
    start();
    app->initialWebServiceRequest();
    rt.advance(6000);
    app->initialWebServiceRequest();
    // 12 seconds after the first request but 6 after the second, so the first time-out must have
    // been dropped. At 4 seconds more the second one reaches its 10 seconds and opens the popup.
    rt.advance(6000);
    EXPECT_FALSE(app->dialogBox()->isOpen());
    rt.advance(4000);
    EXPECT_TRUE(app->dialogBox()->isOpen());
    EXPECT_EQ(settings.requests.size(), 2u);
}

TEST_F(Shell, OnIosTheTimeOutPopupsButtonOnlyClosesIt)
{
    // The platform is recognised from the runtime version, which is given when the fixture is
    // made, so this test needs a fixture of its own.
    ShellFixture ios({.runtimeVersion = QStringLiteral("IOS 17.2")});
    ios.start();
    int exiting = 0;
    QObject::connect(&ios.rt.lifecycle(), &runtime::AppLifecycle::exiting, [&](runtime::ExitRequest&) { ++exiting; });
    ios.app->initialWebServiceRequest();
    ios.rt.advance(KivoraVideo::WEBSERVICE_TIMEOUT);
    ASSERT_TRUE(ios.app->dialogBox()->isOpen());
    ios.app->dialogBox()->confirmHandler();
    EXPECT_FALSE(ios.app->dialogBox()->isOpen());
    EXPECT_EQ(exiting, 0);
    EXPECT_EQ(ios.ended, 0);
}

TEST_F(Shell, ExitEndsTheApplicationUnlessAListenerCancelsTheExitingNotification)
{
    start();
    // The listener holds this flag by reference, so the same connection refuses the first exit and
    // allows the second.
    bool cancel = true;
    QObject::connect(&rt.lifecycle(), &runtime::AppLifecycle::exiting, [&](runtime::ExitRequest& request) {
        if (cancel)
            request.cancel();
    });
    complete();
    app->exit();
    EXPECT_EQ(ended, 0);
    // A cancelled exit must leave the screen as it was. Deactivating it before the listeners are
    // asked would stop the visit although the application goes on.
    EXPECT_TRUE(app->view()->active());
    cancel = false;
    app->exit();
    EXPECT_EQ(ended, 1);
    // Leaving, the screen stops being the active screen.
    EXPECT_FALSE(app->view()->active());
    EXPECT_TRUE(logged(QStringLiteral("DEBUG VideoVisitController: viewDeactivateHandler")));
}

TEST_F(Shell, PollingRequestsEveryMinuteAndCorrectsTheClockFromEachResult)
{
    start();
    app->initClock(600, 1200);
    app->startWebServicePolling();
    app->startWebServicePolling(); // neither a second timer nor a second subscription
    // Polling starts with a full interval and not with a request: at 59,999 ms there is none, at
    // 60,000 ms exactly one, although polling was started twice.
    rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL - 1);
    EXPECT_TRUE(settings.requests.empty());
    rt.advance(1);
    ASSERT_EQ(settings.requests.size(), 1u);
    // Ticks are not skipped while a call is pending.
    rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    ASSERT_EQ(settings.requests.size(), 2u);

    util::CountdownClock* clock = app->visitClock();
    // The answer comes at 120 s and says that the visit starts in 30 seconds and ends in 90, which
    // puts the start at 150 s and the end at 210 s. One second later 29 seconds are left to the
    // start, in place of the 600 the clock was made with.
    settings.answer(0, settingsRecord(30, 90));
    rt.advance(1000);
    EXPECT_EQ(clock->text(), QStringLiteral(" 00:00:29"));
    // Without a current visit, or after a fault, the clock keeps its times.
    settings.answer(1, settingsWithoutVisit());
    rt.advance(1000);
    EXPECT_EQ(clock->text(), QStringLiteral(" 00:00:28"));
    // Two seconds of this interval have already passed, so this lands on 180 s, when the third
    // request goes out. It fails, and at 181 s the clock shows 210 - 181 = 29 seconds to the end.
    rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL - 2000);
    settings.fail(2, QStringLiteral("timeout"));
    rt.advance(1000);
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: Web service failure: timeout")));
    // The corrected start passed at 150 s; the count runs to the corrected end at 210 s.
    EXPECT_TRUE(clock->visitStarted());
    EXPECT_EQ(clock->text(), QStringLiteral(" 00:00:29"));
}

TEST_F(Shell, InitClockReplacesTheClockAndRunsItsFirstTickInside)
{
    start();
    app->initClock(60, 120);
    // A guarded pointer turns null when its object is deleted, so the test can ask about the old
    // clock without touching freed memory.
    QPointer<util::CountdownClock> first = app->visitClock();
    EXPECT_EQ(first->text(), QStringLiteral(" 00:01:00"));
    // A start of -10 means that the visit began 10 seconds ago, so the clock counts to the end at
    // once and shows 30 seconds. No time is advanced before the text is read: the first tick has
    // to run inside the call.
    app->initClock(-10, 30);
    EXPECT_NE(app->visitClock(), first.data());
    EXPECT_EQ(app->visitClock()->text(), QStringLiteral(" 00:00:30"));
    EXPECT_TRUE(app->visitClock()->visitStarted());
    rt.advance(1);
    // The replaced clock is deleted soon after, so a pointer kept from visitClock() must not be
    // used across another initClock().
    EXPECT_TRUE(first.isNull());
}

TEST_F(Shell, DeactivationStopsClockMonitorPollAndTimeOutAndActivationRestartsOnlyTheMonitor)
{
    start();
    complete(); // the screen's activation makes the initial request
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->running());
    ASSERT_EQ(settings.requests.size(), 1u);
    settings.answer(0, settingsRecord(60, 600)); // sets up the visit: clock and polling
    ASSERT_NE(app->visitClock(), nullptr);
    // This poll is left unanswered on purpose; its answer is delivered after the deactivation,
    // when there is no clock to correct.
    rt.advance(KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    ASSERT_EQ(settings.requests.size(), 2u);
    app->initialWebServiceRequest(); // a time-out running
    // Counts the screen controller's lines so far. The same count at the end shows that neither
    // deactivation nor activation of the application reached the controller.
    const qsizetype screenLines = lines().filter(QStringLiteral("VideoVisitController")).size();

    Q_EMIT rt.lifecycle().deactivate();
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: appDeactivateHandler")));
    EXPECT_EQ(app->visitClock(), nullptr);
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(idle.idleMode(), runtime::IdleMode::Normal);
    // Three intervals are long enough for three more polls and for the running 10-second time-out,
    // had either survived. The three requests are the initial one, the poll and the second initial
    // one.
    rt.advance(3 * KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    EXPECT_EQ(settings.requests.size(), 3u); // no poll since
    EXPECT_FALSE(app->dialogBox()->isOpen()); // no time-out
    // A late poll result changes nothing without a clock.
    settings.answer(1, settingsRecord(5, 10));
    EXPECT_EQ(app->visitClock(), nullptr);

    Q_EMIT rt.lifecycle().activate();
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: appActivateHandler")));
    EXPECT_TRUE(monitor->running());
    // Neither moves the screen: no new request, no clock, no polling, no time-out.
    rt.advance(3 * KivoraVideo::WEBSERVICE_POLL_INTERVAL);
    EXPECT_EQ(settings.requests.size(), 3u);
    EXPECT_EQ(app->visitClock(), nullptr);
    EXPECT_FALSE(app->dialogBox()->isOpen());
    EXPECT_EQ(idle.idleMode(), runtime::IdleMode::Normal);
    EXPECT_TRUE(app->view()->active());
    EXPECT_EQ(lines().filter(QStringLiteral("VideoVisitController")).size(), screenLines);
}

TEST_F(Shell, TheConnectivityWatchProbesTheSettingAndOnlyLogsWhenUnavailable)
{
    start();
    // The monitor is made when the application completes and not during start(), so code that runs
    // in between finds none.
    EXPECT_EQ(monitor, nullptr);
    complete();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->url, QUrl(QStringLiteral("http://127.0.0.1:9/probe")));
    EXPECT_EQ(monitor->acceptedCodes, (QList<int>{200, 304}));
    EXPECT_EQ(monitor->intervalMs, KivoraVideo::INTERNET_TEST_INTERVAL);
    const qsizetype before = lines().size();
    // A successful probe leaves no line, which keeps the regular checks from filling the log. A
    // failed one is a warning with the reason and opens no popup, so a lost connection does not
    // block the screen.
    monitor->report(true, QStringLiteral("http://127.0.0.1:9/probe: HTTP 200"));
    EXPECT_EQ(lines().size(), before);
    monitor->report(false, QStringLiteral("http://127.0.0.1:9/probe: connection refused"));
    EXPECT_EQ(lines().mid(before), QStringList{QStringLiteral("WARN KivoraVideo: Error - No internet connectivity: "
                                                              "http://127.0.0.1:9/probe: connection refused")});
    EXPECT_FALSE(app->dialogBox()->isOpen());
}

TEST_F(Shell, ViewLinesAndTheFunctionLogGoThroughTheShell)
{
    start();
    complete();
    app->logViewEnter();
    app->logViewExit();
    // The name in the line is the screen's current title, here still the initial "Connecting..."
    // because no answer has come in.
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: --- Begin Connecting... View ---")));
    EXPECT_TRUE(logged(QStringLiteral("DEBUG KivoraVideo: --- End View --- \n")));
    app->view()->setActive(false);
    const qsizetype before = lines().size();
    app->logViewEnter(); // no active screen
    EXPECT_EQ(lines().size(), before);

    // The shell's target gets the level and the function.
    QStringList received;
    app->setFunctionLogging(log::LogThreshold::Info, [&](const QString& line) { received << line; });
    // The records are given straight to the shell's target, which passes by any level check in the
    // loggers and tests the target's own filter. With the threshold at Info, the Warn record goes
    // through with its level in front, and the Debug record below is dropped.
    app->logTarget().log({QStringLiteral("VideoComponent"),
                          QStringLiteral("VideoComponent"),
                          log::LogLevel::Warn,
                          rt.clock().localDateTime(),
                          QStringLiteral("w"),
                          {},
                          log::Logger::FUNCTION_LOG});
    app->logTarget().log({QStringLiteral("VideoComponent"),
                          QStringLiteral("VideoComponent"),
                          log::LogLevel::Debug,
                          rt.clock().localDateTime(),
                          QStringLiteral("d"),
                          {},
                          log::Logger::FUNCTION_LOG});
    EXPECT_EQ(received, QStringList{QStringLiteral("[WARN] w")});
    // An empty function comes together with the level None, so that no record can lead to a call
    // of it.
    app->setFunctionLogging(log::LogThreshold::None, {});
    EXPECT_EQ(app->logTarget().minFunctionLevel(), log::LogThreshold::None);
    EXPECT_EQ(app->applicationDescriptor().name, rt.appInfo().name);
}
