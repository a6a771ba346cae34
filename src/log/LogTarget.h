// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogLevel.h"
#include "log/LogValue.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kivora::log {

// One log call, as the facade hands it to its target.
struct LogRecord {
    QString name; // the logger's full name
    QString shortName; // the class's name
    LogLevel level = LogLevel::Debug;
    QDateTime time; // local time of the call
    QString message; // with positional placeholders
    QList<LogValue> values;
    QString tag; // empty when the logger carries none
};

// The one destination of every log line.
class LogTarget {
public:
    virtual ~LogTarget() = default;
    virtual void log(const LogRecord& record) = 0;
};

} // namespace kivora::log
