// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideoProgram.h"

#include "KivoraVideo.h"
#include "images/ApplicationIcon.h"
#include "platform/desktop/AllocatorLimits.h"
#include "platform/desktop/ApplicationStateBridge.h"
#include "platform/desktop/NetworkUrlMonitor.h"
#include "platform/desktop/ScreenSaverIdleControl.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/TerminationSignal.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/runtime/QtRuntime.h"
#include "videovisit/VideoComponent.h"
#include "views/ScreenTrace.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>

#include <optional>
#include <utility>

namespace kivora {

namespace {

// The screen's window.
const QUrl MAIN_QML(QStringLiteral("qrc:/Kivora/Screen/Main.qml"));

// The value of option at args[i] ("--name VALUE" or "--name=VALUE"); i moves past it.
std::optional<Expected<QString, QString>> optionValue(const QStringList& args, qsizetype& i, const QString& option)
{
    const QString& arg = args.at(i);
    if (arg == option) {
        if (i + 1 >= args.size())
            return unexpected(QStringLiteral("%1 needs a value").arg(option));
        return args.at(++i);
    }
    if (arg.startsWith(option + QLatin1Char('=')))
        return arg.mid(option.size() + 1);
    return std::nullopt;
}

} // namespace

Expected<ProgramOptions, QString> ProgramOptions::parse(const QStringList& args, const QProcessEnvironment& environment)
{
    ProgramOptions options;
    std::optional<QString> devices;
    std::optional<QString> probe;
    const QString traceOption = QString::fromLatin1(SCREEN_TRACE_OPTION);
    const QString picturesOption = QString::fromLatin1(SCREEN_PICTURES_OPTION);
    // The options that take a value, and where each value goes.
    const std::pair<QString, std::optional<QString>*> valued[] = {
        {QString::fromLatin1(media::DeviceSettings::OPTION), &devices},
        {QString::fromLatin1(PROBE_OPTION), &probe},
        {traceOption, &options.screenTrace},
        {picturesOption, &options.screenPictures},
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool taken = false;
        for (const auto& [option, target] : valued) {
            const auto value = optionValue(args, i, option);
            if (!value)
                continue;
            if (!*value)
                return unexpected(value->error());
            *target = value->value();
            taken = true;
            break;
        }
        if (taken)
            continue;
        if (args.at(i).startsWith(QLatin1String("--")))
            return unexpected(QStringLiteral("unknown option %1").arg(args.at(i).section(QLatin1Char('='), 0, 0)));
        options.invocation << args.at(i);
    }
    const auto deviceSettings =
        devices ? media::DeviceSettings::parse(*devices) : media::DeviceSettings::fromSources({}, environment);
    if (!deviceSettings)
        return unexpected(deviceSettings.error());
    if (options.screenPictures && !options.screenTrace)
        return unexpected(QStringLiteral("%1 needs %2").arg(picturesOption, traceOption));
    options.devices = *deviceSettings;
    const QString probeText =
        probe.value_or(environment.value(QString::fromLatin1(PROBE_VARIABLE), QString::fromLatin1(DEFAULT_PROBE)));
    options.connectivityProbe = QUrl(probeText, QUrl::StrictMode);
    if (!options.connectivityProbe.isValid() || options.connectivityProbe.isRelative())
        return unexpected(QStringLiteral("the connectivity probe is not an absolute address"));
    return options;
}

int runKivoraVideo(int argc, char** argv)
{
    // Before any thread starts. Under AddressSanitizer its own allocator serves, and the limits do not apply.
    desktop::applyAllocatorLimits();
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kivora"));
    QCoreApplication::setApplicationName(QStringLiteral("kivora-video"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kivora Video"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kivora-video"));
    QGuiApplication::setWindowIcon(images::applicationIcon());

    const auto options =
        ProgramOptions::parse(QCoreApplication::arguments().mid(1), QProcessEnvironment::systemEnvironment());
    if (!options) {
        QTextStream(stderr) << "kivora-video: " << options.error() << '\n';
        return 2;
    }

    runtime::AppInfo info = runtime::currentAppInfo();
    QDir().mkpath(info.storageDirectory);
    runtime::QtRuntime runtime(info);

    desktop::SingleInstance instance(runtime, desktop::SingleInstance::sessionSocketPath());
    if (instance.claim() == desktop::SingleInstance::Role::Secondary) {
        QEventLoop wait;
        auto result = desktop::SingleInstance::HandOverResult::NoAnswer;
        QObject::connect(&instance, &desktop::SingleInstance::handOverFinished, &wait,
                         [&](desktop::SingleInstance::HandOverResult r) {
                             result = r;
                             wait.quit();
                         });
        instance.handOver(options->invocation);
        wait.exec();
        if (result != desktop::SingleInstance::HandOverResult::Delivered) {
            QTextStream(stderr) << "kivora-video: the running client did not take the link\n";
            return 1;
        }
        return 0;
    }

    log::LogFacade logFacade(runtime.clock());
    const auto idleControl = desktop::createSessionIdleControl(QGuiApplication::applicationDisplayName(),
                                                               QStringLiteral("A video visit is running"));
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
    KivoraVideo shell({runtime, logFacade, *idleControl, desktop::networkUrlMonitorFactory(runtime), settings, devices,
                       makeMedia, options->connectivityProbe, [] { QCoreApplication::exit(0); }});
    const desktop::TerminationSignal termination([&shell] { shell.exit(); });

    runtime::AppLifecycle& lifecycle = runtime.lifecycle();
    Q_EMIT lifecycle.initialize();
    Q_EMIT lifecycle.invoke(options->invocation);

    media::VideoItem::registerQmlType();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&shell)}});
    engine.load(MAIN_QML);
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
        QTextStream(stderr) << "kivora-video: the screen could not be loaded\n";
        return 1;
    }

    std::optional<views::ScreenTrace> trace;
    if (options->screenTrace) {
        QString error;
        trace.emplace(shell, *window, runtime);
        if (!trace->open(*options->screenTrace, options->screenPictures, &error)) {
            QTextStream(stderr) << "kivora-video: " << error << '\n';
            return 1;
        }
    }

    // The window's state tells activate and deactivate from here on.
    desktop::ApplicationStateBridge foreground(lifecycle);
    Q_EMIT lifecycle.applicationComplete();
    foreground.attach(application, window);
    return QCoreApplication::exec();
}

} // namespace kivora
