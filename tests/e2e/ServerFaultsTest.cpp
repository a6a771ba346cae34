// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The whole client when its servers fail: the settings service down when the
// client is launched or during the visit, and the facility killed mid-visit.

#include "e2e/WholeClient.h"

#include "SettingsService.h"
#include "VisitFile.h"

#include "platform/runtime/QtRuntime.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kivora::e2e;

namespace {

// Runs the client against servers that fail, and checks what its screen shows and how it leaves. A
// test sets up its servers, launches the client, waits for a matching state in the screen trace,
// then compares dialogs, log lines and frame counts. The popup cases end in leaveThroughThePopup,
// which has to come last because it makes the client exit. PASSWORD goes into the launch URI or
// the visit, so that the same text can be searched for afterwards in what the client wrote.
const QString SERVER_NOT_AVAILABLE_TEXT =
    QStringLiteral("We're unable to reach your chosen facility at this time. Please contact Drevan Visitor Support at "
                   "800-555-0172 if you require assistance.");
const QString INTERNAL_ERROR_TEXT =
    QStringLiteral("There was a problem with your visit; please contact Drevan Visitor Support at 800-555-0172 if you "
                   "require assistance.");
const QString PASSWORD = QStringLiteral("fault-case-secret");
constexpr int WEBSERVICE_TIMEOUT = 10'000;
// 86,400,000 ms, used to bring a difference between two times of day back across midnight.
constexpr int DAY_MS = 24 * 3600 * 1000;

// Gives an empty string for a file that cannot be opened, which logIsWhole then reports as an
// empty log.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Presses the popup's button, which must leave the client, and checks what it leaves behind.
void leaveThroughThePopup(Client& client, const QString& password)
{
    QString error;
    ASSERT_TRUE(client.pressEnter(&error)) << error.toStdString();
    EXPECT_EQ(client.waitForExit(), 0) << "the client did not leave cleanly:\n" << client.output().toStdString();
    // Without this check a client that wrote no log would pass, because the loop below would have
    // nothing to look at.
    ASSERT_FALSE(client.logFiles().isEmpty());
    for (const QString& path : client.logFiles()) {
        const auto broken = logIsWhole(readAll(path));
        EXPECT_FALSE(broken) << path.toStdString() << ": " << broken.value_or(QString()).toStdString();
    }
    // The password must not turn up in the logs, in the process output or in the screen trace.
    for (const QString& text : {client.log(), client.output(), readAll(client.tracePath())})
        EXPECT_FALSE(text.contains(password));
}

} // namespace

// How the service is down: nothing listens on its port, or something
// accepts the connection and never answers.
enum class Down { Refused, Silent };
// GoogleTest finds this overload through the enum's own namespace, so it has to stay beside Down;
// failure messages then show the word instead of the raw value.
void PrintTo(Down down, std::ostream* os) { *os << (down == Down::Refused ? "refused" : "silent"); }

class SettingsServiceDownAtLaunch : public ::testing::TestWithParam<Down> {};

TEST_P(SettingsServiceDownAtLaunch, TheTimeOutPopupComesTenSecondsAfterTheRequestAndItsButtonLeaves)
{
    // Declared outside the branch so that it keeps listening until the test ends. Nothing here
    // reads from or writes to its connections, so a request sent to it gets no answer.
    QTcpServer silent;
    quint16 port = 0;
    if (GetParam() == Down::Refused) {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of
        // this block, so a connection to that port is then refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    } else {
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    }

    Client client;
    QString error;
    ASSERT_TRUE(
        client.launch(launchUri(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("ann"), PASSWORD), &error))
        << error.toStdString();
    const auto popup = client.waitForState(
        [](const ScreenState& s) { return s.dialogShows(QStringLiteral("Error"), SERVER_NOT_AVAILABLE_TEXT); });
    ASSERT_TRUE(popup) << client.log().toStdString() << client.output().toStdString();
    EXPECT_FALSE(popup->busy()) << "the busy popup stays under the time-out popup";
    // The popup's own state is no longer busy, so the whole history is searched for an earlier
    // state that was.
    const auto states = client.states();
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const ScreenState& s) { return s.busy(); }));

    // The popup comes once the request's 10000 ms have run out, not before.
    const QString log = client.log();
    const auto requested = logTimeOfDay(log, QStringLiteral("KivoraVideo: initialWebServiceRequest"));
    ASSERT_TRUE(requested) << log.toStdString();
    // The log has a time of day without a date, so the popup's wall time is reduced to the same
    // form. A request at 23:59:55.000 (86,395,000) and a popup at 00:00:05.000 (5,000) give
    // -86,390,000; adding DAY_MS makes that 10,000.
    int elapsed = QDateTime::fromMSecsSinceEpoch(popup->wallMs()).time().msecsSinceStartOfDay() - *requested;
    if (elapsed < -DAY_MS / 2)
        elapsed += DAY_MS; // across midnight
    EXPECT_GE(elapsed, WEBSERVICE_TIMEOUT - 1) << "the log's times are cut to the millisecond";
    // The 30 seconds on top leave room for a slow machine; the lower bound is the strict one.
    EXPECT_LT(elapsed, WEBSERVICE_TIMEOUT + 30'000);
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] KivoraVideo: Error: Server not available.")));
    if (GetParam() == Down::Refused) {
        EXPECT_TRUE(log.contains(QStringLiteral("KivoraVideo: Web service failure: "))) << "the fault is logged";
    }

    leaveThroughThePopup(client, PASSWORD);
}

