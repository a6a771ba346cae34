// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "videovisit/events/ConnectionLostEvent.h"

#include <QObject>

#include <memory>

namespace kivora::rtmp {
class Connection;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

class RemoteCalls;

// Checks with one "recData" call whether the media server still answers.
// No answer within TEST_TIME_MS raises connectionLostEvent, once per ping;
// an error answer is no loss, and a late answer changes nothing. A call that
// cannot be made is logged, and the time-out follows.
//
// A ping releases itself (deleteLater) once the time-out of its last start
// has expired, so nobody need hold it: create it with new; a parent only
// ends it sooner. A released ping starts no more. Subscribe before start().
class ServerPing : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned TEST_TIME_MS = 1000;
    static inline const QString OUT_CMD = QStringLiteral("recData");
    static inline const QString PING_ARGUMENT = QStringLiteral("ping");
    static inline const QString RESPONSE_RECEIVED = QStringLiteral("Ping response received");

    ServerPing(runtime::Runtime& runtime, log::LogFacade& log, rtmp::Connection* connection, QObject* parent = nullptr);
    ServerPing(runtime::Runtime& runtime, log::LogFacade& log, std::unique_ptr<RemoteCalls> calls,
               QObject* parent = nullptr);
    ~ServerPing() override;

    // Sends a ping, unless one is out.
    void start();
    // A ping is out and neither answered nor timed out.
    bool running() const { return _running; }

Q_SIGNALS:
    void connectionLostEvent(const kivora::videovisit::ConnectionLostEvent& event);

private:
    void sendPing();
    void pingResponse();
    void errorHandler(const QString& errorText);
    void onPingTimeout();

    std::unique_ptr<RemoteCalls> _netConnection;
    log::Logger _log;
    std::unique_ptr<runtime::Timer> _timer;
    bool _running = false;
    bool _released = false;
};

} // namespace kivora::videovisit
