// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "KivoraVideo.h"

#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "util/ConfigLoader.h"
#include "util/LaunchParameters.h"

namespace kivora {

using services::AsyncToken;
using services::KivoraMobileSettings;
using services::SettingsServiceAddress;

// Runs the client from lifecycle notifications: a launch URI supplies the service address and
// credentials, settings calls go out through the requester, and their results come back through
// WebServiceResponse to the handlers here. A launch has to be parsed before a request can go out,
// because webServiceRequest skips while the address or a credential is missing. The first request
// adds a busy state and a time-out; polling repeats the request and moves the offsets of the visit
// clock. Deactivation stops the timers and the connectivity monitor and drops the clock.
SoapSettingsRequester::SoapSettingsRequester(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* owner)
    : _runtime(runtime), _network(network), _owner(owner)
{}

AsyncToken* SoapSettingsRequester::getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword)
{
    // The client deletes itself once it has delivered.
    auto* client = new services::KivoraMobileSettingsService(_runtime, _network, _owner);
    return client->getKivoraSettings(visitorLogin, visitorPassword);
}

void WebServiceResponse::attach(AsyncToken* call)
{
    // A null handle leaves the previous latest call in place and raises no signal.
    if (call == nullptr)
        return;
    _latest = call;
    // Every call attached delivers, also one that is no longer the latest.
    connect(call, &AsyncToken::result, this, &WebServiceResponse::result);
    connect(call, &AsyncToken::fault, this, &WebServiceResponse::fault);
    connect(call, &AsyncToken::note, this, &WebServiceResponse::note);
}

// Members are initialized in the order the class declares them, so _runtime has to stay declared
// ahead of _logTarget and _device, which are built from it. The view takes *this and is therefore
// made in the body, once the other members exist.
KivoraVideo::KivoraVideo(ShellServices services, QObject* parent)
    : QObject(parent),
      _runtime(services.runtime),
      _logFacade(services.log),
      _idleMode(services.idleMode),
      _urlMonitors(std::move(services.urlMonitors)),
      _settings(services.settings),
      _connectivityProbe(std::move(services.connectivityProbe)),
      _endApplication(std::move(services.endApplication)),
      _log(_logFacade, QStringLiteral("KivoraVideo")),
      _logTarget(_runtime),
      _device(_runtime.appInfo().runtimeVersion),
      _dialogBox([this](bool enabled) { setEnabled(enabled); })
{
    // The visit screen is the first and only screen.
    _view = std::make_unique<views::VideoVisitView>(*this, services.devices, services.media);
    // The shell hears every result first.
    connect(&_webServiceResponse, &WebServiceResponse::result, this, &KivoraVideo::resultHandler);
    connect(&_webServiceResponse, &WebServiceResponse::fault, this, &KivoraVideo::faultHandler);
    connect(&_webServiceResponse, &WebServiceResponse::note, this, &KivoraVideo::noteHandler);
    // The pointer is captured by value because services ends with the constructor while the
    // connection lives on.
    if (runtime::VisitorAttention* attention = services.attention)
        connect(&_dialogBox, &components::DialogBox::displayed, this,
                [attention](const QString& title, const QString& text) { attention->requestAttention(title, text); });
    // The invoke notification is not connected here; initializeHandler does that after loading the
    // configuration.
    runtime::AppLifecycle& lifecycle = _runtime.lifecycle();
    connect(&lifecycle, &runtime::AppLifecycle::initialize, this, &KivoraVideo::initializeHandler);
    connect(&lifecycle, &runtime::AppLifecycle::applicationComplete, this, &KivoraVideo::applicationCompleteHandler);
    connect(&lifecycle, &runtime::AppLifecycle::activate, this, &KivoraVideo::appActivateHandler);
    connect(&lifecycle, &runtime::AppLifecycle::deactivate, this, &KivoraVideo::appDeactivateHandler);
}

KivoraVideo::~KivoraVideo()
{
    // The view goes before the log target is removed, so it can still log while it ends. The
    // target is a member of this object, so the facade must not keep its address; a target that
    // was already there at start-up is left alone.
    _view.reset();
    if (_logTargetInstalled)
        _logFacade.setTarget(nullptr);
}

void KivoraVideo::initializeHandler()
{
    if (!_logFacade.hasTarget()) {
        _logFacade.setTarget(&_logTarget);
        _logTargetInstalled = true;
    }
    util::ConfigLoader::load(_runtime.store(), _logFacade);
    logScreenMetrics();
    // The kept connection serves as a flag: without it, a second initialize would connect again
    // and each launch would be handled twice.
    if (!_invokeSubscription)
        _invokeSubscription =
            connect(&_runtime.lifecycle(), &runtime::AppLifecycle::invoke, this, &KivoraVideo::invokeHandler);
}

