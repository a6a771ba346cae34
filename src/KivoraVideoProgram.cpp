// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideoProgram.h"

#include "KivoraVideo.h"
#include "images/ApplicationIcon.h"
#include "platform/desktop/AllocatorLimits.h"
#include "platform/desktop/ApplicationStateBridge.h"
#include "platform/desktop/DesktopNotifier.h"
#include "platform/desktop/NetworkUrlMonitor.h"
#include "platform/desktop/ScreenSaverIdleControl.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/TerminationSignal.h"
#include "platform/desktop/WindowAttention.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/DeviceOptions.h"
#include "platform/runtime/QtRuntime.h"
#include "util/Device.h"
#include "util/LaunchParameters.h"
#include "videovisit/VideoComponent.h"
#include "views/ScreenTrace.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace kivora {

namespace {

// The screen's window.
const QUrl MAIN_QML(QStringLiteral("qrc:/Kivora/Screen/Main.qml"));

// The option must begin with "--", as its first two characters are cut without a test:
// "--screen-trace" becomes "screen-trace", the form in which QCommandLineParser knows it.
QString optionName(const char* option) { return QString::fromLatin1(option).mid(2); }

} // namespace

// Builds a new object on each call and keeps nothing, so parse() and the help, version and usage
// texts all work from the same definitions. An option added here has to be read in parse() too, or
// it is accepted without effect.
std::unique_ptr<runtime::CommandLine> ProgramOptions::commandLine()
{
    auto commandLine = std::make_unique<runtime::CommandLine>(
        QStringLiteral("kivora-video"), QStringLiteral("[options] [LAUNCH_URI]"),
        QStringLiteral("The client for live video visits. The operator's scheduling app starts it with the "
                       "visit's launch URI; one client runs per session, and a later kivora-video hands its "
                       "launch URI to the running one over a local socket and ends."));
    commandLine->addOption(media::DeviceOptions::syntheticDevices());
    commandLine->addOption(QCommandLineOption(
        optionName(PROBE_OPTION),
        QStringLiteral("The page the connectivity watch fetches once a minute: 200 and 304 count as available (%1 "
                       "when absent; default %2).")
            .arg(QLatin1String(PROBE_VARIABLE), QLatin1String(DEFAULT_PROBE)),
        QStringLiteral("URL")));
    commandLine->addOption(QCommandLineOption(
        optionName(SCREEN_TRACE_OPTION),
        QStringLiteral("After each drawn frame that shows something new, a JSON line of what the screen shows."),
        QStringLiteral("FILE")));
    commandLine->addOption(QCommandLineOption(
        optionName(SCREEN_PICTURES_OPTION),
        QStringLiteral("With --screen-trace: a picture of each new sight, saved in DIR."), QStringLiteral("DIR")));
    commandLine->acceptQtOptions();
    commandLine->beginGroup(QStringLiteral("Arguments"));
    commandLine->addEntry(
        QStringLiteral("LAUNCH_URI"),
        QStringLiteral("The visit's link (kivora://HOST/PATH?protocol=...&visitorLogin=...&visitorPassword=...) as "
                       "the desktop's kivora: handler passes it: the first argument that does not begin with \"-\". "
                       "Every argument that begins with \"-\" is an option, never a launch URI, so a launch URI "
                       "that begins with \"-\" cannot be given; such a URI cannot come from a scheme handler "
                       "either, whose links begin with \"kivora:\". Once the client has read it, the password is "
                       "masked in the process's own arguments, which other users of the machine can read."));
    commandLine->beginGroup(QStringLiteral("Environment"));
    commandLine->addEntry(QString::fromLatin1(media::DeviceSettings::ENVIRONMENT_VARIABLE),
                          QStringLiteral("Synthetic devices, when --synthetic-devices is absent."));
    commandLine->addEntry(QString::fromLatin1(PROBE_VARIABLE),
                          QStringLiteral("The connectivity probe, when --connectivity-probe is absent."));
    commandLine->addEntry(QStringLiteral("KIVORA_INSTANCE_KEY"),
                          QStringLiteral("The running client's socket: an absolute path, or a name in "
                                         "$XDG_RUNTIME_DIR (default kivora-video.instance)."));
    return commandLine;
}