// The lambda's text becomes the end of the test's name, so it must be unique for each value and
// hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(RefusedOrSilent, SettingsServiceDownAtLaunch, ::testing::Values(Down::Refused, Down::Silent),
                         [](const ::testing::TestParamInfo<Down>& down) {
                             return down.param == Down::Refused ? "Refused" : "Silent";
                         });

TEST(SettingsServiceDownDuringTheVisit, PollsFailQuietlyAndTheVisitGoesOn)
{
    QTemporaryDir dir;
    Facility facility({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-file"),
                       dir.filePath(QStringLiteral("messages.log"))});
    const auto url = facility.line(QStringLiteral("visit url "));
    ASSERT_TRUE(url) << facility.err().toStdString();

    // A running visit on this facility, from a settings service in this process.
    QJsonObject visit = exampleVisit();
    // toObject gives a copy, so the changed currentVisit has to be inserted into visit again
    // below. The -60 and 1800 match the offsets that runningVisitArguments passes.
    QJsonObject current = visit.value(QStringLiteral("currentVisit")).toObject();
    current.insert(QStringLiteral("serverMrl"), *url);
    current.insert(QStringLiteral("publishName"), QStringLiteral("visitor"));
    current.insert(QStringLiteral("playName"), QStringLiteral("facility"));
    current.insert(QStringLiteral("start"), -60);
    current.insert(QStringLiteral("end"), 1800);
    current.insert(QStringLiteral("checkedIn"), true);
    visit.insert(QStringLiteral("currentVisit"), current);
    visit.insert(QStringLiteral("password"), PASSWORD);
    auto file = kivora::tools::VisitFile::parse(QJsonDocument(visit).toJson());
    ASSERT_TRUE(file) << file.error().toStdString();
    kivora::runtime::SystemClock clock;
    // Held by pointer so that the test can destroy the service in the middle of the visit. The
    // clock is declared first and therefore outlives it.
    auto service = std::make_unique<kivora::tools::SettingsService>(*file, clock);
    ASSERT_NE(service->listen(), 0);

    Client client;
    QString error;
    ASSERT_TRUE(client.launch(launchUri(QStringLiteral("127.0.0.1:%1").arg(service->port()),
                                        visit.value(QStringLiteral("login")).toString(), PASSWORD),
                              &error))
        << error.toStdString();
    const auto running = client.waitForState([](const ScreenState& s) { return s.remotePictureShown(); });
    ASSERT_TRUE(running) << client.log().toStdString();
    // Index of the newest state so far. The loop at the end starts here, which leaves out the busy
    // popup of the launch.
    const size_t visitFrom = client.stateCount() - 1;

    // Down: the first poll, 60000 ms after the visit was set up, fails.
    service.reset();
    ASSERT_TRUE(client.waitForLog(QStringLiteral("KivoraVideo: Web service failure: "), 180'000))
        << client.log().toStdString();
    // The baseline for the frames and the countdown, taken after the failure so that progress made
    // before it does not count.
    const auto failed = client.states().back();

    // Quietly: no popup, no busy popup; the visit goes on: the clock counts,
    // the picture keeps coming and the operator's message shows.
    const QString message = QStringLiteral("The visit goes on.");
    const size_t from = client.stateCount();
    facility.send(QStringLiteral("message ") + message);
    // One single state must meet all the conditions. With 1200 frames at the failure, it needs at
    // least 1216 and a different countdown.
    const auto later = client.waitForState(
        [&](const ScreenState& s) {
            return s.bulletinShown(QStringLiteral("system"), message) && s.remotePictureShown() &&
                   s.remoteFrames() > failed.remoteFrames() + 15 && s.countdown() != failed.countdown();
        },
        from);
    EXPECT_TRUE(later) << client.log().right(3000).toStdString();
    const auto states = client.states();
    // Looks at every state since the picture came, so a popup that opened and closed again between
    // two waits is found too.
    for (size_t i = visitFrom; i < states.size(); ++i) {
        EXPECT_FALSE(states[i].dialogOpen())
            << states[i].dialog().value(QStringLiteral("text")).toString().toStdString();
        EXPECT_FALSE(states[i].busy());
    }
    EXPECT_TRUE(client.running());
}

TEST(FacilityKilled, TheInternalErrorPopupComesAndItsButtonLeavesTheLogWhole)
{
    QTemporaryDir dir;
    QJsonObject visit = exampleVisit();
    // The visit gets the password that leaveThroughThePopup looks for at the end.
    visit.insert(QStringLiteral("password"), PASSWORD);
    const QStringList arguments = runningVisitArguments(dir.path(), visit);
    ASSERT_FALSE(arguments.isEmpty());
    Facility facility(arguments);
    const auto uri = facility.line(QStringLiteral("launch uri "));
    ASSERT_TRUE(uri) << facility.err().toStdString();

    Client client;
    QString error;
    ASSERT_TRUE(client.launch(*uri, &error)) << error.toStdString();
    ASSERT_TRUE(client.waitForState([](const ScreenState& s) { return s.remotePictureShown(); }))
        << client.log().toStdString();

    // Counted before the kill, so that the popup has to be in a state that follows.
    const size_t from = client.stateCount();
    facility.kill();
    const auto popup = client.waitForState(
        [](const ScreenState& s) { return s.dialogShows(QStringLiteral("Error"), INTERNAL_ERROR_TEXT); }, from);
    ASSERT_TRUE(popup) << client.log().right(3000).toStdString();
    // The popup alone must not end the client; it leaves when the button is pressed below.
    EXPECT_TRUE(client.running());
    EXPECT_TRUE(client.log().contains(QStringLiteral("VideoComponent: Connection: NetConnection.Connect.Closed")))
        << client.log().right(3000).toStdString();

    leaveThroughThePopup(client, PASSWORD);
}