void KivoraVideo::logScreenMetrics()
{
    const runtime::AppInfo& info = _runtime.appInfo();
    const double dpi = info.screenDpi;
    // An unknown dpi gives 0.0 instead of a division by zero: 1920 pixels are 20.0 inches at 96
    // dpi and 0.0 at 0 dpi.
    const auto inches = [dpi](int pixels) { return dpi > 0 ? pixels / dpi : 0.0; };
    _log.debug(QStringLiteral("Resolution: {0}x{1}"), {info.screenWidth, info.screenHeight});
    _log.debug(QStringLiteral("Dimensions: {0}x{1}"), {inches(info.screenWidth), inches(info.screenHeight)});
    _log.debug(QStringLiteral("screenDPI: {0}, runtimeDPI: {1}, applicationDPI: {2}"),
               {dpi, info.runtimeDpi, info.applicationDpi});
}

void KivoraVideo::invokeHandler(const QStringList& arguments)
{
    QStringList masked;
    // Only the copy for the log is masked; parse below reads the raw argument. Both lists keep the
    // same order, so masked.first() is the loggable form of arguments.first().
    for (const QString& argument : arguments)
        masked << util::maskPassword(argument);
    _log.debug(QStringLiteral("onInvoke with event arguments {0}"), {masked.join(QLatin1Char(','))});
    if (arguments.isEmpty())
        return;
    const auto parsed = util::LaunchParameters::parse(arguments.first());
    if (!parsed) {
        _log.error(QStringLiteral("Couldn't parse crosslaunch URI: {0}"), {masked.first()});
        return;
    }
    // Reached only after a successful parse, so an empty or unreadable launch keeps the earlier
    // address and credentials.
    _runtime.store().setValue(SettingsServiceAddress::STORE_KEY, parsed->authServiceUrl());
    _visitorLogin = parsed->visitorLogin();
    _visitorPassword = parsed->visitorPassword();
}

void KivoraVideo::applicationCompleteHandler()
{
    _log.debug(QStringLiteral("onAppComplete"));
    // The factory may be empty or return null, and the client then runs without a connectivity
    // watch. A monitor once made is kept and restarted.
    if (!_connectivityMonitor && _urlMonitors) {
        _connectivityMonitor = _urlMonitors(_connectivityProbe, ACCEPTED_PROBE_CODES, INTERNET_TEST_INTERVAL);
        if (_connectivityMonitor)
            connect(_connectivityMonitor.get(), &runtime::UrlMonitor::statusChanged, this,
                    &KivoraVideo::connectivityHandler);
    }
    if (_connectivityMonitor)
        _connectivityMonitor->start();
    // The launch URI has been taken: the visit screen becomes active.
    _view->setActive(true);
}

void KivoraVideo::appActivateHandler()
{
    _log.debug(QStringLiteral("appActivateHandler"));
    // The poll timer and the clock do not resume here; startWebServicePolling and initClock bring
    // them back.
    if (_connectivityMonitor)
        _connectivityMonitor->start();
}

void KivoraVideo::appDeactivateHandler()
{
    _log.debug(QStringLiteral("appDeactivateHandler"));
    dropVisitClock();
    if (_connectivityMonitor)
        _connectivityMonitor->stop();
    if (_pollTimer)
        _pollTimer->stop();
    if (_timeoutTimer)
        _timeoutTimer->stop();
    _idleMode.setIdleMode(runtime::IdleMode::Normal);
}

void KivoraVideo::connectivityHandler(bool available, const QString& report)
{
    if (!available)
        _log.warn(QStringLiteral("Error - No internet connectivity: {0}"), {log::outside(report)});
}

bool KivoraVideo::isReadyForWebServiceRequest() const
{
    return _runtime.store().contains(SettingsServiceAddress::STORE_KEY) && _visitorLogin.has_value() &&
           _visitorPassword.has_value();
}

void KivoraVideo::webServiceRequest()
{
    // This check also makes it valid to dereference both credentials below. The poll timer ticks
    // into this method too, so a poll without credentials just logs a warning.
    if (!isReadyForWebServiceRequest()) {
        _log.warn(QStringLiteral("skipping because login info is missing"));
        return;
    }
    _webServiceResponse.attach(_settings.getKivoraSettings(*_visitorLogin, *_visitorPassword));
}