// After the early return for help or version the checks run in order, and the first failure
// returns its message: dash arguments, synthetic devices, the trace pair, the probe.
// runKivoraVideo() prints that message and ends.
Expected<ProgramOptions, QString> ProgramOptions::parse(const QStringList& args, const QProcessEnvironment& environment)
{
    const auto commandLine = ProgramOptions::commandLine();
    const runtime::CommandLine::Outcome outcome = commandLine->parse(args);
    if (outcome == runtime::CommandLine::Outcome::Usage)
        return unexpected(commandLine->error());
    ProgramOptions options;
    options.help = outcome == runtime::CommandLine::Outcome::Help;
    options.version = outcome == runtime::CommandLine::Outcome::Version;
    // The other fields keep their defaults and nothing more is checked, so help is still given
    // when, say, the environment's probe is malformed.
    if (options.help || options.version)
        return options;

    const QCommandLineParser& parser = commandLine->parser();
    options.invocation = parser.positionalArguments();
    // Only after "--" can such an argument be positional. Its text is not
    // shown: it may hold a password.
    if (std::any_of(options.invocation.cbegin(), options.invocation.cend(),
                    [](const QString& argument) { return argument.startsWith(QLatin1Char('-')); }))
        return unexpected(QStringLiteral("an argument that begins with \"-\" is an option, never a launch URI"));
    const auto deviceSettings = media::DeviceOptions::readSyntheticDevices(parser, environment);
    if (!deviceSettings)
        return unexpected(deviceSettings.error());
    options.devices = *deviceSettings;
    // Absent and empty stay apart: an option that is not set gives nullopt, while
    // "--screen-trace=" gives an empty string that counts as given. For a repeated option
    // QCommandLineParser returns the last value.
    const auto valueOf = [&parser](const char* option) {
        const QString name = optionName(option);
        return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
    };
    options.screenTrace = valueOf(SCREEN_TRACE_OPTION);
    options.screenPictures = valueOf(SCREEN_PICTURES_OPTION);
    // Pictures alone are refused, so a reader of the options may rely on screenTrace being set
    // whenever screenPictures is.
    if (options.screenPictures && !options.screenTrace)
        return unexpected(QStringLiteral("%1 needs %2")
                              .arg(QLatin1String(SCREEN_PICTURES_OPTION), QLatin1String(SCREEN_TRACE_OPTION)));
    // The option wins over the variable, and the variable over the default. A variable that is set
    // but empty does not fall back to the default: its empty text goes on to the check below and
    // is refused.
    const QString probeText =
        valueOf(PROBE_OPTION)
            .value_or(environment.value(QString::fromLatin1(PROBE_VARIABLE), QString::fromLatin1(DEFAULT_PROBE)));
    // StrictMode keeps QUrl from repairing a malformed text. A URL without a scheme is relative,
    // so "/ping" parses as valid and is refused by the second test.
    options.connectivityProbe = QUrl(probeText, QUrl::StrictMode);
    if (!options.connectivityProbe.isValid() || options.connectivityProbe.isRelative())
        return unexpected(QStringLiteral("the connectivity probe is not an absolute address"));
    options.qtArguments = commandLine->qtArguments();
    return options;
}

