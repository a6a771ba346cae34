// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Fakes of the platform facilities the shell takes, and a shell on simulated
// time built from them, shared by the shell's and the controller's tests.

#include "support/RecordingTarget.h"

#include "KivoraVideo.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "services/kivoramobilesettingsservice/AsyncToken.h"
#include "services/kivoramobilesettingsservice/KivoraMobileSettingsService.h"
#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "util/VisitParameters.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace kivora::test {

class FakeIdleMode final : public runtime::IdleModeControl {
public:
    void setIdleMode(runtime::IdleMode mode) override
    {
        _mode = mode;
        changes << (mode == runtime::IdleMode::KeepAwake ? QStringLiteral("keepAwake") : QStringLiteral("normal"));
    }
    runtime::IdleMode idleMode() const override { return _mode; }
    QStringList changes;

private:
    runtime::IdleMode _mode = runtime::IdleMode::Normal;
};

// Records each request for the visitor's attention as "title: text".
class FakeAttention final : public runtime::VisitorAttention {
public:
    void requestAttention(const QString& title, const QString& text) override
    {
        requests << title + QStringLiteral(": ") + text;
    }
    QStringList requests;
};

class FakeUrlMonitor final : public runtime::UrlMonitor {
public:
    FakeUrlMonitor(QUrl probe, QList<int> codes, int interval)
        : url(std::move(probe)), acceptedCodes(std::move(codes)), intervalMs(interval)
    {}
    void start() override { _running = true; }
    void stop() override { _running = false; }
    bool running() const override { return _running; }
    bool available() const override { return _available; }
    void report(bool available, const QString& text)
    {
        _available = available;
        Q_EMIT statusChanged(available, text);
    }
    QUrl url;
    QList<int> acceptedCodes;
    int intervalMs;

private:
    bool _running = false;
    bool _available = false;
};

// Records each settings request with the credentials and the stored address
// it was made with; the test answers through the request's handle.
class FakeSettingsRequester final : public SettingsRequester {
public:
    struct Request {
        QString login;
        QString password;
        QString storedAddress;
        QPointer<services::AsyncToken> call;
    };
    explicit FakeSettingsRequester(runtime::Runtime& runtime) : _runtime(runtime) {}

    services::AsyncToken* getKivoraSettings(const QString& visitorLogin, const QString& visitorPassword) override
    {
        auto* call = new services::AsyncToken(services::KivoraMobileSettingsService::GET_KIVORA_SETTINGS, &_owner);
        requests.push_back({visitorLogin, visitorPassword,
                            _runtime.store().value(services::SettingsServiceAddress::STORE_KEY).value_or(QString()),
                            call});
        return call;
    }
    void answer(std::size_t index, const services::BeanPtr& settings)
    {
        Q_EMIT requests.at(index).call->result(QVariant::fromValue(settings));
    }
    void fail(std::size_t index, const QString& description) { Q_EMIT requests.at(index).call->fault(description); }

    std::vector<Request> requests;

private:
    runtime::Runtime& _runtime;
    QObject _owner;
};

// The visit's media as the screen sees it: records the calls; the test raises the events.
class FakeVisitMedia final : public videovisit::VisitMedia {
public:
    void startup(const util::VisitParameters& parameters) override
    {
        calls << QStringLiteral("startup");
        started = std::make_unique<util::VisitParameters>(parameters);
    }
    void shutdown() override { calls << QStringLiteral("shutdown"); }
    bool nextCamera() override
    {
        calls << QStringLiteral("nextCamera");
        return nextCameraResult;
    }
    QStringList calls;
    std::unique_ptr<util::VisitParameters> started;
    bool nextCameraResult = true;
};

// A current visit as the settings service describes it.
struct VisitSpec {
    qint32 startOffset = 60;
    qint32 endOffset = 1800;
    bool checkedIn = false;
    bool suspended = false;
    std::optional<QString> startMessage = std::nullopt;
};

// A settings record with a current visit, or without one.
std::shared_ptr<services::KivoraMobileSettings> settingsRecord(const VisitSpec& visit);
std::shared_ptr<services::KivoraMobileSettings> settingsRecord(qint32 startOffset, qint32 endOffset);
std::shared_ptr<services::KivoraMobileSettings> settingsWithoutVisit();

// The shell on simulated time with fakes; lines go to a RecordingTarget.
struct ShellFixture {
    static inline const QString LAUNCH_URI =
        QStringLiteral("kivora://visits.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=open-sesame");

    static inline const QString ONE_CAMERA = QStringLiteral("camera:front;microphone:speech");
    static inline const QString TWO_CAMERAS = QStringLiteral("camera:front;camera:back;microphone:speech");

    struct Options {
        QString runtimeVersion = QStringLiteral("LNX 6.4.2");
        // The synthetic devices, as the device setting lists them.
        QString devices = ONE_CAMERA;
        int applicationDpi = 160;
    };
    ShellFixture() : ShellFixture(Options{}) {}
    explicit ShellFixture(const Options& options);
    ~ShellFixture();

    // initialise and the invocation with args.
    void start(const QStringList& args = {LAUNCH_URI});
    // Application complete: the connectivity watch starts and the visit screen becomes active.
    void complete();
    // The log lines, formatted, each as "LEVEL ShortName: text".
    QStringList lines() const;
    bool logged(const QString& line) const { return lines().contains(line); }

    runtime::SimulatedRuntime rt;
    log::LogFacade facade{rt.clock()};
    RecordingTarget target;
    FakeIdleMode idle;
    FakeAttention attention;
    FakeSettingsRequester settings{rt};
    std::unique_ptr<media::DeviceCatalog> devices;
    FakeVisitMedia* media = nullptr; // owned by the view
    FakeUrlMonitor* monitor = nullptr;
    int ended = 0;
    std::unique_ptr<KivoraVideo> app;
};

} // namespace kivora::test
