// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Message.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace kivora::rtmp {

// One audio or video message waiting for the socket.
struct QueuedMedia {
    std::uint32_t streamId = 0;
    MessageType type = MessageType::Video;
    std::uint32_t timestamp = 0;
    QByteArray payload;
    // Key frames, sequence headers and audio are never dropped.
    bool keyFrame = false;
    qint64 enqueuedMs = 0;
};

// Whether an FLV video tag body starts a key frame (frame types other than
// inter and disposable inter frames, which nothing else refers back to).
bool isKeyFrame(const QByteArray& videoTagBody);

// The media queue behind the socket. A stream with unreliable video loses the
// non-key frames that waited longer than LATE_VIDEO_THRESHOLD_MS, then every
// frame up to its next key frame; each loss is counted. Audio and key frames
// always go out, in order. Lateness is judged whenever media comes in or
// goes out, so a stalled socket does not pile up late video.
class SendQueue {
public:
    void setVideoReliable(std::uint32_t streamId, bool reliable);
    // Queues a message (stamped by the caller with enqueuedMs); the streams of
    // frames dropped meanwhile are appended to drops.
    void push(QueuedMedia media, qint64 nowMs, std::vector<std::uint32_t>& drops);
    // The next message to send, after dropping what is late.
    std::optional<QueuedMedia> pop(qint64 nowMs, std::vector<std::uint32_t>& drops);
    // Bytes of payload waiting.
    std::size_t bytes() const { return _bytes; }
    // Forgets a stream's queued media without counting it as lost.
    void removeStream(std::uint32_t streamId);

    bool empty() const { return _queue.empty(); }
    std::size_t size() const { return _queue.size(); }
    // Milliseconds that the stream's oldest queued message has waited; 0 when none.
    qint64 oldestAgeMs(std::uint32_t streamId, qint64 nowMs) const;
    std::uint64_t dropped(std::uint32_t streamId) const;

private:
    void prune(qint64 nowMs, std::vector<std::uint32_t>& drops);
    void recomputeUnreliable();
    void drop(std::uint32_t streamId, std::vector<std::uint32_t>& drops);

    struct StreamPolicy {
        bool reliableVideo = true;
        bool waitingForKeyFrame = false;
        std::uint64_t dropped = 0;
    };
    std::deque<QueuedMedia> _queue;
    std::map<std::uint32_t, StreamPolicy> _streams;
    std::size_t _bytes = 0;
    bool _anyUnreliable = false;
};

} // namespace kivora::rtmp
