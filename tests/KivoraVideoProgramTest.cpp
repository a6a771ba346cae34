// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideoProgram.h"

#include "SettingsService.h"
#include "support/ClientProcess.h"
#include "support/ProgramRun.h"
#include "support/WaitFor.h"

#include "platform/desktop/SingleInstance.h"
#include "platform/runtime/QtRuntime.h"
#include "support/TextFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using kivora::ProgramOptions;
using kivora::test::ClientProcess;
using kivora::test::runProgram;
using kivora::test::waitFor;

// Checks the client's command line twice over: by calling the option parser directly with an
// argument list and an environment, and by starting the built program as a real process. The
// process tests judge what can be seen from outside: the exit status, standard error, the log, the
// store and the process list. Where a client must be up, they wait for one of its log lines before
// they look or launch again. A later launch finds the running client by sharing its environment or
// instance key, and hands its URI over instead of starting a visit.
TEST(ProgramOptions, OptionsAndTheInvocationsArguments)
{
    // The environment is passed in rather than read from the machine, so KIVORA_ variables set
    // where the tests run cannot change the defaults checked here.
    QProcessEnvironment empty;
    const auto plain = ProgramOptions::parse({QStringLiteral("kivora://h/start?a=b"), QStringLiteral("extra")}, empty);
    ASSERT_TRUE(plain) << plain.error().toStdString();
    // Arguments that belong to no option stay in the invocation in the order given, the launch URI
    // and whatever follows it alike.
    EXPECT_EQ(plain->invocation, (QStringList{QStringLiteral("kivora://h/start?a=b"), QStringLiteral("extra")}));
    EXPECT_FALSE(plain->devices.synthetic);
    EXPECT_EQ(plain->connectivityProbe, QUrl(QString::fromLatin1(ProgramOptions::DEFAULT_PROBE)));

    // An option's value may be the next argument or follow "=", and options may stand before or
    // after the URI. Both forms are mixed here, and the invocation must keep the URI alone.
    const auto options = ProgramOptions::parse(
        {QStringLiteral("--synthetic-devices"), QStringLiteral("camera;camera;microphone"),
         QStringLiteral("kivora://h/start"), QStringLiteral("--connectivity-probe=http://127.0.0.1:8/ok")},
        empty);
    ASSERT_TRUE(options) << options.error().toStdString();
    EXPECT_EQ(options->invocation, QStringList{QStringLiteral("kivora://h/start")});
    EXPECT_TRUE(options->devices.synthetic);
    // The device list is counted, not reduced to a set: "camera;camera;microphone" names a camera
    // twice and gives two cameras.
    EXPECT_EQ(options->devices.cameras.size(), 2);
    EXPECT_EQ(options->connectivityProbe, QUrl(QStringLiteral("http://127.0.0.1:8/ok")));
    EXPECT_FALSE(options->screenTrace);

    const auto traced = ProgramOptions::parse(
        {QStringLiteral("--screen-trace=/tmp/t.jsonl"), QStringLiteral("--screen-pictures"), QStringLiteral("/tmp/p")},
        empty);
    ASSERT_TRUE(traced) << traced.error().toStdString();
    EXPECT_EQ(traced->screenTrace, QStringLiteral("/tmp/t.jsonl"));
    EXPECT_EQ(traced->screenPictures, QStringLiteral("/tmp/p"));
    // The value in "--screen-pictures /tmp/p" is used up by its option. Were it left over,
    // "/tmp/p" would be the first plain argument and so be taken for the launch URI.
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
    // The same environment is used again, now with an argument for the probe: port 6 from the
    // command line wins over port 7 from the variable.
    const auto overridden = ProgramOptions::parse(
        {QStringLiteral("--connectivity-probe"), QStringLiteral("http://127.0.0.1:6/arg")}, environment);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->connectivityProbe, QUrl(QStringLiteral("http://127.0.0.1:6/arg")));
}

