// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "log/CustomTarget.h"

#include "log/MessageFormat.h"
#include "platform/runtime/Runtime.h"

#include <QDir>
#include <QtDebug>

#include <cmath>

namespace kivora::log {

namespace {

// Formats each record once and offers the text first to a callback, then to a dated file. The file
// side is driven by the lines themselves: writeFileLog() calls openFile() whenever it holds no
// file or the file has vanished from disk, and openFile() prepares the directory, prunes old
// entries and writes a header before any line. Header and lines alike go through appendWhole(),
// which keeps partial lines out of the file. A failure leaves its trace in _lostLines, which the
// next successful write reports and clears. Once dispose() has closed an open file, _exiting keeps
// writeFileLog() from opening another.
constexpr qint64 MS_PER_DAY = 24LL * 60 * 60 * 1000;

// The numbers are not padded with zeros: five past nine and two seconds reads "9:5:2" here, while
// fileLine() writes "09:05:02".
QString headerDate(const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("#Date: %1-%2-%3 %4:%5:%6.%7")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second())
        .arg(t.msec());
}

} // namespace

CustomTarget::CustomTarget(runtime::Runtime& runtime, LogThreshold minFunctionLevel, LogFunction logFunction,
                           QObject* parent)
    : QObject(parent), _runtime(runtime), _minFunctionLevel(minFunctionLevel), _logFunction(std::move(logFunction))
{}

CustomTarget::~CustomTarget() = default;

void CustomTarget::log(const LogRecord& record)
{
    const QString message = formatMessage(record.message, record.values);
    // The trace output writes nothing.
    writeFunctionLog(record, message);
    writeFileLog(record, message);
}

void CustomTarget::writeFunctionLog(const LogRecord& record, const QString& message)
{
    // Both settings can be changed while the target is in use, so they are checked for each line.
    if (!_logFunction || _minFunctionLevel == LogThreshold::None || record.tag != FUNCTION_LOG)
        return;
    if (!admits(_minFunctionLevel, record.level))
        return;
    // The two texts go into one arg() call, which fills both places in a single pass; a "%1"
    // inside the message is therefore left as it is.
    _logFunction(QStringLiteral("[%1] %2").arg(levelName(record.level), message));
}

void CustomTarget::writeFileLog(const LogRecord& record, const QString& message)
{
    if (_exiting)
        return;
    // A file deleted from outside is noticed here, and the line goes to a fresh one. Nothing else
    // causes a reopening, so a file kept open past midnight keeps the date of its opening.
    if (!_file || !QFile::exists(_file->fileName())) {
        if (!openFile()) {
            ++_lostLines;
            return;
        }
    }
    QByteArray bytes;
    // The lines lost since the last one written are told once, ahead of the next line that fits.
    if (_lostLines > 0)
        bytes = fileLine(record.time, LogLevel::Warn, QStringLiteral("CustomTarget"),
                         QStringLiteral("%1 log lines lost: the log file could not take them").arg(_lostLines));
    bytes += fileLine(record.time, record.level, record.shortName, message);
    // The loss notice and the line are one write, so they succeed or fail together. With 3 lines
    // lost, a failure here makes it 4 and the notice is tried again with the next line.
    if (!appendWhole(bytes)) {
        ++_lostLines;
        return;
    }
    _lostLines = 0;
    Q_EMIT complete();
}

QByteArray CustomTarget::fileLine(const QDateTime& time, LogLevel level, const QString& shortName,
                                  const QString& message)
{
    return QStringLiteral("%1 [%2] %3: %4\n")
        .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")), levelName(level), shortName, message)
        .toUtf8();
}

// Example: 30 of 80 bytes reach a file of 1000; its size is now 1030, and resizing to 1030 - 30
// restores the 1000. A write that fails outright returns -1, so there is nothing to take back.
bool CustomTarget::appendWhole(const QByteArray& bytes)
{
    const qint64 written = _file->write(bytes);
    if (written == bytes.size())
        return true;
    // The part that reached the file is taken back: the file ends with its last whole line.
    if (written > 0)
        _file->resize(_file->size() - written);
    if (!_reportedFailure)
        qWarning("log file %s cannot be written", qPrintable(_file->fileName()));
    // Shared with the directory and open failures in openFile() and never cleared, so a target
    // warns once about the first of them and then stays quiet.
    _reportedFailure = true;
    return false;
}

