// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/ClientObject.h"
#include "platform/rtmp/Limits.h"
#include "platform/rtmp/Status.h"

#include <cmath>
#include <map>
#include <optional>

namespace kivora::rtmp {

// Transaction ids of the calls we made, with what to do with their replies.
class CallTracker {
public:
    // The id for a new call; nothing when too many calls wait already.
    std::optional<double> add(Responder responder)
    {
        if (_pending.size() >= MAX_PENDING_CALLS)
            return std::nullopt;
        const double id = _next++;
        _pending.emplace(id, std::move(responder));
        return id;
    }
    // The transaction id of an outgoing call: 0 without a responder, else a new
    // id waiting for its reply; nothing when too many calls wait already.
    std::optional<double> transactionFor(std::optional<Responder> responder)
    {
        if (!responder)
            return 0.0;
        return add(std::move(*responder));
    }
    // The responder of a reply's transaction id; a peer's NaN or infinity matches none.
    std::optional<Responder> take(double id)
    {
        if (!std::isfinite(id))
            return std::nullopt;
        const auto it = _pending.find(id);
        if (it == _pending.end())
            return std::nullopt;
        Responder r = std::move(it->second);
        _pending.erase(it);
        return r;
    }
    // A reply to id arrived and could not be read: its call fails through its
    // error path with CALL_FAILED and why.
    void failUnreadReply(double id, const QString& why)
    {
        auto responder = take(id);
        if (responder && responder->error)
            responder->error(Status{codes::CALL_FAILED, QStringLiteral("the reply could not be read: ") + why,
                                    QStringLiteral("error")}
                                 .toInfo());
    }
    // A skipped message named commandName: where it is a reply ("_result" or
    // "_error"), its call fails as an unread reply.
    void failIfReply(const QString& commandName, double id, const QString& why)
    {
        if (commandName == QLatin1String("_result") || commandName == QLatin1String("_error"))
            failUnreadReply(id, why);
    }
    void clear() { _pending.clear(); }

private:
    double _next = 1;
    std::map<double, Responder> _pending;
};

// The value a Responder gets from a reply: its first argument, else its command object.
inline AmfValue replyValue(const AmfValue& commandObject, const AmfValues& arguments)
{
    return arguments.empty() ? commandObject : arguments.front();
}

} // namespace kivora::rtmp
