// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "LineReader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace kivora::facility {

LineReader::LineReader(int fd, QObject* parent) : QObject(parent), _fd(fd) {}

LineReader::~LineReader() = default;

void LineReader::start()
{
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &LineReader::readSome);
}

void LineReader::readSome()
{
    char buffer[READ_BYTES];
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        end();
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
            if (!_skipping)
                Q_EMIT lineRead(QString::fromUtf8(_pending));
            _pending.clear();
            _skipping = false;
            continue;
        }
        if (_skipping)
            continue;
        if (_pending.size() >= MAX_LINE_BYTES) {
            _pending.clear();
            _skipping = true;
            Q_EMIT lineTooLong();
            continue;
        }
        _pending.append(c);
    }
}

void LineReader::end()
{
    _notifier.reset();
    if (!_pending.isEmpty() && !_skipping)
        Q_EMIT lineRead(QString::fromUtf8(_pending));
    _pending.clear();
    Q_EMIT finished();
}

} // namespace kivora::facility
