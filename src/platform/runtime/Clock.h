// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <optional>

namespace kivora::runtime {

// Converts a 64-bit count of milliseconds to the signed 32-bit millisecond
// clock, which passes from 2147483647 to -2147483648.
constexpr qint32 wrapToInt32(qint64 ms)
{
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(ms) & 0xffffffffu));
}

// Extends a wrapping 32-bit count (the millisecond clock, stream timestamps)
// back to 64 bits: each reading moves the total by its signed 32-bit
// difference from the one before, so the wrap and small steps back keep the
// total continuous.
class Unwrapper {
public:
    // The first reading gives first; without it, the reading's own unsigned value.
    explicit Unwrapper(std::optional<qint64> first = std::nullopt) : _first(first) {}

    qint64 extend(quint32 reading)
    {
        if (_last)
            _total += static_cast<qint32>(reading - *_last);
        else
            _total = _first.value_or(static_cast<qint64>(reading));
        _last = reading;
        return _total;
    }
    // The next reading is a first one again.
    void reset() { _last.reset(); }

private:
    std::optional<qint64> _first;
    std::optional<quint32> _last;
    qint64 _total = 0;
};

// Every reading of time goes through a Clock.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in milliseconds since the Unix epoch.
    virtual qint64 currentTimeMs() const = 0;
    // Wall-clock time, in the time zone of the device.
    virtual QDateTime localDateTime() const = 0;
    // Milliseconds since the application started, as a signed 32-bit value that wraps.
    virtual qint32 millisSinceStart() const = 0;
};

} // namespace kivora::runtime
