// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/Runtime.h"
#include "platform/runtime/UrlMonitor.h"

#include <QNetworkAccessManager>
#include <QPointer>

class QNetworkReply;

namespace kivora::desktop {

// What ended a probe.
enum class ProbeOutcome {
    Accepted, // an HTTP status among the accepted codes
    RejectedStatus, // an HTTP status outside them
    NetworkFailure, // no HTTP answer: refused, unreachable, reset, TLS ...
    TimedOut, // no answer within the probe's time
};

// A UrlMonitor on QNetworkAccessManager. Each probe is a GET whose outcome is
// the status of the final response (the body of an accepted one is not fetched);
// a probe gets at most PROBE_TIMEOUT_MS (or half the interval, if shorter) on
// the runtime's timers, so it has ended before the next tick. The first
// outcome after each start() is reported, then each change.
class NetworkUrlMonitor final : public runtime::UrlMonitor {
    Q_OBJECT
public:
    static constexpr int PROBE_TIMEOUT_MS = 10'000;

    NetworkUrlMonitor(runtime::Runtime& runtime, QUrl url, QList<int> acceptedCodes, int intervalMs,
                      QObject* parent = nullptr);
    ~NetworkUrlMonitor() override;

    void start() override;
    void stop() override;
    bool running() const override { return _pollTimer->running(); }
    bool available() const override { return _available; }

    // The last probe's outcome and its report; TimedOut/"" before the first.
    ProbeOutcome lastOutcome() const { return _lastOutcome; }
    QString lastReport() const { return _lastReport; }
    int probeTimeoutMs() const { return _probeTimer->delay(); }

Q_SIGNALS:
    // Every probe's end, after statusChanged where the availability changed.
    void probeFinished(kivora::desktop::ProbeOutcome outcome);

private:
    void probe();
    void decide(QNetworkReply* reply);
    void timeOut();
    void concludeStatus(int code);
    void conclude(ProbeOutcome outcome, const QString& detail);
    void dropReply();

    QUrl _url;
    QList<int> _accepted;
    QNetworkAccessManager _network;
    std::unique_ptr<runtime::Timer> _pollTimer;
    std::unique_ptr<runtime::Timer> _probeTimer;
    QPointer<QNetworkReply> _reply;
    bool _available = false;
    bool _reportedSinceStart = false;
    ProbeOutcome _lastOutcome = ProbeOutcome::TimedOut;
    QString _lastReport;
};

// Makes NetworkUrlMonitors on the given runtime.
runtime::UrlMonitorFactory networkUrlMonitorFactory(runtime::Runtime& runtime);

} // namespace kivora::desktop
