// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The whole client end to end: kivora-video cross-launched with the URI that
// kivora-facility prints, fetching its visit from the facility's settings
// service, playing the other party and following the operator's commands to
// the closing popup, whose button leaves it.

#include "e2e/WholeClient.h"

#include "support/ImageProbe.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivora::e2e;
using kivora::test::shareOfPixels;

namespace {

// The steps below look for these texts on the screen, so a changed wording in the client has to be
// changed here too, or the waits run into their timeout.
const QString QUEUE_TEXT =
    QStringLiteral("You have been placed in the queue for an officer to check you in. Please stand by.");
const QString CHECKED_IN_TEXT =
    QStringLiteral("You have been checked in, so your visit will start soon. Please stand by.");
const QString SUSPENDED_TEXT = QStringLiteral("Your visit has been suspended.");
const QString EXTENDED_TEXT = QStringLiteral("Your visit has been extended.");
const QString VISIT_END_TEXT = QStringLiteral("Thank you for your visit. You will now be redirected back to Pellary.");

// A file that cannot be opened reads as an empty string, with no failure of its own, so callers
// notice it by missing content.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The hour and minute of a time in the visit title's 12-hour form ("2:05 PM").
QString clockTime(const QTime& t)
{
    // The 12-hour clock has no hour 0: 00:05 gives 12 and "12:05 AM", 12:05 gives "12:05 PM", and
    // 14:05 gives 2 and "2:05 PM".
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool colourful(QRgb p)
{
    // The spread between the strongest and weakest channel tells colour from grey: (120, 120, 120)
    // has 0 and does not count, (200, 160, 150) has 50 and does.
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 30;
}
bool black(QRgb p) { return qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16; }

} // namespace

TEST(WholeClient, AVisitFromTheFirstResultThroughTheOperatorsCommandsToTheClosingPopup)
{
    // Declared before the facility and so destroyed after it: the folder holding the message log
    // outlives the process that writes there.
    QTemporaryDir dir;
    const QString messages = dir.filePath(QStringLiteral("messages.log"));
    // A visit that starts in ten minutes: the check-in leaves it waiting.
    Facility facility({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--visit"),
                       QStringLiteral(KIVORA_EXAMPLE_VISIT), QStringLiteral("--start-offset"), QStringLiteral("600"),
                       QStringLiteral("--end-offset"), QStringLiteral("2400"), QStringLiteral("--log-file"), messages});
    const auto uri = facility.line(QStringLiteral("launch uri "));
    ASSERT_TRUE(uri) << facility.out().toStdString() << facility.err().toStdString();
    // The URI has to carry the password, or its absence from the logs at the end would prove
    // nothing.
    const QString password = exampleVisit().value(QStringLiteral("password")).toString();
    ASSERT_TRUE(uri->contains(password));

    Client client;
    QString error;
    ASSERT_TRUE(client.launch(*uri, &error)) << error.toStdString();

    // The first result sets the visit up: its times in the title, the queue's bulletin.
    static const QRegularExpression times(QStringLiteral("^\\d{1,2}:\\d\\d [AP]M - \\d{1,2}:\\d\\d [AP]M$"));
    // The search starts at the first trace line, so a bulletin drawn before this call is found as
    // well. Title and busy flag are then judged on that same line.
    const auto setUp =
        client.waitForState([](const ScreenState& s) { return s.bulletinShown(QStringLiteral("system"), QUEUE_TEXT); });
    ASSERT_TRUE(setUp) << client.log().toStdString() << client.output().toStdString();
    EXPECT_TRUE(times.match(setUp->title()).hasMatch()) << setUp->title().toStdString();
    EXPECT_FALSE(setUp->busy());
    EXPECT_TRUE(client.log().contains(QStringLiteral("VideoVisitController: initVisit")));
    // states() returns a copy, so it is held in a variable: begin() and end() of two separate
    // calls would belong to different vectors.
    const auto states = client.states();
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const ScreenState& s) {
        return s.busy() && s.title() == QStringLiteral("Connecting...");
    })) << "the busy popup was never drawn before the result";

    // The other party's picture: fitted into the video area, its synthetic
    // pattern drawn there and black bars around it.
    ASSERT_TRUE(facility.waitForLine(QStringLiteral("visitor playing mp4:facility-4711.f4v")));
    // Waiting for a line that also names a picture lets the pixels below be checked against
    // rectangles from the same trace line.
    const auto pictured =
        client.waitForState([](const ScreenState& s) { return s.remotePictureShown() && !s.picture().isEmpty(); });
    ASSERT_TRUE(pictured) << client.log().toStdString();
    const QImage image = client.picture(*pictured);
    ASSERT_FALSE(image.isNull());
    const QRect remote = pictured->remoteRect();
    EXPECT_EQ(remote.width(), 405);
    // 405 * 240 / 320 is 303.75, and the fraction is dropped.
    EXPECT_EQ(remote.height(), 303) << "320x240 fitted into the 405 pixels of the window's width";
    // The sample keeps clear of the picture's edges: at 405x303 it starts 40 pixels in, is 324
    // wide, and its 141 rows from the centre end 11 rows above the bottom.
    const QRect lowerHalf(remote.x() + remote.width() / 10, remote.center().y(), remote.width() * 8 / 10,
                          remote.height() / 2 - 10);
    EXPECT_GT(shareOfPixels(image, lowerHalf, colourful), 0.5) << "the other party's pattern is not on screen";
    // bottom() is the last row inside the picture, so + 4 skips three rows before the 20-row
    // strip. If the self view is shown, the strip stops one pixel left of it; min() keeps it from
    // growing.
    QRect below(remote.x(), remote.bottom() + 4, remote.width(), 20);
    if (pictured->selfViewShown())
        below.setRight(std::min(below.right(), pictured->selfViewRect().left() - 1));
    // Of a full strip's 405 * 20 = 8100 pixels, fewer than 405 may be anything but black.
    EXPECT_GT(shareOfPixels(image, below, black), 0.95) << "the bars below the picture are not black";

    // Server logging on: the client's lines go to the facility too.
    facility.send(QStringLiteral("logging DEBUG"));
    // The answer is awaited before the first step, so that forwarding is on while the steps run;
    // the message log is checked for it at the end.
    ASSERT_TRUE(facility.waitForLine(QStringLiteral("ok logging DEBUG")));

    const QString message = QStringLiteral("Please have your ID ready.");
    // The new end counts from the moment of the command, not from the old end. Two minutes are
    // accepted because the steps before take time: computed at 14:05:50 the end is 2:25 PM, but a
    // command sent at 14:06:10 gives 2:26 PM.
    const QString extendedEnd = clockTime(QTime::currentTime().addSecs(1200));
    const QString extendedEndLater = clockTime(QTime::currentTime().addSecs(1260));
    struct Step {
        QString command;
        std::function<bool(const ScreenState&)> shows;
        const char* what;
    };
    // The order matters: each command acts on the visit as the ones before left it, and some tests
    // look for what an earlier step put on screen.
    const Step steps[] = {
        {QStringLiteral("checkin"),
         [](const ScreenState& s) {
             return s.bulletinShown(QStringLiteral("system"), CHECKED_IN_TEXT) &&
                    s.countdown().startsWith(QStringLiteral("Visit starts in: "));
         },
         "the checked-in bulletin and the countdown to the start"},
        {QStringLiteral("message ") + message,
         [&](const ScreenState& s) {
             return s.bulletinShown(QStringLiteral("system"), message) &&
                    !s.bulletinShown(QStringLiteral("system"), CHECKED_IN_TEXT);
         },
         "the message in place of the bulletin before"},
        {QStringLiteral("extend 1200"),
         [&](const ScreenState& s) {
             // The separator in front anchors the whole time; without it an expected "2:05 PM"
             // would also match a title ending in "12:05 PM".
             return s.bulletinShown(QStringLiteral("timed"), EXTENDED_TEXT) &&
                    (s.title().endsWith(QStringLiteral(" - ") + extendedEnd) ||
                     s.title().endsWith(QStringLiteral(" - ") + extendedEndLater));
         },
         "the extension's bulletin and the new end in the title"},
        {QStringLiteral("suspend"),
         [](const ScreenState& s) {
             return s.bulletinShown(QStringLiteral("system"), SUSPENDED_TEXT) && !s.remotePictureShown();
         },
         "the suspension's bulletin and no picture of the other party"},
        {QStringLiteral("resume"),
         [](const ScreenState& s) {
             // Both conditions must hold in one state: the picture alone was also there before the
             // suspension, the bulletin alone during it.
             return s.remotePictureShown() && s.bulletinShown(QStringLiteral("system"), SUSPENDED_TEXT);
         },
         "the other party's picture back, the suspension's bulletin still there"},
        {QStringLiteral("stop"),
         [](const ScreenState& s) {
             return s.dialogShows(QStringLiteral("Info"), VISIT_END_TEXT) &&
                    s.dialog().value(QStringLiteral("confirm")).toString() == QStringLiteral("Okay") &&
                    !s.selfViewShown() && !s.remotePictureShown();
         },
         "the closing popup over a screen without the self view or the other party"},
    };
    for (const Step& step : steps) {
        // Counted before the command is sent. With 40 lines traced the wait starts at index 40, so
        // older states cannot satisfy it; counting after sending could skip a quick reaction.
        const size_t from = client.stateCount();
        facility.send(step.command);
        EXPECT_TRUE(client.waitForState(step.shows, from)) << step.command.toStdString() << ": " << step.what << "\n"
                                                           << client.log().right(3000).toStdString();
    }

    // The popup's button leaves the client, which closes its log on the way out.
    ASSERT_TRUE(client.pressEnter(&error)) << error.toStdString();
    // The logs are read after this, when the process has ended and can write no more; a crash
    // gives -1 and fails here.
    EXPECT_EQ(client.waitForExit(), 0) << client.output().toStdString();
    for (const QString& path : client.logFiles()) {
        const auto broken = logIsWhole(readAll(path));
        EXPECT_FALSE(broken) << path.toStdString() << ": " << broken.value_or(QString()).toStdString();
    }

    // The password is in no log line, in nothing forwarded to the server and
    // in nothing the client printed or traced; the URI was logged masked.
    const QString log = client.log();
    const QString forwarded = readAll(messages);
    // The masked form shows that the URI did reach the log, so the missing password below comes
    // from masking and not from a URI that was never logged.
    EXPECT_TRUE(log.contains(QStringLiteral("visitorPassword=********")));
    EXPECT_TRUE(forwarded.contains(QStringLiteral("[DEBUG] "))) << "server logging forwarded nothing";
    for (const QString& text : {log, forwarded, client.output(), readAll(client.tracePath())})
        EXPECT_FALSE(text.contains(password)) << text.left(2000).toStdString();
}
