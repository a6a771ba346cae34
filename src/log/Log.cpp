// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/LogFacade.h"
#include "log/LogLevel.h"
#include "log/LogValue.h"
#include "log/MessageFormat.h"

#include "platform/runtime/Clock.h"
#include "util/NumberText.h"

#include <QStringList>

namespace kivora::log {

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Fatal:
        return QStringLiteral("FATAL");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Warn:
        return QStringLiteral("WARN");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    }
    return QStringLiteral("DEBUG");
}

LogThreshold thresholdOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Fatal:
        return LogThreshold::Fatal;
    case LogLevel::Error:
        return LogThreshold::Error;
    case LogLevel::Warn:
        return LogThreshold::Warn;
    case LogLevel::Info:
        return LogThreshold::Info;
    case LogLevel::Debug:
        return LogThreshold::Debug;
    }
    return LogThreshold::Debug;
}

bool admits(LogThreshold threshold, LogLevel level)
{
    return static_cast<int>(threshold) >= static_cast<int>(thresholdOf(level));
}

QString LogValue::toText() const
{
    struct Visitor {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(bool v) const { return v ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(qint64 v) const { return util::numberText(v); }
        QString operator()(double v) const { return util::numberText(v); }
        QString operator()(const QString& v) const { return v; }
    };
    return std::visit(Visitor{}, _value);
}

QString formatMessage(const QString& message, const QList<LogValue>& values)
{
    QString out;
    out.reserve(message.size());
    const qsizetype size = message.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = message.at(i);
        if (c == QLatin1Char('{')) {
            qsizetype j = i + 1;
            qint64 index = 0;
            bool digits = false;
            while (j < size && message.at(j).isDigit() && j - i <= 9) {
                index = index * 10 + message.at(j).digitValue();
                digits = true;
                ++j;
            }
            if (digits && j < size && message.at(j) == QLatin1Char('}') && index < values.size()) {
                out += values.at(static_cast<qsizetype>(index)).toText();
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

void LogFacade::log(const QString& name, const QString& shortName, const QString& tag, LogLevel level,
                    const QString& message, const QList<LogValue>& values)
{
    if (_target == nullptr)
        return;
    LogRecord record{name, shortName, level, _clock.localDateTime(), message, values, tag};
    _target->log(record);
}

Logger::Logger(LogFacade& facade, QString className) : _facade(facade), _name(std::move(className)), _tag(tagFor(_name))
{}

QString Logger::tagFor(const QString& className)
{
    static const QStringList tagged{QStringLiteral("VideoComponent"),     QStringLiteral("PIPComponent"),
                                    QStringLiteral("ExtendEvent"),        QStringLiteral("BitrateAdapter"),
                                    QStringLiteral("BandwidthTester"),    QStringLiteral("QualityMonitor"),
                                    QStringLiteral("RemoteStreamClient"), QStringLiteral("ServerPing")};
    return tagged.contains(className) ? FUNCTION_LOG : QString();
}

void Logger::log(LogLevel level, const QString& message, const QList<LogValue>& values) const
{
    _facade.log(_name, _name, _tag, level, message, values);
}

void Logger::fatal(const QString& message, const QList<LogValue>& values) const
{
    log(LogLevel::Fatal, message, values);
}
void Logger::error(const QString& message, const QList<LogValue>& values) const
{
    log(LogLevel::Error, message, values);
}
void Logger::warn(const QString& message, const QList<LogValue>& values) const { log(LogLevel::Warn, message, values); }
void Logger::info(const QString& message, const QList<LogValue>& values) const { log(LogLevel::Info, message, values); }
void Logger::debug(const QString& message, const QList<LogValue>& values) const
{
    log(LogLevel::Debug, message, values);
}

} // namespace kivora::log
