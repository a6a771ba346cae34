// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/RemoteCalls.h"

#include "log/LogFacade.h"
#include "platform/rtmp/Connection.h"

namespace kivora::videovisit {

ConnectionCalls::ConnectionCalls(rtmp::Connection* connection) : _connection(connection) {}

bool ConnectionCalls::call(const QString& name, const rtmp::Responder& responder, const rtmp::AmfValues& arguments)
{
    // The null test comes first, so a deleted connection gives the same false as one that refuses,
    // and callers have a single result to check.
    return _connection && _connection->call(name, responder, arguments);
}

void logRefusedCall(const log::Logger& logger, const QString& callName, const QString& where)
{
    logger.error(QStringLiteral("[{0}] {1} [Stacktrace] {2}"),
                 {QStringLiteral("CallRefused"),
                  QStringLiteral("the connection cannot make the call \"%1\": it is not connected").arg(callName),
                  where});
}

} // namespace kivora::videovisit
