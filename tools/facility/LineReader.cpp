// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "LineReader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kivora::facility {

// Chunks may end anywhere, so an unfinished line waits in _pending for the next call. Feeding
// "ab\ncd" reports "ab" and keeps "cd"; feeding "e\n" then reports "cde".
void LineFramer::feed(const char* data, qsizetype size)
{
    const char* const stop = data + size;
    while (data < stop) {
        const char* newline = static_cast<const char*>(std::memchr(data, '\n', std::size_t(stop - data)));
        const char* end = newline ? newline : stop;
        if (!_skipping) {
            // A line of exactly _maxLineBytes still fits. With a limit of 8192 and 8000 bytes
            // pending, room is 192, so 300 more drop the line.
            const qsizetype room = _maxLineBytes - _pending.size();
            if (end - data > room) {
                _pending.clear();
                _skipping = true;
                if (onLineTooLong)
                    onLineTooLong();
            } else {
                _pending.append(data, end - data);
            }
        }
        if (!newline)
            return;
        // Decoding waits for the whole line, so a character split between two chunks stays intact.
        // An empty line is reported too.
        if (!_skipping && onLine)
            onLine(QString::fromUtf8(_pending));
        _pending.clear();
        _skipping = false;
        data = newline + 1;
    }
}

void LineFramer::finish()
{
    if (!_pending.isEmpty() && !_skipping && onLine)
        onLine(QString::fromUtf8(_pending));
    _pending.clear();
    _skipping = false;
}

LineReader::LineReader(int fd, QObject* parent) : QObject(parent), _fd(fd)
{
    _framer.onLine = [this](const QString& line) { Q_EMIT lineRead(line); };
    _framer.onLineTooLong = [this] { Q_EMIT lineTooLong(); };
}

LineReader::~LineReader() = default;

void LineReader::start()
{
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &LineReader::readSome);
}

void LineReader::readSome()
{
    char buffer[READ_BYTES];
    // One read per activation; whatever remains makes the notifier fire again.
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero is the end of the input; other read errors end it the same way.
    if (n <= 0) {
        end();
        return;
    }
    _framer.feed(buffer, n);
}

// A last line without "\n" goes out through lineRead before finished().
void LineReader::end()
{
    _notifier.reset();
    _framer.finish();
    Q_EMIT finished();
}

} // namespace kivora::facility
