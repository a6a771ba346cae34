// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/LogFacade.h"
#include "log/LogLevel.h"
#include "log/LogValue.h"
#include "log/MessageFormat.h"

#include "platform/runtime/Clock.h"
#include "util/NumberText.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace kivora::log {

// Carries a log call from a Logger to the installed target and supplies the text functions used on
// the way. A Logger adds its name and tag and calls LogFacade::log(), which stamps the time,
// charges values from outside to the shared budget and either drops the whole line or passes on a
// LogRecord. The record holds the message and its values still apart; formatMessage() joins them
// later, shortening each value with capValue(). The byte counts charged to the budget follow that
// same cap. Thresholds and levels meet in admits(), which a target can use to filter.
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

// Translates by name, so that admits() compares two values of one enum and does not depend on both
// enums being numbered alike.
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

// Relies on LogThreshold being numbered upwards from Fatal to Debug. A threshold of Warn then
// admits Error and Warn but not Info.
bool admits(LogThreshold threshold, LogLevel level)
{
    return static_cast<int>(threshold) >= static_cast<int>(thresholdOf(level));
}

QString LogValue::toText() const
{
    // The text comes back at full length; shortening is left to capValue().
    struct Visitor {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(bool v) const { return v ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(qint64 v) const { return util::numberText(v); }
        QString operator()(double v) const { return util::numberText(v); }
        QString operator()(const QString& v) const { return v; }
    };
    return std::visit(Visitor{}, _value);
}

namespace {

// Sizes one UTF-16 unit by the UTF-8 ranges: "a" takes 1 byte, "é" 2 and "€" 3. A surrogate
// without its partner counts as 3; pairs are handled by the callers.
qsizetype utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

} // namespace

// Example: "a", "é" and an emoji outside the basic plane are four UTF-16 units and give 1 + 2 + 4
// = 7 bytes.
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character of four bytes.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += utf8Bytes(text[i]);
        }
    }
    return bytes;
}

QString capValue(const QString& text)
{
    // No UTF-16 unit takes more than three bytes.
    if (text.size() * 3 <= MAX_VALUE_BYTES)
        return text;
    // kept counts UTF-16 units and bytes their UTF-8 size. They advance together by whole
    // characters, so the cut never splits a surrogate pair.
    qsizetype kept = 0;
    qsizetype bytes = 0;
    while (kept < text.size()) {
        const bool pair = text[kept].isHighSurrogate() && kept + 1 < text.size() && text[kept + 1].isLowSurrogate();
        const qsizetype next = pair ? 4 : utf8Bytes(text[kept]);
        if (bytes + next > MAX_VALUE_BYTES)
            break;
        bytes += next;
        kept += pair ? 2 : 1;
    }
    // Reached by text that failed the rough estimate above but does fit, such as plain ASCII
    // longer than a third of the limit.
    if (kept == text.size())
        return text;
    // Only the rest still needs measuring. If the limit were 10, four "€" would stop after three:
    // bytes is 9, total is 9 + 3 = 12, and the note says 12 bytes, 3 left out. The note itself
    // comes on top of the limit.
    const qsizetype total = bytes + utf8Size(QStringView(text).mid(kept));
    return text.left(kept) + QStringLiteral("\u2026 (%1 bytes, %2 left out)").arg(total).arg(total - bytes);
}

// Fills "{0}", "{1}" and so on in one pass over the message. Inserted text is not scanned again,
// so braces inside a value stay literal. A placeholder without a value is kept: "{0} of {2}" with
// the values 3 and 8 gives "3 of {2}".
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
            // Takes at most nine digits, so index cannot overflow. A longer number ends on a digit
            // instead of "}" and is copied as plain text.
            while (j < size && message.at(j).isDigit() && j - i <= 9) {
                index = index * 10 + message.at(j).digitValue();
                digits = true;
                ++j;
            }
            if (digits && j < size && message.at(j) == QLatin1Char('}') && index < values.size()) {
                out += capValue(values.at(static_cast<qsizetype>(index)).toText());
                i = j + 1;
                continue;
            }
        }
        // Only this one character is copied after a failed match, so scanning resumes right behind
        // the brace: "{{0}" gives "{" followed by the value.
        out += c;
        ++i;
    }
    return out;
}

// No timer reports dropped lines: the notice goes out when a later call finds one due, ahead of
// that call's own line and even if that line is then dropped.
void LogFacade::log(const QString& name, const QString& shortName, const QString& tag, LogLevel level,
                    const QString& message, const QList<LogValue>& values)
{
    if (_target == nullptr)
        return;
    // The cast keeps the low 32 bits, which repeat after about 49.7 days of milliseconds. The
    // budget is given the extended value, not the wall clock, which can be set back.
    const qint64 now = _monotonic.extend(static_cast<quint32>(_clock.millisSinceStart()));
    const QDateTime time = _clock.localDateTime();
    if (const auto leftOut = _outsideText.takeLeftOut(now))
        logLeftOut(*leftOut, now, time);
    // Empty means no value came from outside, and the line skips the budget. An outside value with
    // empty text gives 0 instead, and the line still has to be admitted.
    std::optional<qint64> outsideBytes;
    for (const LogValue& value : values) {
        if (!value.isFromOutside())
            continue;
        // Counted as placed in the line: capped.
        const QString text = value.toText();
        // A UTF-16 unit takes at least one byte in UTF-8, so a text with this many units has
        // reached the cap and need not be walked.
        const qint64 bytes =
            text.size() >= MAX_VALUE_BYTES ? MAX_VALUE_BYTES : std::min<qint64>(utf8Size(text), MAX_VALUE_BYTES);
        outsideBytes = outsideBytes.value_or(0) + bytes;
    }
    if (outsideBytes && !_outsideText.admit(now, *outsideBytes))
        return;
    _target->log(LogRecord{name, shortName, level, time, message, values, tag});
}

// Hands its record straight to the target, so the notice is not charged to the budget it reports
// on. The empty tag keeps it out of the function log.
void LogFacade::logLeftOut(const OutsideTextBudget::LeftOut& leftOut, qint64 nowMs, const QDateTime& time)
{
    const QString self = QStringLiteral("LogFacade");
    // Moves the window's start onto the wall clock: a start of 100000 with nowMs at 170000 lies 70
    // seconds before time.
    const QDateTime start = time.addMSecs(leftOut.windowStartMs - nowMs);
    const QString format = QStringLiteral("HH:mm:ss.zzz");
    _target->log(LogRecord{self,
                           self,
                           LogLevel::Warn,
                           time,
                           QStringLiteral("{0} lines with outside text ({1} bytes of it) left out from {2} to {3}: "
                                          "over {4} lines or {5} bytes a minute"),
                           {leftOut.lines, leftOut.bytes, start.toString(format),
                            start.addMSecs(OutsideTextBudget::WINDOW_MS).toString(format),
                            OutsideTextBudget::LINES_PER_WINDOW, OutsideTextBudget::BYTES_PER_WINDOW},
                           {}});
}

// The tag is computed from _name, since className has been moved from by then. This needs _name
// declared before _tag. The facade is held by reference and must outlive the logger.
Logger::Logger(LogFacade& facade, QString className) : _facade(facade), _name(std::move(className)), _tag(tagFor(_name))
{}

// The match is exact and case-sensitive, so renaming a listed class without changing this list
// takes its lines out of the function log.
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
    // The class name serves as both the full and the short name.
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
