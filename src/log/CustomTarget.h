// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "log/LogTarget.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace kivora::runtime {
class Runtime;
class ExitRequest;
} // namespace kivora::runtime

namespace kivora::log {

// The client's one log target. Each line goes, in turn, to the trace output
// (which writes nothing), to the function log (lines of loggers tagged
// FUNCTION_LOG that pass minFunctionLevel, handed to logFunction) and to the
// file log: a dated file in the storage directory, opened on the first line,
// with retention of old entries at opening and closed for good on "exiting".
// A line is written whole or not at all (a full disk): what cannot be written
// is taken back, and the next line written says how many were lost.
class CustomTarget final : public QObject, public LogTarget {
    Q_OBJECT
public:
    // The tag of the loggers whose lines the function log admits.
    static inline const QString FUNCTION_LOG = Logger::FUNCTION_LOG;
    static constexpr int LOG_RETENTION_DAYS = 5;
    static inline const QString DEFAULT_FILE_PATTERN = QStringLiteral("logs/TolmakAppLog.{date}.log");

    using LogFunction = std::function<void(const QString&)>;

    explicit CustomTarget(runtime::Runtime& runtime, LogThreshold minFunctionLevel = LogThreshold::None,
                          LogFunction logFunction = {}, QObject* parent = nullptr);
    ~CustomTarget() override;

    void log(const LogRecord& record) override;

    void setLogFunction(LogFunction function) { _logFunction = std::move(function); }
    void setMinFunctionLevel(LogThreshold threshold) { _minFunctionLevel = threshold; }
    LogThreshold minFunctionLevel() const { return _minFunctionLevel; }

    // Ends the file log: closes the file and writes no file again.
    void dispose();

    // The path of the file being written, empty when none is open.
    QString currentFilePath() const;
    bool exiting() const { return _exiting; }

    // The time retention counts an entry's age from: its birth time where the
    // file system records one, else its last modification.
    static QDateTime entryCreationTime(const QFileInfo& entry);

Q_SIGNALS:
    // A line has been written through to the current file.
    void complete();

private:
    void writeFunctionLog(const LogRecord& record, const QString& message);
    void writeFileLog(const LogRecord& record, const QString& message);
    bool openFile();
    static QByteArray fileLine(const QDateTime& time, LogLevel level, const QString& shortName, const QString& message);
    // Appends bytes, or on a short write truncates the file to its size before them.
    bool appendWhole(const QByteArray& bytes);
    void applyRetention(const QString& logDirectory, const QDateTime& now);
    void onExiting(runtime::ExitRequest& request);

    runtime::Runtime& _runtime;
    LogThreshold _minFunctionLevel;
    LogFunction _logFunction;
    std::unique_ptr<QFile> _file;
    bool _exiting = false;
    bool _reportedFailure = false;
    // Lines the file log could not write since the last one it wrote.
    qint64 _lostLines = 0;
    QMetaObject::Connection _exitConnection;
};

} // namespace kivora::log
