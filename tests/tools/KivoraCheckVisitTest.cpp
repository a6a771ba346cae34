// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-check visit as the real program against the local facility, run in
// this process through its library with its settings service (--visit) and,
// but where a test leaves it out, its other party.

#include "tools/facility/FacilityTestSupport.h"

#include "OtherParty.h"
#include "SettingsService.h"
#include "VisitFile.h"
#include "support/ProgramRun.h"
#include "support/RtmpTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility;
using kivora::test::ProgramRun;

namespace {

// The password inside the launch URI that the facility hands out for the example visit, as
// AWrongPasswordFailsTheSettingsStepAndIsShownNowhere asserts before it replaces it.
const QString PASSWORD = QStringLiteral("open-sesame");

// Synthetic devices are passed in each run, so the tests need no real camera or microphone. By
// default both are on; a test that wants to leave one out passes its own devices value.
ProgramRun check(const QString& launchUri, const QStringList& more = {}, const QString& devices = QStringLiteral("on"))
{
    return kivora::test::runProgram(
        QStringLiteral(KIVORA_CHECK_PATH),
        QStringList{QStringLiteral("visit"), launchUri, QStringLiteral("--synthetic-devices"), devices} + more);
}

// Each step's line of the text report: "NAME: STATE (DETAIL)".
QMap<QString, QString> stepLines(const QString& out)
{
    // The map is sorted by step name and so does not show the order in which the steps ran. A step
    // without a line is simply absent, and value() then gives an empty string, which fails the
    // comparisons the tests make.
    QMap<QString, QString> steps;
    // The multiline option makes ^ and $ match at each line. Without it the pattern would have to
    // span the whole report and would find nothing.
    static const QRegularExpression line(QStringLiteral("^(settings|connect|bandwidth|devices|publish|play): (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        steps.insert(m.captured(1), m.captured(2));
    }
    return steps;
}

// With --json the report is the last line, after any statistics and events. Empty output gives an
// empty object, so a run that printed nothing fails in the checks on its fields instead of
// crashing on last().
QJsonObject lastJsonLine(const QString& out)
{
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

class KivoraCheckVisit : public ::testing::Test {
protected:
    // The caller owns the facility and keeps it in a local variable, so it is gone before the
    // fixture's runtime, which it uses. The example visit supplies the settings; otherParty
    // decides whether there is someone for the visitor to watch.
    std::unique_ptr<facility::test::InProcessFacility> startFacility(bool otherParty)
    {
        FacilityOptions o;
        o.visitFile = QStringLiteral(KIVORA_EXAMPLE_VISIT);
        o.otherParty = otherParty;
        auto f = std::make_unique<facility::test::InProcessFacility>(rt, rt.clock(), o);
        EXPECT_TRUE(f->started) << f->startError.toStdString();
        return f;
    }
    // A facility without a launch URI gives an empty string here, and the program run then fails
    // the test with its own error message.
    static QString launchUri(facility::test::InProcessFacility& f)
    {
        return f.facility->launchUri().value_or(QString());
    }
    // Searches both output streams. The password is a parameter because one test logs in with a
    // different one and has to look for that as well.
    static void expectNoPassword(const ProgramRun& r, const QString& password = PASSWORD)
    {
        EXPECT_FALSE(r.out.contains(password)) << r.out.toStdString();
        EXPECT_FALSE(r.err.contains(password)) << r.err.toStdString();
    }

    // Must stay before rt, whose initializer dereferences it; members are initialized in the order
    // of their declaration.
    kivora::testing::TestRuntime rtHolder;
    runtime::Runtime& rt = *rtHolder.runtime;
};

} // namespace

TEST_F(KivoraCheckVisit, EveryStepPassesAgainstTheFacilityAndItsOtherParty)
{
    auto f = startFacility(true);
    // The play step reports what it finds at the time it runs. Waiting until the other party
    // publishes makes sure it has pictures to decode, instead of reporting "other party not
    // publishing".
    ASSERT_TRUE(facility::test::wait([&] { return f->facility->otherParty()->isPublishing(); }));
    const ProgramRun r = check(launchUri(*f));
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const auto steps = stepLines(r.out);
    // The count comes first, because the loop below would pass for an empty map.
    ASSERT_EQ(steps.size(), 6) << r.out.toStdString();
    for (auto it = steps.cbegin(); it != steps.cend(); ++it)
        EXPECT_TRUE(it.value().startsWith(QLatin1String("ok")))
            << it.key().toStdString() << ": " << it.value().toStdString();
    // The other party's pictures at their size; the visit's camera settings (QVGA at 15 fps).
    EXPECT_TRUE(steps.value(QStringLiteral("play")).contains(QLatin1String("a picture of 320x240 decoded")))
        << r.out.toStdString();
    // The leading line break anchors the text to the start of a line. Size and frame rate are
    // those the visit's settings ask for, handed through the settings service to the camera.
    EXPECT_TRUE(r.out.contains(QLatin1String("\ncamera mode: 320x240 @ 15 fps\n"))) << r.out.toStdString();
    static const QRegularExpression upstream(QStringLiteral("\nupstream: (\\d+) Kbps\n"));
    const auto up = upstream.match(r.out);
    ASSERT_TRUE(up.hasMatch()) << r.out.toStdString();
    EXPECT_GT(up.captured(1).toLongLong(), 0);
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("\nround-trip time: \\d+\\.\\d ms\n"))));
    // The result has to be the very last line of the text report.
    EXPECT_TRUE(r.out.endsWith(QLatin1String("result: passed\n")));
    expectNoPassword(r);

    // What the check published really arrived: the facility saw it and its
    // other party decoded the visitor's pictures.
    EXPECT_TRUE(f->outText.contains(QLatin1String("visitor publishing mp4:visitor-4711.f4v")));
    // The program's own report could claim success without anything having arrived. These figures
    // come from the receiving side: the other party has decoded pictures, and in the size the
    // camera was set to.
    EXPECT_GT(f->facility->otherParty()->pictures().pictures(), 0u);
    EXPECT_EQ(f->facility->otherParty()->visitorDecodedSize(), QSize(320, 240));
}