TEST(ProgramOptions, RefusesWhatItCannotUse)
{
    // Each list is a whole command line that must be refused: a value left out, an unknown device
    // kind, a probe address that is malformed or relative, an unknown option, and pictures asked
    // for without a trace, which are accepted together with one.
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

// Every argument that begins with "-" is an option; the first other one is the launch URI.
TEST(ProgramOptions, TheFirstArgumentThatIsNotAnOptionIsTheLaunchUri)
{
    const QString uri = QStringLiteral("kivora://h/start?protocol=http&visitorLogin=ann&visitorPassword=s");
    struct Case {
        QStringList args;
        // Empty both when the command line is accepted without a URI and when it is refused. The
        // flag below tells the two apart, and the URI is compared only after a successful parse.
        std::optional<QString> launchUri; // when the arguments are taken
        bool usageError;
    };
    // The expected URI depends on which options take a value. In "-platform offscreen URI" the
    // word "offscreen" belongs to the option, so the URI is the first plain argument; "-reverse"
    // takes none, so the argument right after it is the URI. A bare "--" does not end the options:
    // it is refused like an unknown one.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{uri}, uri, false},
        {{uri, QStringLiteral("extra")}, uri, false},
        {{QStringLiteral("--synthetic-devices"), QStringLiteral("on"), uri}, uri, false},
        {{QStringLiteral("--synthetic-devices=on"), uri, QStringLiteral("--screen-trace=/tmp/t")}, uri, false},
        // Qt's own options and their values are not the launch URI.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), uri}, uri, false},
        {{QStringLiteral("--platform"), QStringLiteral("offscreen")}, std::nullopt, false},
        {{QStringLiteral("-display"), QStringLiteral(":7"), QStringLiteral("-reverse"), uri}, uri, false},
        // --help and --version take no launch URI, whatever follows.
        {{QStringLiteral("-h")}, std::nullopt, false},
        {{QStringLiteral("--help"), uri}, std::nullopt, false},
        {{QStringLiteral("--version")}, std::nullopt, false},
        // An argument that begins with "-" is never a launch URI.
        {{QStringLiteral("-x")}, std::nullopt, true},
        {{QStringLiteral("-visitorPassword=s")}, std::nullopt, true},
        {{QStringLiteral("--bogus"), uri}, std::nullopt, true},
        {{QStringLiteral("--"), QStringLiteral("-h")}, std::nullopt, true},
        {{QStringLiteral("-")}, std::nullopt, true},
        {{QStringLiteral("-platform")}, std::nullopt, true},
        {{QStringLiteral("--reverse=yes")}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto options = ProgramOptions::parse(c.args, {});
        // The error text is read only when the parse failed, because a successful result carries
        // options instead of an error.
        ASSERT_EQ(!options, c.usageError) << (options ? "" : options.error().toStdString());
        if (options) {
            EXPECT_EQ(options->launchUri(), c.launchUri);
        }
    }
    // The table only shows that help and version are accepted without a URI. These checks show
    // that the matching flag is set, which is what tells such a run from a plain start without
    // arguments.
    const auto help = ProgramOptions::parse({QStringLiteral("-h")}, {});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    EXPECT_TRUE(ProgramOptions::parse({QStringLiteral("--version")}, {})->version);
    // Qt's options go on to the application object as they were given.
    const auto qt = ProgramOptions::parse({QStringLiteral("--platform=offscreen"), uri, QStringLiteral("-reverse"),
                                           QStringLiteral("-plugin"), QStringLiteral("a"), QStringLiteral("-plugin"),
                                           QStringLiteral("b")},
                                          {});
    ASSERT_TRUE(qt);
    // Qt's options come out in one form: a single dash, and the value as its own argument, so
    // "--platform=offscreen" becomes two entries. The repeated "-plugin" keeps both values in
    // order. "-reverse" was given before the plugins but is expected last, so code that reads this
    // list must not rely on the original order between different options.
    EXPECT_EQ(qt->qtArguments, (QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                            QStringLiteral("-plugin"), QStringLiteral("a"), QStringLiteral("-plugin"),
                                            QStringLiteral("b"), QStringLiteral("-reverse")}));
    EXPECT_EQ(qt->invocation, QStringList{uri});
}

