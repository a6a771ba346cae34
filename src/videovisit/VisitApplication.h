// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogLevel.h"
#include "platform/runtime/AppInfo.h"

#include <QString>

#include <functional>

namespace kivora::videovisit {

// What the visit's media component needs of the application it runs in.
class VisitApplication {
public:
    using LogFunction = std::function<void(const QString& line)>;

    virtual ~VisitApplication() = default;

    // Logs the active screen's title as the beginning of a view.
    virtual void logViewEnter() = 0;
    // The function log: lines of tagged loggers that pass threshold go to
    // function; None and an empty function end it.
    virtual void setFunctionLogging(log::LogThreshold threshold, LogFunction function) = 0;
    // The application's name, version, publisher and runtime.
    virtual const runtime::AppInfo& applicationDescriptor() const = 0;
};

} // namespace kivora::videovisit