TEST_F(KivoraCheckVisit, WithoutTheOtherPartyPlayingSaysSoAndStillPasses)
{
    auto f = startFacility(false);
    const ProgramRun r = check(launchUri(*f), {QStringLiteral("--json")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject report = lastJsonLine(r.out);
    EXPECT_EQ(report.value(QStringLiteral("type")), QStringLiteral("report"));
    EXPECT_TRUE(report.value(QStringLiteral("passed")).toBool());
    // Compared with a JSON false instead of read through toBool(), which would also give false for
    // a missing field.
    EXPECT_EQ(report.value(QStringLiteral("otherPartyPublishing")), QJsonValue(false));
    const QJsonArray steps = report.value(QStringLiteral("steps")).toArray();
    // The steps are listed in the order they run: settings, connect, bandwidth, devices, publish,
    // play. So play is index 5, and the assertion on the count guards that index.
    ASSERT_EQ(steps.size(), 6);
    const QJsonObject play = steps.at(5).toObject();
    EXPECT_EQ(play.value(QStringLiteral("step")), QStringLiteral("play"));
    // Nobody to watch is not the fault of the visitor's setup, so the step counts as passed and
    // the detail tells why no picture was decoded.
    EXPECT_TRUE(play.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(play.value(QStringLiteral("detail")), QStringLiteral("other party not publishing"));
    EXPECT_GT(report.value(QStringLiteral("upstreamKbps")).toDouble(), 0);
    // No --seconds was given, so this is the publishing time the check uses by itself.
    EXPECT_GE(report.value(QStringLiteral("publishedSeconds")).toDouble(), 5.0);
    EXPECT_GT(report.value(QStringLiteral("videoFramesSent")).toDouble(), 0);
    const QJsonObject camera = report.value(QStringLiteral("camera")).toObject();
    EXPECT_EQ(camera.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(camera.value(QStringLiteral("height")).toInt(), 240);
    expectNoPassword(r);
}

TEST_F(KivoraCheckVisit, AWrongPasswordFailsTheSettingsStepAndIsShownNowhere)
{
    auto f = startFacility(false);
    const QString wrong = QStringLiteral("not-the-sesame");
    QString uri = launchUri(*f);
    // Without this guard, a URI that does not contain the password would pass through replace()
    // unchanged, and the test would log in with the right one.
    ASSERT_TRUE(uri.contains(PASSWORD));
    uri.replace(PASSWORD, wrong);
    const ProgramRun r = check(uri);
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
    const auto steps = stepLines(r.out);
    EXPECT_TRUE(steps.value(QStringLiteral("settings")).startsWith(QLatin1String("failed ("))) << r.out.toStdString();
    EXPECT_TRUE(steps.value(QStringLiteral("settings")).contains(QLatin1String("invalid login")));
    // Without settings there is no address to connect to, so the later steps are reported as "not
    // run" and not as failed. This keeps the report pointing at the step that caused the trouble.
    for (const char* later : {"connect", "bandwidth", "devices", "publish", "play"})
        EXPECT_EQ(steps.value(QLatin1String(later)), QStringLiteral("not run")) << later;
    EXPECT_TRUE(r.out.endsWith(QLatin1String("result: failed\n")));
    // Both are looked for: the wrong one the program was given, and the right one, which it must
    // not learn from the service's answer either.
    expectNoPassword(r, wrong);
    expectNoPassword(r, PASSWORD);
    // The facility's own log confirms that no connection was attempted.
    EXPECT_FALSE(f->outText.contains(QLatin1String("visitor connected")));
}

TEST_F(KivoraCheckVisit, WithoutACameraTheDevicesStepFailsAndNoVideoGoesOut)
{
    auto f = startFacility(false);
    // The devices value names just a microphone, so the program finds no camera.
    const ProgramRun r = check(launchUri(*f), {}, QStringLiteral("microphone:speech"));
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
    const auto steps = stepLines(r.out);
    EXPECT_EQ(steps.value(QStringLiteral("devices")), QStringLiteral("failed (no camera)")) << r.out.toStdString();
    // The publish step judges by video that has been handed to the socket. Sound alone does not
    // satisfy it, so it fails as a consequence of the missing camera.
    EXPECT_TRUE(steps.value(QStringLiteral("publish")).startsWith(QLatin1String("failed (the socket took no video")))
        << r.out.toStdString();
    // A missing camera must not spoil the steps that do not depend on it. Play is fine even
    // without another party, as that counts as ok.
    for (const char* fine : {"settings", "connect", "bandwidth", "play"})
        EXPECT_TRUE(steps.value(QLatin1String(fine)).startsWith(QLatin1String("ok"))) << fine;
    EXPECT_FALSE(r.out.contains(QLatin1String("camera mode:")));
}

TEST_F(KivoraCheckVisit, AFacilityThatRefusesTheConnectFailsTheCheck)
{
    auto f = startFacility(false);
    // The visit names an application this facility does not run.
    auto loaded = tools::VisitFile::load(QStringLiteral(KIVORA_EXAMPLE_VISIT));
    // The facility is already running, because the address to alter contains the port it listens
    // on. The changed visit is then handed to its settings service before the program asks for it.
    ASSERT_TRUE(loaded.hasValue());
    QJsonObject root = loaded.value().root();
    // toObject() gives a copy, so the changed object has to be put back into root further down or
    // the change would be lost.
    QJsonObject current = root.value(QStringLiteral("currentVisit")).toObject();
    QString refused = f->facility->visitUrl();
    // Just the application name at the end changes. Host and port still lead to the running
    // facility, so the connection is made and then refused, instead of failing because nobody
    // listens there.
    refused.replace(QStringLiteral("/visit"), QStringLiteral("/elsewhere"));
    current.insert(QStringLiteral("serverMrl"), refused);
    root.insert(QStringLiteral("currentVisit"), current);
    auto visit = tools::VisitFile::parse(QJsonDocument(root).toJson());
    ASSERT_TRUE(visit.hasValue());
    f->facility->settingsService()->setVisit(visit.value());

    const ProgramRun r = check(launchUri(*f), {QStringLiteral("--json")});
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject report = lastJsonLine(r.out);
    // The default of true makes a report without the field fail the check.
    EXPECT_FALSE(report.value(QStringLiteral("passed")).toBool(true));
    const QJsonArray steps = report.value(QStringLiteral("steps")).toArray();
    ASSERT_EQ(steps.size(), 6);
    // The login is valid and the settings arrive, so the first step passes, and the refusal shows
    // up at the connect step with the status code the server sent.
    EXPECT_TRUE(steps.at(0).toObject().value(QStringLiteral("ok")).toBool());
    const QJsonObject connect = steps.at(1).toObject();
    EXPECT_EQ(connect.value(QStringLiteral("state")), QStringLiteral("failed"));
    EXPECT_TRUE(
        connect.value(QStringLiteral("detail")).toString().contains(QLatin1String("NetConnection.Connect.InvalidApp")))
        << connect.value(QStringLiteral("detail")).toString().toStdString();
    // Bandwidth, publish and play need the connection and so fail with it. Devices, index 3, is
    // left out of the loop.
    for (int i : {2, 4, 5})
        EXPECT_EQ(steps.at(i).toObject().value(QStringLiteral("state")), QStringLiteral("failed")) << i;
    // The facility's log shows that it refused the altered name itself.
    EXPECT_TRUE(f->outText.contains(QLatin1String("refused a connect for elsewhere"))) << f->outText.toStdString();
    expectNoPassword(r);
}

TEST_F(KivoraCheckVisit, WithSecondsTheVisitPrintsItsStatisticsAsJsonLines)
{
    auto f = startFacility(true);
    // Both the picture figures and the latencies below need a party that is already publishing.
    ASSERT_TRUE(facility::test::wait([&] { return f->facility->otherParty()->isPublishing(); }));
    const int seconds = 4;
    const ProgramRun r =
        check(launchUri(*f), {QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--json")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();

    // The names form the contract with whoever reads the lines. Figures the program prints beyond
    // these are allowed; a missing one is not, apart from those in whileTheyExist.
    const QStringList keys = {QStringLiteral("cameraBandwidth"),
                              QStringLiteral("cameraQuality"),
                              QStringLiteral("publishVideoBytesPerSecond"),
                              QStringLiteral("publishVideoLoss"),
                              QStringLiteral("publishLiveDelay"),
                              QStringLiteral("srttMs"),
                              QStringLiteral("sendQueueDrops"),
                              QStringLiteral("encoderDrops"),
                              QStringLiteral("framesSent"),
                              QStringLiteral("keyFramesSent"),
                              QStringLiteral("videoBytesSent"),
                              QStringLiteral("audioBytesSent"),
                              QStringLiteral("codingErrors"),
                              QStringLiteral("playVideoBytesPerSecond"),
                              QStringLiteral("playFps"),
                              QStringLiteral("playVideoLoss"),
                              QStringLiteral("playLiveDelay"),
                              QStringLiteral("playTime"),
                              QStringLiteral("framesDecoded"),
                              QStringLiteral("framesShown"),
                              QStringLiteral("framesLost"),
                              QStringLiteral("videoBytesReceived"),
                              QStringLiteral("audioBytesReceived"),
                              QStringLiteral("latencyMs"),
                              QStringLiteral("stallMs"),
                              QStringLiteral("stalled"),
                              QStringLiteral("adapterDecisions"),
                              QStringLiteral("remoteQualityLevel"),
                              QStringLiteral("testerRunning")};
    std::vector<QJsonObject> stats;
    QStringList statusCodes;
    QJsonObject report;
    // With --json each line must be an object of its own: stats, a status event or the closing
    // report. Anything else, including an event of another kind, ends in ADD_FAILURE, so a new
    // line type has to be added here.
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(d.isObject()) << line.toStdString();
        const QJsonObject o = d.object();
        const QString type = o.value(QStringLiteral("type")).toString();
        // Stats and events are points in time and carry a wall-clock stamp. The report sums up the
        // whole run and is not required to have one.
        if (type != QLatin1String("report")) {
            EXPECT_GT(o.value(QStringLiteral("wallMs")).toDouble(), 0) << line.toStdString();
        }
        if (type == QLatin1String("stats"))
            stats.push_back(o);
        else if (type == QLatin1String("event") && o.value(QStringLiteral("event")) == QStringLiteral("status"))
            statusCodes << o.value(QStringLiteral("code")).toString();
        else if (type == QLatin1String("report"))
            report = o;
        else
            ADD_FAILURE() << "unexpected line " << line.toStdString();
    }
    EXPECT_TRUE(report.value(QStringLiteral("passed")).toBool());
    // The status codes travel as events among the stats lines. These three show that the
    // connection was accepted and that both streams, the visitor's and the other party's, were
    // started.
    EXPECT_TRUE(statusCodes.contains(QStringLiteral("NetConnection.Connect.Success")));
    EXPECT_TRUE(statusCodes.contains(QStringLiteral("NetStream.Publish.Start")));
    EXPECT_TRUE(statusCodes.contains(QStringLiteral("NetStream.Play.Start")));

    // A line every 500 ms for the visit's seconds, give or take the start and the end.
    ASSERT_GE(stats.size(), std::size_t(seconds * 2 - 1));
    // For 4 seconds the bounds are 7 and 14 lines. The upper one is wider, because lines are also
    // written while the visit is being set up and closed down.
    EXPECT_LE(stats.size(), std::size_t(seconds * 2 + 6));
    // Figures of streams and quality objects that do not exist yet are left
    // out; the rest is on every line.
    const QStringList whileTheyExist = {QStringLiteral("publishLiveDelay"), QStringLiteral("srttMs"),
                                        QStringLiteral("playLiveDelay"), QStringLiteral("playTime"),
                                        QStringLiteral("remoteQualityLevel")};
    for (const QJsonObject& line : stats)
        for (const QString& key : keys)
            EXPECT_TRUE(line.contains(key) || whileTheyExist.contains(key)) << key.toStdString();
    // By the last line the streams and quality objects exist, so the exceptions no longer apply
    // and the full set of keys is required.
    const QJsonObject& last = stats.back();
    for (const QString& key : keys)
        EXPECT_TRUE(last.contains(key)) << key.toStdString();
    // Counts only grow; the visitor's own camera and the other party's pictures are in them.
    for (std::size_t i = 1; i < stats.size(); ++i)
        for (const char* count : {"framesSent", "videoBytesSent", "framesDecoded", "framesShown", "videoBytesReceived"})
            EXPECT_GE(stats[i].value(QLatin1String(count)).toDouble(),
                      stats[i - 1].value(QLatin1String(count)).toDouble())
                << count << " at line " << i;
    EXPECT_GT(last.value(QStringLiteral("framesSent")).toDouble(), 0);
    EXPECT_GT(last.value(QStringLiteral("framesDecoded")).toDouble(), 0);
    EXPECT_GT(last.value(QStringLiteral("cameraBandwidth")).toDouble(), 0);
    // The default of true lets a missing field fail here as well; the pictures must still be
    // coming in when the visit ends.
    EXPECT_FALSE(last.value(QStringLiteral("stalled")).toBool(true));
    // The other party's stamped pictures give their latencies, and the bandwidth test its figure.
    double latencies = 0;
    // The bandwidth test yields its figure only at some point of the run, so it is enough that one
    // line has a positive testerUpKbps. For the same reason that name is not in keys.
    bool tested = false;
    for (const QJsonObject& line : stats) {
        // Each line lists just the latencies that are new since the one before, and a line may
        // have none, so the number is added up over all lines.
        latencies += line.value(QStringLiteral("latencyMs")).toArray().size();
        tested = tested || line.value(QStringLiteral("testerUpKbps")).toDouble() > 0;
    }
    EXPECT_GT(latencies, 0);
    EXPECT_TRUE(tested);
    expectNoPassword(r);
}