void KivoraVideo::initialWebServiceRequest()
{
    _log.debug(QStringLiteral("initialWebServiceRequest"));
    _idleMode.setIdleMode(runtime::IdleMode::KeepAwake);
    setBusy(true);
    if (!_timeoutTimer) {
        _timeoutTimer = _runtime.createTimer(WEBSERVICE_TIMEOUT, 1);
        connect(_timeoutTimer.get(), &runtime::Timer::tick, this, &KivoraVideo::timeoutHandler);
    }
    // The timer is reused, so the reset gives this request the full WEBSERVICE_TIMEOUT. It starts
    // before readiness is checked, so a skipped request also ends in timeoutHandler.
    _timeoutTimer->reset();
    _timeoutTimer->start();
    webServiceRequest();
}

void KivoraVideo::resultHandler()
{
    // Poll results arrive here too. The timer is null when no initial request was made.
    if (_timeoutTimer)
        _timeoutTimer->reset();
    setBusy(false);
}

void KivoraVideo::faultHandler(const QString& description)
{
    // A fault neither clears the busy state nor stops the time-out, so after a failed first
    // request the shell's popup waits for timeoutHandler.
    _log.debug(QStringLiteral("Web service failure: {0}"), {log::outside(description)});
}

void KivoraVideo::noteHandler(const QString& text)
{
    _log.warn(QStringLiteral("Settings reply: {0}"), {log::outside(text)});
}

void KivoraVideo::timeoutHandler()
{
    _timeoutTimer->reset();
    setBusy(false);
    _log.error(QStringLiteral("Error: Server not available."));
    showPopupThenExit(SERVER_NOT_AVAILABLE_TEXT, QStringLiteral("Error"));
    _idleMode.setIdleMode(runtime::IdleMode::Normal);
}

void KivoraVideo::startWebServicePolling()
{
    if (!_pollTimer) {
        _pollTimer = _runtime.createTimer(WEBSERVICE_POLL_INTERVAL, 0);
        connect(_pollTimer.get(), &runtime::Timer::tick, this, &KivoraVideo::webServiceRequest);
    }
    _pollTimer->start();
    // Connected once, so that a result is not handled twice. The constructor connected
    // resultHandler earlier, so that one runs first.
    if (!_pollSubscription)
        _pollSubscription = connect(&_webServiceResponse, &WebServiceResponse::result, this, &KivoraVideo::pollHandler);
}

void KivoraVideo::pollHandler(const QVariant& value)
{
    const auto settings = AsyncToken::record<KivoraMobileSettings>(value);
    // Results of the first request come here as well as polls. A value of another type, a reply
    // without a current visit, or a result arriving after the clock was dropped changes nothing.
    if (!settings || !settings->currentVisit() || !_visitClock)
        return;
    _visitClock->updateStartOffset(settings->currentVisit()->startOffset());
    _visitClock->updateEndOffset(settings->currentVisit()->endOffset());
}

void KivoraVideo::initClock(qint64 startOffset, qint64 endOffset)
{
    dropVisitClock();
    _visitClock = new util::CountdownClock(_runtime, startOffset, endOffset, this);
    _visitClock->start();
}

void KivoraVideo::dropVisitClock()
{
    if (!_visitClock)
        return;
    // deleteLater leaves the object alive until the event loop runs, so the clock is stopped
    // first. Clearing the pointer at once keeps pollHandler from updating a clock that is about to
    // go.
    _visitClock->stop();
    // A clock may be dropped from within one of its own announcements.
    _visitClock->deleteLater();
    _visitClock = nullptr;
}

void KivoraVideo::exit()
{
    if (_device.isIOS())
        return;
    // A cancelled exit returns before anything has changed: the view stays active and the
    // application runs on.
    if (!_runtime.lifecycle().notifyExiting())
        return;
    // Leaving: the visit screen stops being the active screen.
    _view->setActive(false);
    if (_endApplication)
        _endApplication();
}

void KivoraVideo::showPopupThenExit(const QString& text, const QString& title)
{
    // The exit is handed over as a callback, so this returns without leaving the client.
    _dialogBox.displayPopup(_view.get(), text, title, [this] { exit(); });
}

void KivoraVideo::logViewEnter()
{
    if (_view->active())
        _log.debug(QStringLiteral("--- Begin {0} View ---"), {_view->title()});
}

void KivoraVideo::logViewExit() { _log.debug(QStringLiteral("--- End View --- \n")); }

void KivoraVideo::setFunctionLogging(log::LogThreshold threshold, LogFunction function)
{
    // Both settings go to the shell's own target, which is not in use when the facade already had
    // one at start-up.
    _logTarget.setMinFunctionLevel(threshold);
    _logTarget.setLogFunction(std::move(function));
}

void KivoraVideo::setBusy(bool busy)
{
    // Each result calls this with false, so the check keeps busyChanged to real changes. The value
    // is stored before the signal, so listeners read the new one.
    if (_busy == busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged();
}

void KivoraVideo::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    Q_EMIT enabledChanged();
}

} // namespace kivora
