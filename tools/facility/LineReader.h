// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kivora::facility {

// Cuts a stream of bytes into lines of UTF-8 at each "\n". A line longer
// than maxLineBytes is skipped up to its end and reported once; what is left
// without a "\n" at the end of the input is a last line.
class LineFramer {
public:
    std::function<void(const QString& line)> onLine;
    std::function<void()> onLineTooLong;

    explicit LineFramer(qsizetype maxLineBytes) : _maxLineBytes(maxLineBytes) {}

    void feed(const char* data, qsizetype size);
    void finish();

private:
    qsizetype _maxLineBytes;
    QByteArray _pending;
    bool _skipping = false;
};

// Reads lines of UTF-8 from a file descriptor (standard input) on the event
// loop, whatever it is: a terminal, a pipe or a file. A line longer than
// MAX_LINE_BYTES is skipped up to its end and reported. At the end of the
// input, finished(); the descriptor is not closed.
class LineReader : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MAX_LINE_BYTES = 8192;
    static constexpr qsizetype READ_BYTES = 4096;

    explicit LineReader(int fd, QObject* parent = nullptr);
    ~LineReader() override;

    void start();

Q_SIGNALS:
    void lineRead(const QString& line);
    void lineTooLong();
    void finished();

private:
    void readSome();
    void end();

    int _fd;
    std::unique_ptr<QSocketNotifier> _notifier;
    LineFramer _framer{MAX_LINE_BYTES};
};

} // namespace kivora::facility
