// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "components/DialogBox.h"
#include "log/CustomTarget.h"
#include "log/LogFacade.h"
#include "platform/runtime/IdleModeControl.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/UrlMonitor.h"
#include "platform/runtime/VisitorAttention.h"
#include "services/kivoramobilesettingsservice/AsyncToken.h"
#include "util/CountdownClock.h"
#include "util/Device.h"
#include "videovisit/VisitApplication.h"
#include "videovisit/VisitMedia.h"
#include "views/VideoVisitView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kivora::media {
class DeviceCatalog;
}

namespace kivora {

// The settings service as the shell calls it: each call is one request on a
// client of its own, made when called, so that it reads the stored address afresh.
class SettingsRequester {
public:
    virtual ~SettingsRequester() = default;
    // The handle delivers the result or the fault later; null when no call could be made.
    virtual services::AsyncToken* getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword) = 0;
};

// The settings client over SOAP: a new KivoraMobileSettingsService per request,
// a child of owner until it has delivered.
class SoapSettingsRequester final : public SettingsRequester {
public:
    SoapSettingsRequester(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* owner);
    services::AsyncToken* getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword) override;

private:
    runtime::Runtime& _runtime;
    QNetworkAccessManager& _network;
    QObject* _owner;
};

// The settings-result channel: announces the result (a BeanPtr) or the fault
// of every settings call attached to it, to its subscribers in the order
// they subscribed.
class WebServiceResponse : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void attach(services::AsyncToken* call);
    // The call attached last; null once it has delivered and gone.
    services::AsyncToken* latestCall() const { return _latest; }

Q_SIGNALS:
    void result(const QVariant& value);
    void fault(const QString& description);
    void note(const QString& text);

private:
    QPointer<services::AsyncToken> _latest;
};

// What the shell runs on: the runtime, logging, the platform's facilities and
// the settings service. References are observed and must outlive the shell.
struct ShellServices {
    runtime::Runtime& runtime;
    log::LogFacade& log;
    runtime::IdleModeControl& idleMode;
    runtime::UrlMonitorFactory urlMonitors;
    SettingsRequester& settings;
    // The capture devices, and the maker of the visit screen's media component.
    media::DeviceCatalog& devices;
    videovisit::VisitMediaFactory media;
    // The page whose availability stands for connectivity.
    QUrl connectivityProbe;
    // Ends the application once the exit has not been cancelled.
    std::function<void()> endApplication;
    // Told of every popup of the dialog box, to reach a visitor who does not see the window; may be null.
    runtime::VisitorAttention* attention = nullptr;
};

// The application object: start-up, the launch URI and the visitor's
// credentials, the settings request cycle (the first request with its busy
// popup and time-out, then polling), the visit clock, the connectivity watch,
// the one dialog box, the one screen and the way out of the client. Its
// lifecycle comes from the runtime's notifications. The screen becomes active
// once, at application complete, and stops being active when the client
// leaves; the application's activation and deactivation never move it.
class KivoraVideo : public QObject, public videovisit::VisitApplication {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("There is one application object, made by the program")
    Q_PROPERTY(kivora::views::VideoVisitView* view READ view CONSTANT)
    Q_PROPERTY(kivora::components::DialogBox* dialogBox READ dialogBox CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
public:
    static constexpr int INTERNET_TEST_INTERVAL = 60000;
    static constexpr int WEBSERVICE_POLL_INTERVAL = 60000;
    static constexpr int WEBSERVICE_TIMEOUT = 10000;
    static inline const QList<int> ACCEPTED_PROBE_CODES{200, 304};
    static inline const QString SERVER_NOT_AVAILABLE_TEXT = QStringLiteral(
        "We're unable to reach your chosen facility at this time. Please contact Drevan Visitor Support at "
        "800-555-0172 if you require assistance.");

    explicit KivoraVideo(ShellServices services, QObject* parent = nullptr);
    ~KivoraVideo() override;

    // The settings request cycle.
    void initialWebServiceRequest();
    void webServiceRequest();
    // The stored address and both credentials are present (empty texts count).
    bool isReadyForWebServiceRequest() const;
    void startWebServicePolling();
    WebServiceResponse& webServiceResponse() { return _webServiceResponse; }

    // Stops and drops any clock, then makes and starts one; its first tick runs inside.
    void initClock(qint64 startOffset, qint64 endOffset);
    util::CountdownClock* visitClock() const { return _visitClock; }

    // Leaves the client through the cancellable "exiting" notification; never on iOS.
    void exit();

    void logViewEnter() override;
    void logViewExit();
    void setFunctionLogging(log::LogThreshold threshold, LogFunction function) override;
    const runtime::AppInfo& applicationDescriptor() const override { return _runtime.appInfo(); }

    components::DialogBox* dialogBox() { return &_dialogBox; }
    views::VideoVisitView* view() { return _view.get(); }
    // The busy popup is open.
    bool busy() const { return _busy; }
    // False while the dialog box disables the application beneath it.
    bool enabled() const { return _enabled; }

    runtime::Runtime& runtimeContext() { return _runtime; }
    log::LogFacade& logFacade() { return _logFacade; }
    const util::Device& device() const { return _device; }
    log::CustomTarget& logTarget() { return _logTarget; }
    runtime::UrlMonitor* connectivityMonitor() const { return _connectivityMonitor.get(); }
    const std::optional<QString>& visitorLogin() const { return _visitorLogin; }
    const std::optional<QString>& visitorPassword() const { return _visitorPassword; }

Q_SIGNALS:
    void busyChanged();
    void enabledChanged();

private:
    void initializeHandler();
    void applicationCompleteHandler();
    void appActivateHandler();
    void appDeactivateHandler();
    void invokeHandler(const QStringList& arguments);
    void logScreenMetrics();
    void resultHandler();
    void faultHandler(const QString& description);
    void noteHandler(const QString& text);
    void timeoutHandler();
    void pollHandler(const QVariant& value);
    void connectivityHandler(bool available, const QString& report);
    void showPopupThenExit(const QString& text, const QString& title);
    void dropVisitClock();
    void setBusy(bool busy);
    void setEnabled(bool enabled);

    runtime::Runtime& _runtime;
    log::LogFacade& _logFacade;
    runtime::IdleModeControl& _idleMode;
    runtime::UrlMonitorFactory _urlMonitors;
    SettingsRequester& _settings;
    QUrl _connectivityProbe;
    std::function<void()> _endApplication;

    log::Logger _log;
    log::CustomTarget _logTarget;
    bool _logTargetInstalled = false;
    util::Device _device;
    components::DialogBox _dialogBox;
    WebServiceResponse _webServiceResponse;
    bool _busy = false;
    bool _enabled = true;
    std::optional<QString> _visitorLogin;
    std::optional<QString> _visitorPassword;
    std::unique_ptr<runtime::Timer> _pollTimer;
    std::unique_ptr<runtime::Timer> _timeoutTimer;
    QMetaObject::Connection _pollSubscription;
    QMetaObject::Connection _invokeSubscription;
    QPointer<util::CountdownClock> _visitClock; // a child, deleted later when dropped
    std::unique_ptr<runtime::UrlMonitor> _connectivityMonitor;
    std::unique_ptr<views::VideoVisitView> _view;
};

} // namespace kivora
