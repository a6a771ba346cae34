// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "SettingsService.h"
#include "platform/runtime/QtRuntime.h"
#include "support/ProgramRun.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using kivora::test::waitFor;

namespace {

// The login the settings service accepts for the example visit: check() with it ends in status 0,
// with another password in "invalid login". The tests also search the program's output for it, so
// it must be text that no ordinary output line contains.
const char* const PASSWORD = "open-sesame";

using kivora::test::ProgramRun;

ProgramRun run(const QString& program, const QStringList& args) { return kivora::test::runProgram(program, args); }

QString launchUri(const QString& base, const QString& password)
{
    // base is "http://127.0.0.1:port/"; the launch URI carries the scheme in "protocol".
    QString uri = base;
    uri.replace(QStringLiteral("http://"), QStringLiteral("kivora://"));
    return uri + QStringLiteral("start?protocol=http&visitorLogin=ann.visitor&visitorPassword=") + password;
}

ProgramRun check(const QString& base, const QString& password, const QStringList& extra = {})
{
    return run(QStringLiteral(KIVORA_CHECK_PATH),
               QStringList{QStringLiteral("settings"), launchUri(base, password)} + extra);
}

class KivoraCheckSettings : public ::testing::Test {
protected:
    // EXPECT stands here because gtest's ASSERT macros cannot be used in a constructor. listen()
    // reports failure as 0, so the tests can take the address to call from baseAddress().
    KivoraCheckSettings() : service(visit(), clock) { EXPECT_NE(service.listen(), 0); }

    // Static because the constructor calls it in its initializer list, before the fixture's
    // members exist. A function that returns a value cannot use ASSERT, hence EXPECT.
    static kivora::tools::VisitFile visit()
    {
        auto loaded = kivora::tools::VisitFile::load(QStringLiteral(KIVORA_EXAMPLE_VISIT));
        EXPECT_TRUE(loaded.hasValue());
        return loaded.value();
    }

    // Must stay declared before service: members are built in this order and destroyed in reverse,
    // so the clock handed to the service is ready first and outlives it.
    kivora::runtime::SystemClock clock;
    kivora::tools::SettingsService service;
};

} // namespace

TEST_F(KivoraCheckSettings, PrintsTheRecordFromTheLocalService)
{
    const ProgramRun r = check(service.baseAddress(), QString::fromLatin1(PASSWORD));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Pins the start of the report to the character: the record's type name first, then two more
    // spaces of indentation for each level of nesting.
    EXPECT_TRUE(r.out.startsWith(
        QLatin1String("KivoraMobileSettings\n  audioVideoSettings: AudioVideoSettings\n    cameraMaxFpsSet: 15\n")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("  currentVisit: CurrentVisitationInfo\n")));
    EXPECT_TRUE(r.out.contains(QLatin1String("    serverMrl: rtmp://127.0.0.1:1935/visit\n")));
    // An array is printed as its length and element type, and its elements follow under their
    // index, one level deeper.
    EXPECT_TRUE(
        r.out.contains(QLatin1String("    messages: 2 x Message\n      [0] Message\n        fromStart: false\n")));
    EXPECT_TRUE(r.out.contains(QLatin1String("      serverTimezone: null\n")));
    // The number is checked against a range, 1 to 120, instead of a fixed value. The assertion on
    // the match comes first, because captured(1) of a failed match is empty and would read as 0.
    const auto offset = QRegularExpression(QStringLiteral("\n    startOffset: (\\d+)\n")).match(r.out);
    ASSERT_TRUE(offset.hasMatch());
    EXPECT_LE(offset.captured(1).toInt(), 120);
    EXPECT_GT(offset.captured(1).toInt(), 0);
    EXPECT_FALSE(r.out.contains(QLatin1String(PASSWORD)));
    EXPECT_FALSE(r.err.contains(QLatin1String(PASSWORD)));
    // One run of the program makes exactly one request to the service.
    EXPECT_EQ(service.calls(), 1);
}

