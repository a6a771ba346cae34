// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/ServerPing.h"

#include "platform/runtime/Runtime.h"
#include "videovisit/RemoteCalls.h"

#include <QPointer>

namespace kivora::videovisit {

ServerPing::ServerPing(runtime::Runtime& runtime, log::LogFacade& log, rtmp::Connection* connection, QObject* parent)
    : ServerPing(runtime, log, std::make_unique<ConnectionCalls>(connection), parent)
{}

ServerPing::ServerPing(runtime::Runtime& runtime, log::LogFacade& log, std::unique_ptr<RemoteCalls> calls,
                       QObject* parent)
    : QObject(parent),
      _netConnection(std::move(calls)),
      _log(log, QStringLiteral("ServerPing")),
      _timer(runtime.createTimer(static_cast<int>(TEST_TIME_MS), 1))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &ServerPing::onPingTimeout);
}

ServerPing::~ServerPing() = default;

void ServerPing::start()
{
    // After an answer _running is false again, so a second start before the tick is allowed and
    // gives the object another full wait.
    if (_running || _released)
        return;
    _running = true;
    _log.debug(QStringLiteral("Pinging server"));
    sendPing();
}

void ServerPing::sendPing()
{
    // Each ping waits its full time, also one sent while an earlier one's wait still runs.
    _timer->reset();
    _timer->start();
    // The responder may be called after this object is deleted, so it holds a guarded pointer and
    // its own copy of the logger.
    const QPointer<ServerPing> self(this);
    // An answer after the ping has released itself is still logged.
    rtmp::Responder responder{[self, log = _log](const rtmp::AmfValue&) {
                                  if (self)
                                      self->pingResponse();
                                  else
                                      log.info(RESPONSE_RECEIVED);
                              },
                              [self](const rtmp::AmfValue& error) {
                                  if (self)
                                      self->errorHandler(error.debugText());
                              }};
    // _running stays set after a refused call, which is why the timer then reports a loss.
    if (!_netConnection->call(OUT_CMD, responder, {rtmp::AmfValue::string(PING_ARGUMENT)}))
        logRefusedCall(_log, OUT_CMD, QStringLiteral("ServerPing.sendPing"));
}

void ServerPing::pingResponse()
{
    _running = false;
    _log.info(RESPONSE_RECEIVED);
}

void ServerPing::errorHandler(const QString& errorText)
{
    _running = false;
    _log.error(QStringLiteral("Ping resulted in an error: {0}"), {log::outside(errorText)});
}

void ServerPing::onPingTimeout()
{
    if (_running) {
        // Cleared before the signal, so a listener that asks running() already gets false.
        _running = false;
        _log.info(QStringLiteral("Ping timed out"));
        Q_EMIT connectionLostEvent(ConnectionLostEvent(ConnectionLostEvent::CONNECTION_LOST));
    }
    // deleteLater takes effect only back in the event loop; until then this flag keeps start from
    // sending again.
    _released = true;
    deleteLater();
}

} // namespace kivora::videovisit
