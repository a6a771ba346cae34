// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace kivora::rtmp {
class Stream;
}

namespace kivora::videovisit {

// A media stream as the quality objects see it: the six statistics they read
// at the moment of reading, and data messages sent on it. A stream that has
// gone is no longer available, and its figures are not to be read.
class MonitoredStream {
public:
    virtual ~MonitoredStream() = default;

    virtual bool available() const = 0;
    // The stream's name, for log lines.
    virtual QString name() const = 0;
    // Fraction of video messages lost, 0 to 1.
    virtual double videoLossRate() const = 0;
    virtual double videoBytesPerSecond() const = 0;
    // Smoothed round-trip time of the stream's connection, ms.
    virtual double srttMs() const = 0;
    // Seconds of delay in live mode.
    virtual double liveDelay() const = 0;
    // Seconds of playing position.
    virtual double time() const = 0;
    virtual double currentFps() const = 0;

    virtual void send(const QString& name, const rtmp::AmfValues& arguments) = 0;
};

// An rtmp::Stream, observed: once it is deleted it is no longer available.
class RtmpMonitoredStream final : public MonitoredStream {
public:
    explicit RtmpMonitoredStream(rtmp::Stream& stream);

    bool available() const override { return !_stream.isNull(); }
    QString name() const override;
    double videoLossRate() const override;
    double videoBytesPerSecond() const override;
    double srttMs() const override;
    double liveDelay() const override;
    double time() const override;
    double currentFps() const override;
    void send(const QString& name, const rtmp::AmfValues& arguments) override;

private:
    QPointer<rtmp::Stream> _stream;
};

// The observed stream, or null for none.
std::unique_ptr<MonitoredStream> monitoredStream(rtmp::Stream* stream);

} // namespace kivora::videovisit
