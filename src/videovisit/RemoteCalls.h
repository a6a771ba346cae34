// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/ClientObject.h"

#include <QPointer>
#include <QString>

namespace kivora::log {
class Logger;
}
namespace kivora::rtmp {
class Connection;
}

namespace kivora::videovisit {

// The remote calls of a connection to the media server, as the server ping
// and the bandwidth tester make them.
class RemoteCalls {
public:
    virtual ~RemoteCalls() = default;
    // False when the call cannot be made; then no reply follows.
    virtual bool call(const QString& name, const rtmp::Responder& responder, const rtmp::AmfValues& arguments) = 0;
};

// The calls of an rtmp::Connection. A connection that has gone, or that is
// not connected, refuses every call.
class ConnectionCalls final : public RemoteCalls {
public:
    explicit ConnectionCalls(rtmp::Connection* connection);
    bool call(const QString& name, const rtmp::Responder& responder, const rtmp::AmfValues& arguments) override;

private:
    QPointer<rtmp::Connection> _connection;
};

// Logs a call that cannot be made as "[{0}] {1} [Stacktrace] {2}": the
// failure's name, its message naming the call, and where it was made.
void logRefusedCall(const log::Logger& logger, const QString& callName, const QString& where);

} // namespace kivora::videovisit