TEST_F(KivoraCheckSettings, JsonUsesTheFieldNamesWithObjectsArraysAndNulls)
{
    const ProgramRun r = check(service.baseAddress(), QString::fromLatin1(PASSWORD), {QStringLiteral("--json")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    // Parsing the whole of standard output as one document also proves that nothing else was
    // printed beside the JSON.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonObject settings = doc.object();
    // QJsonObject returns its keys sorted, so this compares the set of top-level fields and not
    // the order in which the program wrote them.
    EXPECT_EQ(settings.keys(), (QStringList{"audioVideoSettings", "currentVisit", "futureVisits", "returnStatus"}));
    EXPECT_EQ(settings.value("returnStatus").toString(), QStringLiteral("OK"));
    EXPECT_EQ(settings.value("audioVideoSettings").toObject().value("speakerVolumeSet").toInt(), 90);
    EXPECT_TRUE(settings.value("audioVideoSettings").toObject().value("microphoneEchoSuppressionEnable").toBool());
    const QJsonObject visit = settings.value("currentVisit").toObject();
    // The count catches a field that is dropped or added, which the single value checks below
    // would miss.
    EXPECT_EQ(visit.size(), 16);
    EXPECT_EQ(visit.value("visitationId").toInt(), 4711);
    EXPECT_EQ(visit.value("publishName").toString(), QStringLiteral("visitor-4711"));
    const QJsonArray messages = visit.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].toObject().value("message").toString(), QStringLiteral("Your visit starts soon."));
    const QJsonArray future = settings.value("futureVisits").toArray();
    ASSERT_EQ(future.size(), 1);
    // A missing key would read as undefined, which isNull() rejects. Together with the next check
    // this requires that a field without a value is written as an explicit null.
    EXPECT_TRUE(future[0].toObject().value("serverTimezone").isNull());
    EXPECT_TRUE(future[0].toObject().contains("serverTimezone"));
    EXPECT_FALSE(r.out.contains(QLatin1String(PASSWORD)));
}

TEST_F(KivoraCheckSettings, AFaultGoesToStandardErrorWithStatusOne)
{
    // The service answers a wrong password with a SOAP fault. Standard output has to stay empty,
    // so that a caller reading the record from it never takes an error text for data.
    const ProgramRun r = check(service.baseAddress(), QStringLiteral("not-the-password"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QLatin1String("settings request failed: SOAP fault S:Server: invalid login")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("not-the-password")));
}

TEST_F(KivoraCheckSettings, NoRequestWithoutCredentials)
{
    // With an empty password the URI ends in "&visitorPassword=", so removing that text takes out
    // the whole parameter, name included, and not just its value.
    QString uri = launchUri(service.baseAddress(), QString());
    uri.replace(QLatin1String("&visitorPassword="), QString());
    const ProgramRun r = run(QStringLiteral(KIVORA_CHECK_PATH), {QStringLiteral("settings"), uri});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("carries no visitorPassword"))) << r.err.toStdString();
    // The call count proves that the program gave up before it contacted the service, not after a
    // refused login.
    EXPECT_EQ(service.calls(), 0);
}

TEST(KivoraSettingsServiceProgram, ServesFromTheCommandLine)
{
    // Here the service runs as a process of its own instead of inside the fixture. Port 0 lets the
    // system pick a free port, so the test has to learn the address from the program's first line.
    QProcess program;
    program.start(QStringLiteral(KIVORA_SETTINGS_SERVICE_PATH),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--visit"),
                   QStringLiteral(KIVORA_EXAMPLE_VISIT)});
    QString ready;
    // The line may arrive in pieces, so the output is collected until a newline is seen. An early
    // exit ends the wait too, and the match below then fails with the program's error output
    // instead of a bare timeout.
    ASSERT_TRUE(waitFor([&] {
        ready += QString::fromUtf8(program.readAllStandardOutput());
        return ready.contains(QLatin1Char('\n')) || program.state() == QProcess::NotRunning;
    }));
    // The captured address keeps its trailing slash, as launchUri() needs it.
    const auto match =
        QRegularExpression(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+/)\n")).match(ready);
    ASSERT_TRUE(match.hasMatch()) << ready.toStdString() << program.readAllStandardError().toStdString();
    const ProgramRun r = check(match.captured(1), QString::fromLatin1(PASSWORD), {QStringLiteral("--json")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(
        QJsonDocument::fromJson(r.out.toUtf8()).object().value("currentVisit").toObject().value("playName").toString(),
        QStringLiteral("facility-4711"));
    // The service runs until it is told to stop, so the test ends it and then waits to see that it
    // really exits on request.
    program.terminate();
    EXPECT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
}
