// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/MonitoredStream.h"

#include "platform/rtmp/Stream.h"

namespace kivora::videovisit {

// Forwards each read and message to an rtmp::Stream that it observes but does not own. The
// QPointer turns null when the stream is destroyed, and from then on the reads give empty or zero
// values.
RtmpMonitoredStream::RtmpMonitoredStream(rtmp::Stream& stream) : _stream(&stream) {}

QString RtmpMonitoredStream::name() const { return _stream ? _stream->name() : QString(); }
double RtmpMonitoredStream::videoLossRate() const { return _stream ? _stream->videoLossRate() : 0; }
// A 0 from a stream that has gone looks just like a stream sending nothing, so callers test
// available() first.
double RtmpMonitoredStream::videoBytesPerSecond() const { return _stream ? _stream->videoBytesPerSecond() : 0; }
double RtmpMonitoredStream::srttMs() const { return _stream ? _stream->srttMs() : 0; }
double RtmpMonitoredStream::liveDelay() const { return _stream ? _stream->liveDelay() : 0; }
double RtmpMonitoredStream::time() const { return _stream ? _stream->time() : 0; }
double RtmpMonitoredStream::currentFps() const { return _stream ? _stream->currentFps() : 0; }

void RtmpMonitoredStream::send(const QString& name, const rtmp::AmfValues& arguments)
{
    // A message for a stream that has gone is dropped silently.
    if (_stream)
        _stream->send(name, arguments);
}

// The caller owns the returned wrapper, not the stream behind it. Null passes through, which lets
// the setters refuse it in one place.
std::unique_ptr<MonitoredStream> monitoredStream(rtmp::Stream* stream)
{
    if (!stream)
        return nullptr;
    return std::make_unique<RtmpMonitoredStream>(*stream);
}

} // namespace kivora::videovisit
