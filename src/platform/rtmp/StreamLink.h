// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/Messages.h"
#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Status.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kivora::rtmp {

// The two narrow interfaces between a connection and its streams, inside
// this layer: what a stream asks of its connection, and what the connection
// tells the stream.

// Everything does nothing (or gives 0) while the connection has no socket.
class StreamLink {
public:
    // The connection's 64-bit milliseconds.
    virtual qint64 linkNowMs() = 0;
    virtual double linkRoundTripMs() const = 0;
    virtual void sendStreamCommand(std::uint32_t streamId, const Command& command) = 0;
    virtual void sendStreamData(std::uint32_t streamId, const QString& name, const AmfValues& arguments) = 0;
    virtual void sendStreamControl(const UserControl& control) = 0;
    virtual void queueStreamMedia(QueuedMedia media) = 0;
    virtual void setStreamVideoReliable(std::uint32_t streamId, bool reliable) = 0;
    // Forgets the stream's queued media without counting it as lost.
    virtual void dropStreamMedia(std::uint32_t streamId) = 0;
    // Milliseconds that the stream's oldest queued media has waited.
    virtual qint64 oldestStreamMediaAgeMs(std::uint32_t streamId) = 0;
    virtual std::uint64_t droppedStreamVideo(std::uint32_t streamId) const = 0;
    // The stream with this id goes away; the server may delete it.
    virtual void streamGone(std::uint32_t streamId) = 0;

protected:
    ~StreamLink() = default;
};

class StreamEndpoint {
public:
    // The server gave the stream its id.
    virtual void linkAttached(std::uint32_t streamId) = 0;
    // The connection ended: the link is gone, nothing more either way.
    virtual void linkDetached() = 0;
    // The stream cannot be had: it closes with this status.
    virtual void linkRefused(const Status& status) = 0;
    // Stream Begin from the server: playing starts anew.
    virtual void streamBegan() = 0;
    virtual void statusReceived(const Status& status) = 0;
    virtual void dataReceived(const QString& name, const AmfValues& arguments) = 0;
    virtual void mediaReceived(bool video, std::uint32_t timestamp, const QByteArray& payload) = 0;
    virtual void mediaSent(const QueuedMedia& media) = 0;
    virtual void mediaDropped() = 0;
    // The send queue dropped video: the next picture should be a key frame.
    virtual void keyFrameWanted() = 0;

protected:
    ~StreamEndpoint() = default;
};

} // namespace kivora::rtmp