// The order matters: arguments, the Qt application, the claim to be the session's one client, and
// only for the primary one the backends, the shell and the window. These parts are locals,
// destroyed in reverse order, so each may use those declared above it until its own end; moving a
// declaration changes what is still alive during shutdown.
int runKivoraVideo(int argc, char** argv)
{
    // Before any thread starts. Under AddressSanitizer its own allocator serves, and the limits do not apply.
    desktop::applyAllocatorLimits();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The arguments are read before the application object is made: --help
    // and --version need no window system.
    QTextStream out(stdout);
    // Both streams buffer and write out when they are destroyed, so a message followed by a return
    // still appears.
    QTextStream err(stderr);
    const auto options = ProgramOptions::parse(arguments, QProcessEnvironment::systemEnvironment());
    if (!options)
        return ProgramOptions::commandLine()->usageError(options.error(), err);
    if (options->help || options->version) {
        const auto commandLine = ProgramOptions::commandLine();
        out << (options->help ? commandLine->helpText() : commandLine->versionText());
        return runtime::ExitStatus::DONE;
    }
    // The launch URI is held: its password leaves the process's own
    // arguments, which every user of the machine can read.
    for (int i = 1; i < argc; ++i)
        util::maskPasswordInPlace(argv[i], std::strlen(argv[i]));

    // Qt sees its own options only.
    runtime::ApplicationArguments qtArguments(argv[0], options->qtArguments);
    // QGuiApplication keeps references to the argument count and array it is given, so qtArguments
    // must outlive it and is declared before it.
    QGuiApplication application(qtArguments.argc(), qtArguments.argv());
    QCoreApplication::setOrganizationName(QStringLiteral("kivora"));
    QCoreApplication::setApplicationName(QStringLiteral("kivora-video"));
    QCoreApplication::setApplicationVersion(runtime::programVersion());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kivora Video"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kivora-video"));
    QGuiApplication::setWindowIcon(images::applicationIcon());

    runtime::AppInfo info = runtime::currentAppInfo();
    QDir().mkpath(info.storageDirectory);
    runtime::QtRuntime runtime(info);

    // Claimed before the log, the devices, the network and the window are made, so a second client
    // builds none of them.
    desktop::SingleInstance instance(runtime, desktop::SingleInstance::sessionSocketPath());
    if (instance.claim() == desktop::SingleInstance::Role::Secondary) {
        // The hand-over ends with a signal and the main event loop is not running yet, so a local
        // loop waits for it. The result starts as NoAnswer, and anything but Delivered becomes the
        // FAILED status.
        QEventLoop wait;
        auto result = desktop::SingleInstance::HandOverResult::NoAnswer;
        // The loop is the connection's context object, so the lambda, which refers to locals of
        // this block, is disconnected when the block ends although the instance lives on.
        QObject::connect(&instance, &desktop::SingleInstance::handOverFinished, &wait,
                         [&](desktop::SingleInstance::HandOverResult r) {
                             result = r;
                             wait.quit();
                         });
        instance.handOver(options->invocation);
        wait.exec();
        if (result != desktop::SingleInstance::HandOverResult::Delivered) {
            err << "kivora-video: the running client did not take the link\n";
            return runtime::ExitStatus::FAILED;
        }
        return runtime::ExitStatus::DONE;
    }

    log::LogFacade logFacade(runtime.clock());
    const auto idleControl = desktop::createSessionIdleControl(QGuiApplication::applicationDisplayName(),
                                                               QStringLiteral("A video visit is running"));
    const auto notifier = desktop::createSessionNotifier(
        QGuiApplication::applicationDisplayName(), QGuiApplication::desktopFileName(), QStringLiteral("kivora-video"));
    // Reaches the visitor through the window once it is there.
    desktop::WindowAttention attention(*notifier);
    QNetworkAccessManager network;
    // Owns the settings clients in flight; goes before the network and the runtime they use.
    QObject settingsClients;
    SoapSettingsRequester settings(runtime, network, &settingsClients);
    media::DeviceCatalog devices(runtime, options->devices);
    // The visit screen's media: the media component on the catalog's devices.
    const videovisit::VisitMediaFactory makeMedia = [&runtime, &logFacade,
                                                     &devices](videovisit::VisitApplication& app) {
        return std::make_unique<videovisit::VideoComponent>(runtime, logFacade, app, devices,
                                                            util::Device(app.applicationDescriptor().runtimeVersion));
    };
    // The shell is given the locals above, so it is declared after them. Its exit function ends
    // the event loop at the bottom with 0, which becomes the program's exit status.
    KivoraVideo shell({runtime, logFacade, *idleControl, desktop::networkUrlMonitorFactory(runtime), settings, devices,
                       makeMedia, options->connectivityProbe, [] { QCoreApplication::exit(0); }, &attention});
    // A termination signal takes the same way out as leaving the visit does: shell.exit().
    // Declared after the shell, the handler is gone before the shell it refers to.
    const desktop::TerminationSignal termination([&shell] { shell.exit(); });

    runtime::AppLifecycle& lifecycle = runtime.lifecycle();
    // The lifecycle runs initialize, invoke with the arguments, and applicationComplete only after
    // the window and the optional trace are ready. The invocation is thus announced before the
    // screen's QML is loaded.
    Q_EMIT lifecycle.initialize();
    Q_EMIT lifecycle.invoke(options->invocation);

    media::VideoItem::registerQmlType();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Initial properties reach the root object only if they are set before load(). The engine is
    // declared after the shell and so destroyed before it, and the QML's app does not outlive its
    // object.
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&shell)}});
    engine.load(MAIN_QML);
    // A failed load leaves rootObjects() empty, and a root that is not a QQuickWindow makes the
    // cast give null; both end the program with FAILED.
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
        err << "kivora-video: the screen could not be loaded\n";
        return runtime::ExitStatus::FAILED;
    }

    attention.setWindow(window);

    std::optional<views::ScreenTrace> trace;
    if (options->screenTrace) {
        QString error;
        trace.emplace(shell, *window, runtime);
        if (!trace->open(*options->screenTrace, options->screenPictures, &error)) {
            err << "kivora-video: " << error << '\n';
            return runtime::ExitStatus::FAILED;
        }
    }

    // The application's state tells activate and deactivate from here on, by the platform's rule.
    const util::Device device(info.runtimeVersion);
    desktop::ApplicationStateBridge foreground(
        device.isIOS() || device.isAndroid() ? desktop::LifecyclePlatform::Phone : desktop::LifecyclePlatform::Desktop,
        lifecycle);
    // The bridge gets the application only after applicationComplete, so the changes it then
    // follows come after that step.
    Q_EMIT lifecycle.applicationComplete();
    foreground.attach(application);
    return QCoreApplication::exec();
}

} // namespace kivora