bool CustomTarget::openFile()
{
    // Dropped first, so that any failure below leaves no file and the next line tries again.
    _file.reset();
    const QDateTime now = _runtime.clock().localDateTime();
    const QDir storage(_runtime.appInfo().storageDirectory);
    const QString relative =
        QString(DEFAULT_FILE_PATTERN).replace(QStringLiteral("{date}"), now.toString(QStringLiteral("yyyyMMdd")));
    const QString path = storage.filePath(relative);
    const QString logDirectory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(logDirectory)) {
        if (!_reportedFailure)
            qWarning("log directory %s cannot be created", qPrintable(logDirectory));
        _reportedFailure = true;
        return false;
    }
    // The files name the visitor's visit: the visitor's alone, whatever the umask or an earlier run left.
    QFile::setPermissions(logDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    applyRetention(logDirectory, now);

    auto file = std::make_unique<QFile>(path);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Unbuffered: each line reaches the file before log() returns.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, ownerOnly)) {
        if (!_reportedFailure)
            qWarning("log file %s cannot be opened", qPrintable(path));
        _reportedFailure = true;
        return false;
    }
    file->setPermissions(ownerOnly); // a file of an earlier run
    // The member must be set before the header is written, because appendWhole() works on _file.
    _file = std::move(file);
    // openFile() can run several times; the check keeps a single connection to the exit signal.
    if (!_exitConnection)
        _exitConnection =
            connect(&_runtime.lifecycle(), &runtime::AppLifecycle::exiting, this, &CustomTarget::onExiting);

    const runtime::AppInfo& app = _runtime.appInfo();
    const QString header = headerDate(now) + QLatin1Char('\n') +
                           QStringLiteral("%1 version: %2 running in %3 %4, publisherID: %5\n")
                               .arg(app.name, app.version, app.runtimeName, app.runtimeVersion, app.publisherId);
    // Without its header the file is not used: the next line opens it afresh.
    if (!appendWhole(header.toUtf8())) {
        _file.reset();
        return false;
    }
    return true;
}

QDateTime CustomTarget::entryCreationTime(const QFileInfo& entry)
{
    const QDateTime birth = entry.birthTime();
    return birth.isValid() ? birth : entry.lastModified();
}

// Looks at whatever lies in the log directory, without checking names, so foreign files age out
// too. A link to a directory is removed as a link. An entry without a valid time is kept.
void CustomTarget::applyRetention(const QString& logDirectory, const QDateTime& now)
{
    QDir dir(logDirectory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QDateTime created = entryCreationTime(entry);
        if (!created.isValid())
            continue;
        const qint64 ageMs = created.msecsTo(now);
        // Days of 24 hours, rounded up; an entry from the future has a negative age and stays.
        const qint64 ageDays = ageMs > 0 ? (ageMs + MS_PER_DAY - 1) / MS_PER_DAY : 0;
        // An age of exactly 120 hours counts as 5 days and stays; one millisecond more counts as 6
        // and the entry goes.
        if (ageDays <= LOG_RETENTION_DAYS)
            continue;
        // A directory goes only when empty; nothing is removed recursively.
        const bool removed =
            entry.isDir() && !entry.isSymLink() ? dir.rmdir(entry.fileName()) : dir.remove(entry.fileName());
        if (!removed)
            qWarning("old log entry %s cannot be deleted", qPrintable(entry.filePath()));
    }
}

void CustomTarget::onExiting(runtime::ExitRequest&) { dispose(); }

void CustomTarget::dispose()
{
    if (!_file)
        return;
    // Set before the file is released: otherwise a later line would find no file and open a new
    // one.
    _exiting = true;
    _file->close();
    _file.reset();
    disconnect(_exitConnection);
    _exitConnection = {};
}

QString CustomTarget::currentFilePath() const { return _file ? _file->fileName() : QString(); }

} // namespace kivora::log
