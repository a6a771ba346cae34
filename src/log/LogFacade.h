// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogTarget.h"
#include "log/OutsideTextBudget.h"
#include "platform/runtime/Clock.h"

namespace kivora::log {

// Routes every logger's lines to the one installed target, stamped with the
// time of the call. Without a target, lines go nowhere. Lines that carry a
// value from outside the client pass an OutsideTextBudget; those it leaves
// out reach no output, and one line says how many, once their minute is over.
class LogFacade {
public:
    explicit LogFacade(const runtime::Clock& clock) : _clock(clock) {}

    // Observes target; the caller keeps it alive while installed, or clears it.
    void setTarget(LogTarget* target) { _target = target; }
    bool hasTarget() const { return _target != nullptr; }

    void log(const QString& name, const QString& shortName, const QString& tag, LogLevel level, const QString& message,
             const QList<LogValue>& values);

private:
    void logLeftOut(const OutsideTextBudget::LeftOut& leftOut, qint64 nowMs, const QDateTime& time);

    const runtime::Clock& _clock;
    LogTarget* _target = nullptr;
    runtime::Unwrapper _monotonic;
    OutsideTextBudget _outsideText;
};

// The logger of one class, named after it. The media and quality classes'
// loggers carry the tag "FUNCTION_LOG", which admits their lines to the
// function log that is forwarded to the media server; all others carry none.
class Logger {
public:
    static inline const QString FUNCTION_LOG = QStringLiteral("FUNCTION_LOG");

    Logger(LogFacade& facade, QString className);

    // "FUNCTION_LOG" for the classes whose lines may reach the media server, else empty.
    static QString tagFor(const QString& className);

    void fatal(const QString& message, const QList<LogValue>& values = {}) const;
    void error(const QString& message, const QList<LogValue>& values = {}) const;
    void warn(const QString& message, const QList<LogValue>& values = {}) const;
    void info(const QString& message, const QList<LogValue>& values = {}) const;
    void debug(const QString& message, const QList<LogValue>& values = {}) const;
    void log(LogLevel level, const QString& message, const QList<LogValue>& values = {}) const;

    const QString& name() const { return _name; }
    const QString& tag() const { return _tag; }

private:
    LogFacade& _facade;
    QString _name;
    QString _tag;
};

} // namespace kivora::log
