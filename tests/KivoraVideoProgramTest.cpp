// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideoProgram.h"

#include "SettingsService.h"
#include "support/ClientProcess.h"
#include "support/ProgramRun.h"
#include "support/WaitFor.h"

#include "platform/runtime/QtRuntime.h"

#include <QProcess>

#include <gtest/gtest.h>

using kivora::ProgramOptions;
using kivora::test::ClientProcess;
using kivora::test::runProgram;
using kivora::test::waitFor;

TEST(ProgramOptions, OptionsAndTheInvocationsArguments)
{
    QProcessEnvironment empty;
    const auto plain = ProgramOptions::parse({QStringLiteral("kivora://h/start?a=b"), QStringLiteral("extra")}, empty);
    ASSERT_TRUE(plain) << plain.error().toStdString();
    EXPECT_EQ(plain->invocation, (QStringList{QStringLiteral("kivora://h/start?a=b"), QStringLiteral("extra")}));
    EXPECT_FALSE(plain->devices.synthetic);
    EXPECT_EQ(plain->connectivityProbe, QUrl(QString::fromLatin1(ProgramOptions::DEFAULT_PROBE)));

    const auto options = ProgramOptions::parse(
        {QStringLiteral("--synthetic-devices"), QStringLiteral("camera;camera;microphone"),
         QStringLiteral("kivora://h/start"), QStringLiteral("--connectivity-probe=http://127.0.0.1:8/ok")},
        empty);
    ASSERT_TRUE(options) << options.error().toStdString();
    EXPECT_EQ(options->invocation, QStringList{QStringLiteral("kivora://h/start")});
    EXPECT_TRUE(options->devices.synthetic);
    EXPECT_EQ(options->devices.cameras.size(), 2);
    EXPECT_EQ(options->connectivityProbe, QUrl(QStringLiteral("http://127.0.0.1:8/ok")));
    EXPECT_FALSE(options->screenTrace);

    const auto traced = ProgramOptions::parse(
        {QStringLiteral("--screen-trace=/tmp/t.jsonl"), QStringLiteral("--screen-pictures"), QStringLiteral("/tmp/p")},
        empty);
    ASSERT_TRUE(traced) << traced.error().toStdString();
    EXPECT_EQ(traced->screenTrace, QStringLiteral("/tmp/t.jsonl"));
    EXPECT_EQ(traced->screenPictures, QStringLiteral("/tmp/p"));
    EXPECT_TRUE(traced->invocation.isEmpty());
}

TEST(ProgramOptions, TheEnvironmentStandsInForAbsentOptions)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KIVORA_SYNTHETIC_DEVICES"), QStringLiteral("on"));
    environment.insert(QStringLiteral("KIVORA_CONNECTIVITY_PROBE"), QStringLiteral("http://127.0.0.1:7/env"));
    const auto fromEnvironment = ProgramOptions::parse({}, environment);
    ASSERT_TRUE(fromEnvironment);
    EXPECT_TRUE(fromEnvironment->invocation.isEmpty());
    EXPECT_TRUE(fromEnvironment->devices.synthetic);
    EXPECT_EQ(fromEnvironment->connectivityProbe, QUrl(QStringLiteral("http://127.0.0.1:7/env")));
    const auto overridden = ProgramOptions::parse(
        {QStringLiteral("--connectivity-probe"), QStringLiteral("http://127.0.0.1:6/arg")}, environment);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->connectivityProbe, QUrl(QStringLiteral("http://127.0.0.1:6/arg")));
}

TEST(ProgramOptions, RefusesWhatItCannotUse)
{
    const QStringList bad[] = {
        {QStringLiteral("--synthetic-devices")},
        {QStringLiteral("--synthetic-devices=speaker")},
        {QStringLiteral("--connectivity-probe")},
        {QStringLiteral("--connectivity-probe=not an address")},
        {QStringLiteral("--connectivity-probe=relative/path")},
        {QStringLiteral("--verbose")},
        {QStringLiteral("--screen-trace")},
        {QStringLiteral("--screen-pictures=/tmp/p")},
    };
    for (const QStringList& args : bad)
        EXPECT_FALSE(ProgramOptions::parse(args, {})) << args.join(QLatin1Char(' ')).toStdString();
}

