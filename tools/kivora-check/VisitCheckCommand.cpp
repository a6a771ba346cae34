// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "CheckApplication.h"
#include "Commands.h"
#include "VisitCheck.h"
#include "VisitOptions.h"
#include "VisitStatistics.h"

#include "log/CustomTarget.h"
#include "log/LogFacade.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/Timer.h"
#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "util/Device.h"
#include "util/LaunchParameters.h"
#include "util/VisitParameters.h"
#include "videovisit/VideoComponent.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

namespace kivora::check {

namespace {

using Step = VisitReport::Step;

// The whole check, from the settings request to the last step.
constexpr int CHECK_DEADLINE_MS = 20'000;
// As long as the client waits for its first settings (its first-request time-out).
constexpr int SETTINGS_TIMEOUT_MS = 10'000;
// With --seconds: time for the steps beyond the visit's own length.
constexpr int VISIT_DEADLINE_EXTRA_MS = 20'000;

// Every line goes to the check's log target, and the component's lines to the statistics too.
class TeeTarget final : public log::LogTarget {
public:
    // The target is held by reference and not owned, so it has to outlive this object.
    explicit TeeTarget(log::LogTarget& target) : _target(target) {}
    void log(const log::LogRecord& record) override
    {
        _target.log(record);
        if (statistics)
            statistics->logged(record);
    }
    // Not owned. Null except during a visit with --seconds, and it has to be cleared before the
    // statistics object is deleted.
    VisitStatistics* statistics = nullptr;

private:
    log::LogTarget& _target;
};

// How the request ended: a record on success, otherwise a fault text.
struct FetchedSettings {
    std::shared_ptr<services::KivoraMobileSettings> record;
    QString fault;
    // Set by a result and by a fault alike; still false after the wait means that the time ran
    // out.
    bool answered = false;
};

// The settings request made as the client makes it, within timeoutMs.
FetchedSettings fetchSettings(runtime::Runtime& runtime, const QString& login, const QString& password, int timeoutMs)
{
    QNetworkAccessManager network;
    FetchedSettings fetched;
    // Declared after the network manager, so it is destroyed first and takes the service with it
    // while the manager still exists.
    QObject clients;
    auto* service = new services::KivoraMobileSettingsService(runtime, network, &clients);
    services::AsyncToken* token = service->getKivoraSettings(login, password);
    QEventLoop loop;
    // The loop is the context object of these handlers. It is destroyed before the service, so a
    // late reply cannot reach the local variables they capture by reference.
    QObject::connect(token, &services::AsyncToken::result, &loop, [&](const QVariant& value) {
        fetched.answered = true;
        fetched.record = services::AsyncToken::record<services::KivoraMobileSettings>(value);
        if (!fetched.record)
            fetched.fault = QStringLiteral("the reply carried no settings record");
        loop.quit();
    });
    QObject::connect(token, &services::AsyncToken::fault, &loop, [&](const QString& description) {
        fetched.answered = true;
        fetched.fault = description;
        loop.quit();
    });
    // The time left can be zero or negative, so it is raised to at least 1 ms; the timer then
    // still ends the wait.
    auto timeout = runtime.createTimer(std::max(timeoutMs, 1), 1);
    QObject::connect(timeout.get(), &runtime::Timer::tick, &loop, &QEventLoop::quit);
    timeout->start();
    loop.exec();
    if (!fetched.answered)
        fetched.fault = QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000);
    return fetched;
}

// Used both when the settings step fails and at the normal end, so the report is written and the
// exit status chosen in one place. Only a report in which every step passed gives DONE.
int finish(const VisitReport& report, const VisitOptions& options, Output& output)
{
    if (options.json)
        output.out << QJsonDocument(report.json()).toJson(QJsonDocument::Compact) << '\n';
    else
        output.out << report.text();
    output.out.flush();
    return report.passed() ? runtime::ExitStatus::DONE : runtime::ExitStatus::FAILED;
}

} // namespace

