#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace kivora::runtime {

// Converts a 64-bit count of milliseconds to the signed 32-bit millisecond
// clock, which passes from 2147483647 to -2147483648.
constexpr qint32 wrapToInt32(qint64 ms)
{
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(ms) & 0xffffffffu));
}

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