TEST(KivoraVideoProgram, TheLaunchUriStartsTheVisitAndASecondLaunchHandsItsUriToTheFirst)
{
    auto visit = kivora::tools::VisitFile::load(QStringLiteral(KIVORA_EXAMPLE_VISIT));
    ASSERT_TRUE(visit);
    kivora::runtime::SystemClock clock;
    kivora::tools::SettingsService service(*visit, clock);
    ASSERT_NE(service.listen(), 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(service.port());
    const QString uri = QStringLiteral("kivora://%1/start?protocol=http&visitorLogin=%2&visitorPassword=%3")
                            .arg(address, visit->login(), visit->password());

    ClientProcess client;
    client.process.start(QStringLiteral(KIVORA_VIDEO_PATH), {uri});
    ASSERT_TRUE(client.process.waitForStarted());
    // The first result sets the visit up: the service has been asked, the controller has begun.
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("VideoVisitController: initVisit")); }))
        << client.log().toStdString() << client.process.readAllStandardError().toStdString();
    EXPECT_GE(service.calls(), 1);
    EXPECT_TRUE(client.logHas(QStringLiteral("KivoraVideo: onAppComplete")));
    // The screen's window came up: its showing brought the client to the foreground.
    EXPECT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("KivoraVideo: appActivateHandler")); }));
    EXPECT_TRUE(client.logHas(QStringLiteral("visitorPassword=********")));

    const QString second = QStringLiteral("kivora://%1/start?protocol=http&visitorLogin=bob&visitorPassword=%2")
                               .arg(address, QStringLiteral("other-secret"));
    const auto handOver = runProgram(QStringLiteral(KIVORA_VIDEO_PATH), {second}, client.environment);
    EXPECT_EQ(handOver.status, 0) << handOver.err.toStdString();
    EXPECT_TRUE(waitFor([&] {
        return client.logHas(QStringLiteral("onInvoke with event arguments kivora://%1/start?protocol=http&"
                                            "visitorLogin=bob&visitorPassword=********")
                                 .arg(address));
    })) << client.log().toStdString();
    EXPECT_EQ(client.process.state(), QProcess::Running);
    // The QML loaded without warnings (they name the file and line).
    const QString errors = QString::fromUtf8(client.process.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral(".qml:"))) << errors.toStdString();

    // No password in the log files or the store.
    const QString everything = client.log() + client.store();
    EXPECT_FALSE(everything.contains(visit->password()));
    EXPECT_FALSE(everything.contains(QStringLiteral("other-secret")));
    EXPECT_TRUE(client.store().contains(address));
}

TEST(KivoraVideoProgram, ASecondLaunchWhoseArgumentsDoNotFitAHandOverEndsWithAnError)
{
    ClientProcess client;
    client.process.start(QStringLiteral(KIVORA_VIDEO_PATH), QStringList{});
    ASSERT_TRUE(client.process.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("KivoraVideo: onAppComplete")); }))
        << client.log().toStdString();

    // More than a hand-over holds: the later launch cannot be delivered, and says so.
    const QString tooLong = QStringLiteral("kivora://h/start?protocol=http&visitorLogin=ann&visitorPassword=") +
                            QString(70'000, QLatin1Char('x'));
    const auto handOver = runProgram(QStringLiteral(KIVORA_VIDEO_PATH), {tooLong}, client.environment, 60'000);
    EXPECT_EQ(handOver.status, 1) << handOver.err.toStdString();
    EXPECT_TRUE(handOver.err.contains(QStringLiteral("did not take the link"))) << handOver.err.toStdString();
    EXPECT_EQ(client.process.state(), QProcess::Running);
    EXPECT_FALSE(client.logHas(QStringLiteral("onInvoke with event arguments kivora://h/start")));
}
