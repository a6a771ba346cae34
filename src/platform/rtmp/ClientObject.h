// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kivora::rtmp {

// Receives what the peer addresses to us by name: the server's calls on a
// connection, the data messages of a stream (onMetaData and custom ones).
// A handler's return value is sent back as the result of a call.
class ClientObject {
public:
    using Handler = std::function<AmfValue(const AmfValues& arguments)>;

    void setHandler(const QString& name, Handler handler) { _handlers[name] = std::move(handler); }
    void removeHandler(const QString& name) { _handlers.erase(name); }
    bool handles(const QString& name) const { return _handlers.count(name) > 0; }
    // The handler's return value, or nothing when no handler has that name.
    std::optional<AmfValue> invoke(const QString& name, const AmfValues& arguments) const
    {
        const auto it = _handlers.find(name);
        if (it == _handlers.end())
            return std::nullopt;
        return it->second(arguments);
    }

private:
    std::map<QString, Handler> _handlers;
};

// What to do with the reply to one call: result gets the value of a _result,
// error the information object of an _error.
struct Responder {
    std::function<void(const AmfValue& result)> result;
    std::function<void(const AmfValue& error)> error;
};

} // namespace kivora::rtmp
