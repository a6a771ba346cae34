// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/NetworkUrlMonitor.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace kivora::desktop {

// Polls a URL with GET requests and reports whether its HTTP status is an accepted one. The poll
// timer's ticks start probes; a probe ends in decide when the reply settles it, or in timeOut when
// the probe timer ticks first. Both drop the reply before conclude stores the outcome and emits
// the signals. stop abandons a running probe without reporting it. The probe's time is half the
// interval within bounds: 6,000 ms gives 3,000 ms, 60,000 ms gives the maximum of 10,000 ms, and 1
// ms is the least.
NetworkUrlMonitor::NetworkUrlMonitor(runtime::Runtime& runtime, QUrl url, QList<int> acceptedCodes, int intervalMs,
                                     QObject* parent)
    : UrlMonitor(parent),
      _url(std::move(url)),
      _accepted(std::move(acceptedCodes)),
      _pollTimer(runtime.createTimer(intervalMs, 0)),
      _probeTimer(runtime.createTimer(std::min(PROBE_TIMEOUT_MS, std::max(intervalMs / 2, 1)), 1))
{
    connect(_pollTimer.get(), &runtime::Timer::tick, this, &NetworkUrlMonitor::probe);
    connect(_probeTimer.get(), &runtime::Timer::tick, this, &NetworkUrlMonitor::timeOut);
}

NetworkUrlMonitor::~NetworkUrlMonitor() { dropReply(); }

void NetworkUrlMonitor::start()
{
    if (_pollTimer->running())
        return;
    _reportedSinceStart = false;
    _pollTimer->start();
    // Probes right away instead of waiting for the first tick.
    probe();
}

void NetworkUrlMonitor::stop()
{
    _pollTimer->stop();
    _probeTimer->reset();
    dropReply();
}

void NetworkUrlMonitor::probe()
{
    // One request at a time: a tick during a running probe starts nothing.
    if (_reply)
        return;
    QNetworkRequest request(_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    QNetworkReply* reply = _network.get(request);
    _reply = reply;
    // With the first body bytes the final response's status is known. An
    // accepted one decides at once and the body is not fetched; any other is
    // an error that Qt reports by itself when the reply finishes, so its body
    // is skipped until then. An answer without a body ends in finished.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { decide(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { decide(reply); });
    _probeTimer->reset();
    _probeTimer->start();
}

void NetworkUrlMonitor::decide(QNetworkReply* reply)
{
    if (reply != _reply)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!reply->isFinished()) {
        // The body is of no use; discarding it keeps it from piling up in the reply's buffer.
        reply->skip(reply->bytesAvailable());
        // With only 200 accepted, a 404 returns here and waits for finished or the timeout.
        if (!status.isValid() || !_accepted.contains(status.toInt()))
            return;
    }
    _probeTimer->reset();
    // Taken before dropReply, which aborts the reply and gives it up for deletion.
    const QString errorText = reply->errorString();
    dropReply();
    if (status.isValid())
        concludeStatus(status.toInt());
    else
        conclude(ProbeOutcome::NetworkFailure, QStringLiteral("network failure: %1").arg(errorText));
}

void NetworkUrlMonitor::concludeStatus(int code)
{
    conclude(_accepted.contains(code) ? ProbeOutcome::Accepted : ProbeOutcome::RejectedStatus,
             QStringLiteral("HTTP status %1").arg(code));
}

void NetworkUrlMonitor::timeOut()
{
    if (!_reply)
        return;
    // A rejected status whose body did not end in time still names the status.
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    dropReply();
    if (status.isValid())
        concludeStatus(status.toInt());
    else
        conclude(ProbeOutcome::TimedOut, QStringLiteral("no answer within %1 ms").arg(_probeTimer->delay()));
}

void NetworkUrlMonitor::conclude(ProbeOutcome outcome, const QString& detail)
{
    const bool nowAvailable = outcome == ProbeOutcome::Accepted;
    _lastOutcome = outcome;
    _lastReport = QStringLiteral("%1 is %2 (%3)")
                      .arg(_url.toDisplayString(),
                           nowAvailable ? QStringLiteral("available") : QStringLiteral("unavailable"), detail);
    // The first outcome after start counts as a change even if it equals the stored value, so a
    // URL that is down from the beginning is reported too.
    const bool changed = !_reportedSinceStart || nowAvailable != _available;
    _available = nowAvailable;
    _reportedSinceStart = true;
    // All state is stored by now, so a slot that reads available() or lastReport() sees this
    // probe's result.
    if (changed)
        Q_EMIT statusChanged(_available, _lastReport);
    Q_EMIT probeFinished(outcome);
}

void NetworkUrlMonitor::dropReply()
{
    if (QNetworkReply* reply = _reply) {
        // Cleared and disconnected before abort, because aborting a running reply emits finished,
        // which would otherwise enter decide again.
        _reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

runtime::UrlMonitorFactory networkUrlMonitorFactory(runtime::Runtime& runtime)
{
    // The factory keeps a reference to the runtime, so the runtime must outlive it.
    return [&runtime](const QUrl& url, const QList<int>& acceptedCodes, int intervalMs) {
        return std::unique_ptr<runtime::UrlMonitor>(
            std::make_unique<NetworkUrlMonitor>(runtime, url, acceptedCodes, intervalMs));
    };
}

} // namespace kivora::desktop