// kivora-check visit '<launch URI>' [--seconds N] [--synthetic-devices LIST]
// [--json]: the pre-visit check on the real media component, or with
// --seconds a visit of that length with the visitor's statistics lines.
int runVisit(const QStringList& args, Output& output, const char* programPath)
{
    const auto commandLine = VisitOptions::commandLine();
    // A status here means the command is over before any visit is set up, and it becomes the exit
    // status.
    if (const auto status = parseCommand(*commandLine, args, output, 1, QStringLiteral("needs one launch URI")))
        return *status;
    const auto options = VisitOptions::read(*commandLine, QProcessEnvironment::systemEnvironment());
    if (!options)
        return commandLine->usageError(options.error(), output.err);
    const VisitOptions& o = options.value();

    // The media component shows the other party on a Qt Quick item, so the
    // visit runs in a GUI application; it opens no window, so it needs no
    // display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt Quick needs its graphics API chosen before the first window sets up its scene graph, and
    // the platform variable above is read when the application object is built. Both therefore
    // come before it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // QGuiApplication keeps references to the argument count and array, so this object has to be
    // declared first and live longer.
    runtime::ApplicationArguments appArguments(programPath, o.qtArguments);
    QGuiApplication app(appArguments.argc(), appArguments.argv());
    QCoreApplication::setApplicationName(QStringLiteral("kivora-check"));

    const auto parsed = util::LaunchParameters::parse(o.launchUri);
    if (!parsed) {
        output.err << "cannot parse launch URI: " << parsed.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    const util::LaunchParameters& launch = parsed.value();
    const auto login = launch.visitorLogin();
    const auto password = launch.visitorPassword();
    if (!login || !password) {
        output.err << "the launch URI carries no " << (login ? "visitorPassword" : "visitorLogin")
                   << "; the client would make no request\n";
        return runtime::ExitStatus::FAILED;
    }
    // Removes the folder when it is destroyed. It is declared before the runtime and the log
    // target, so it goes after them.
    QTemporaryDir storage;
    if (!storage.isValid()) {
        output.err << "cannot make a temporary folder for the check's files: " << storage.errorString() << '\n';
        return runtime::ExitStatus::FAILED;
    }

    // The check's own store and log files, never the client's.
    runtime::AppInfo info = runtime::currentAppInfo();
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info, storage.filePath(QStringLiteral("store.ini")));
    // Stored before the request, because fetchSettings() is given only the login and password and
    // not the address.
    rt.store().setValue(services::SettingsServiceAddress::STORE_KEY, launch.authServiceUrl());
    log::CustomTarget logTarget(rt);
    TeeTarget tee(logTarget);
    log::LogFacade logFacade(rt.clock());
    logFacade.setTarget(&tee);
    const qint32 startedMs = rt.clock().millisSinceStart();
    // The time left until a deadline counted from startedMs, with the same wrap-proof difference
    // as VisitCheck::since(). It turns negative once the deadline has passed, so callers clamp it.
    const auto remaining = [&](int deadlineMs) {
        return deadlineMs - qint32(quint32(rt.clock().millisSinceStart()) - quint32(startedMs));
    };
    // With --seconds 60 this is 60 * 1000 + 20000 = 80000 ms; without the option it is 20000 ms.
    const int deadlineMs = o.seconds ? *o.seconds * 1000 + VISIT_DEADLINE_EXTRA_MS : CHECK_DEADLINE_MS;

    VisitReport report;
    const QHash<QString, QString> shown = launch.shownParameters();
    // The login is written out only if the launch parameters list it as one that may be shown;
    // otherwise the mask takes its place.
    report.login = shown.contains(util::LaunchParameters::VISITOR_LOGIN) ? util::maskPassword(*login)
                                                                         : util::LaunchParameters::PASSWORD_MASK;
    report.serviceAddress = util::maskPassword(launch.authServiceUrl());

    report.run(Step::Settings);
    const FetchedSettings fetched =
        fetchSettings(rt, *login, *password, std::min(SETTINGS_TIMEOUT_MS, remaining(deadlineMs)));
    // Null when there is no record or the record has no visit; the branches below tell these two
    // apart.
    const auto visit = fetched.record ? fetched.record->currentVisit() : nullptr;
    if (!fetched.record) {
        report.fail(Step::Settings, QStringLiteral("the request failed: ") + fetched.fault);
    } else if (!visit) {
        report.fail(Step::Settings, QStringLiteral("the settings carry no current visit"));
    } else if (!visit->serverMrl() || visit->serverMrl()->isEmpty()) {
        report.fail(Step::Settings, QStringLiteral("the current visit names no media server"));
    } else {
        report.mediaServer = *visit->serverMrl();
        report.pass(Step::Settings,
                    QStringLiteral("current visit on %1, publishing %2, playing %3")
                        .arg(report.mediaServer, visit->publishName().value_or(QStringLiteral("nothing")),
                             visit->playName().value_or(QStringLiteral("nothing"))));
    }
    // Past this point the record and the visit are known to exist, and the code below dereferences
    // both without testing. On the early return the media steps stay "not run".
    if (report.at(Step::Settings).state != VisitReport::Outcome::State::Passed)
        return finish(report, o, output);

    // A record without audio and video settings leaves the component's defaults.
    const services::AudioVideoSettings noSettings;
    const auto avSettings = fetched.record->audioVideoSettings();
    const util::VisitParameters parameters(*visit, avSettings ? *avSettings : noSettings);
    const media::DeviceCatalog devices(rt, o.devices);
    const util::Device device(info.runtimeVersion);
    CheckApplication application(info, logTarget);
    {
        // Declared before the statistics and the check, which hold references to it, so that they
        // are destroyed first. The block ends its life before that of the devices, the application
        // and the runtime.
        videovisit::VideoComponent component(rt, logFacade, application, devices, device);
        std::unique_ptr<VisitStatistics> statistics;
        if (o.seconds) {
            statistics = std::make_unique<VisitStatistics>(rt, component, output.out);
            tee.statistics = statistics.get();
        }
        // The length of the visit becomes the publish time, so the publish step stays running
        // until the visit is over.
        VisitCheck check(rt, component, report, o.seconds ? *o.seconds * 1000 : VisitCheck::DEFAULT_PUBLISH_MS);
        // Started ahead of the check so that the statistics cover the connect as well.
        if (statistics)
            statistics->start();
        check.start(parameters);
        // A check that ended inside start() has already emitted finished(); waiting for it here
        // would last until the deadline.
        if (!check.done()) {
            QEventLoop loop;
            QObject::connect(&check, &VisitCheck::finished, &loop, &QEventLoop::quit);
            // Counts from the start of the command, not of the visit: if the settings took 3 s of
            // a 20 s deadline, 17 s are left.
            auto deadline = rt.createTimer(std::max(remaining(deadlineMs), 1), 1);
            QObject::connect(deadline.get(), &runtime::Timer::tick, &loop, &QEventLoop::quit);
            deadline->start();
            loop.exec();
        }
        // Changes nothing if the loop ended because the check finished; after the deadline it
        // fails the steps still running.
        check.stop(QStringLiteral("not done within %1 s").arg(deadlineMs / 1000));
        // The log target has to let go of the statistics before they are deleted, since the
        // component may still log while it shuts down.
        tee.statistics = nullptr;
        statistics.reset();
        component.shutdown();
        // What the component dropped is deleted before it goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A second pass for objects whose deletion was deferred while the component was being
    // destroyed. No event loop runs after this that would delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return finish(report, o, output);
}

} // namespace kivora::check