// Neither help nor a refused command line reaches the stored address, the
// credentials or the log: the program ends before anything is invoked.
TEST(KivoraVideoProgram, HelpVersionAndBadOptionsLeaveTheStoreAlone)
{
    ClientProcess client;
    // The store is written before the client has ever run, and opening a file for writing does not
    // create its directory.
    QDir().mkpath(client.storage());
    const QByteArray stored = "[General]\nwebServiceUrl=http://127.0.0.1:9/svc/\n";
    {
        // The inner block closes the file, so the bytes are on disk before the first process
        // starts.
        QFile store(client.storage() + QStringLiteral("/store.ini"));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(stored);
    }
    // Status 0 is for help and version, 2 for a command line that is refused. The last case pairs
    // a bad device with a usable URI: one bad option is enough to keep the launch from being acted
    // on.
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{QStringLiteral("-h")}, 0},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("--version")}, 0},
        {{QStringLiteral("-x")}, 2},
        {{QStringLiteral("--bogus")}, 2},
        {{QStringLiteral("--"), QStringLiteral("-h")}, 2},
        {{QStringLiteral("--synthetic-devices=toaster"), QStringLiteral("kivora://h/start?visitorLogin=a")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto run = runProgram(QStringLiteral(KIVORA_VIDEO_PATH), c.args, client.environment, 60'000);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // The cases share one storage directory, and the store is compared after each run, so the
        // trace names the first case that changed it.
        EXPECT_EQ(kivora::test::readTextFile(client.storage() + QStringLiteral("/store.ini")),
                  QString::fromLatin1(stored));
        EXPECT_FALSE(QDir(client.storage() + QStringLiteral("/logs")).exists());
    }
}

// The process's arguments are readable by every user of the machine
// (/proc/PID/cmdline, ps): once read, the password and every piece of it
// are masked there, the rest stays, and the visit goes on with the real one.
TEST(KivoraVideoProgram, ThePasswordLeavesTheProcessListAndTheVisitStillStarts)
{
    QByteArray json = kivora::test::readTextFile(QStringLiteral(KIVORA_EXAMPLE_VISIT)).toUtf8();
    // The visit's own password becomes "Zq1", the value the client reads from the URI below. The
    // service and the client then agree on it, and the visit can begin although the rest of the
    // span is no part of the password.
    json.replace("\"open-sesame\"", "\"Zq1\"");
    auto visit = kivora::tools::VisitFile::parse(json);
    ASSERT_TRUE(visit) << visit.error().toStdString();
    kivora::runtime::SystemClock clock;
    kivora::tools::SettingsService service(*visit, clock);
    // Port 0 means that the service is not listening. The port goes into the URI, so nothing
    // further could work.
    ASSERT_NE(service.listen(), 0);
    // Unencoded, the password is "Zq1" and "Wx2=Yy3" reads as another pair:
    // the whole span may be pieces of it.
    const QString shown = QStringLiteral("kivora://127.0.0.1:%1/start?protocol=http&visitorLogin=%2&visitorPassword=")
                              .arg(service.port())
                              .arg(visit->login());
    const QString uri = shown + QStringLiteral("Zq1&Wx2=Yy3");

    ClientProcess client;
    // The platform comes from Qt's own option, passed on to the application object.
    QProcessEnvironment environment = client.environment;
    // With the platform variable and both display variables gone, "-platform offscreen" is the one
    // setting left that names a platform. If the option did not reach the application object, the
    // start would not get as far as the visit.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    client.process.setProcessEnvironment(environment);
    client.process.start(QStringLiteral(KIVORA_VIDEO_PATH),
                         {QStringLiteral("-platform"), QStringLiteral("offscreen"), uri});
    ASSERT_TRUE(client.process.waitForStarted());
    // The process list is read only after this line is logged. By then the arguments have been
    // parsed and the visit set up, so the check does not race with the masking, and it shows that
    // the real password was still used.
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("VideoVisitController: initVisit")); }))
        << client.log().toStdString() << client.process.readAllStandardError().toStdString();

    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(client.process.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray bytes = cmdline.readAll();
    for (const char* piece : {"Zq1", "Wx2", "Yy3"})
        EXPECT_FALSE(bytes.contains(piece)) << piece << ' ' << bytes.constData();
    // The kernel separates the arguments with zero bytes and ends the last one with another, so
    // the split leaves empty pieces that are no arguments. Four remain: the program, "-platform",
    // "offscreen" and the URI.
    QList<QByteArray> arguments = bytes.split('\0');
    arguments.removeAll(QByteArray());
    ASSERT_EQ(arguments.size(), 4) << bytes.toStdString();
    EXPECT_EQ(arguments.at(1), "-platform");
    EXPECT_EQ(arguments.at(2), "offscreen");
    // The mask has a fixed length: the 11 characters of "Zq1&Wx2=Yy3" become eight asterisks, so
    // it does not give away how long the password is. The login before it stays readable.
    EXPECT_EQ(QString::fromUtf8(arguments.at(3)), shown + QStringLiteral("********"));
    EXPECT_EQ(client.process.state(), QProcess::Running);
}

// A later launch masks its own arguments too, and still hands the running
// client the launch URI as it was given, password and all.
TEST(KivoraVideoProgram, AHandOverCarriesTheRealLaunchUri)
{
    QTemporaryDir home;
    const QString socket = home.filePath(QStringLiteral("instance"));
    kivora::runtime::QtRuntime runtime(kivora::runtime::currentAppInfo());
    kivora::desktop::SingleInstance running(runtime, socket);
    // The test plays the running client itself. It has to claim the instance before the process
    // starts, so that the process finds a first client to hand its URI to.
    ASSERT_EQ(running.claim(), kivora::desktop::SingleInstance::Role::Primary);
    QList<QStringList> received;
    QObject::connect(&runtime.lifecycle(), &kivora::runtime::AppLifecycle::invoke,
                     [&](const QStringList& arguments) { received.append(arguments); });

    ClientProcess later;
    // The key is the path the test has just claimed, which leads the new process to this test and
    // not to some other running client.
    later.environment.insert(QStringLiteral("KIVORA_INSTANCE_KEY"), socket);
    const QString uri =
        QStringLiteral("kivora://127.0.0.1:9/start?protocol=http&visitorLogin=bob&visitorPassword=other&secret=x");
    const auto handOver =
        runProgram(QStringLiteral(KIVORA_VIDEO_PATH),
                   {QStringLiteral("--synthetic-devices"), QStringLiteral("on"), uri}, later.environment);
    EXPECT_EQ(handOver.status, 0) << handOver.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    // One invocation arrives and holds the URI alone. The device option and its value concern the
    // launching process and are not passed on, while "&secret=x", which follows the password, is
    // kept.
    EXPECT_EQ(received, QList<QStringList>{QStringList{uri}});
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
    // The same environment as the first client's makes this the later launch. It returns as soon
    // as the hand-over is done, and status 0 says that the first client took the URI.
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
    // The store does hold the service's address, so the two password checks above were not made on
    // an empty store.
    EXPECT_TRUE(client.store().contains(address));
}

TEST(KivoraVideoProgram, ASecondLaunchWhoseArgumentsDoNotFitAHandOverEndsWithAnError)
{
    ClientProcess client;
    client.process.start(QStringLiteral(KIVORA_VIDEO_PATH), QStringList{});
    ASSERT_TRUE(client.process.waitForStarted());
    // The first client must be fully up before the second launch, otherwise there would be no
    // running client to refuse the long URI.
    ASSERT_TRUE(waitFor([&] { return client.logHas(QStringLiteral("KivoraVideo: onAppComplete")); }))
        << client.log().toStdString();

    // More than a hand-over holds: the later launch cannot be delivered, and says so.
    const QString tooLong = QStringLiteral("kivora://h/start?protocol=http&visitorLogin=ann&visitorPassword=") +
                            QString(70'000, QLatin1Char('x'));
    const auto handOver = runProgram(QStringLiteral(KIVORA_VIDEO_PATH), {tooLong}, client.environment, 60'000);
    // Status 1 marks a hand-over that failed, as opposed to 2 for options that are refused: the
    // URI itself is well formed, only too long to deliver.
    EXPECT_EQ(handOver.status, 1) << handOver.err.toStdString();
    EXPECT_TRUE(handOver.err.contains(QStringLiteral("did not take the link"))) << handOver.err.toStdString();
    EXPECT_EQ(client.process.state(), QProcess::Running);
    // The running client must not receive a shortened URI either: a cut password would replace the
    // credentials it holds.
    EXPECT_FALSE(client.logHas(QStringLiteral("onInvoke with event arguments kivora://h/start")));
}
