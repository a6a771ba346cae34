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
// Whether an FLV video tag body is a picture: not a codec header, an end of
// sequence or a command frame, which a decoder needs whatever came before.
bool isPicture(const QByteArray& videoTagBody);

// The media queue behind the socket. A stream with unreliable video loses the
// non-key frames that waited longer than LATE_VIDEO_THRESHOLD_MS, then every
// frame up to its next key frame, and a queued key frame together with what
// follows it once a newer key frame is queued behind it; each loss is
// counted. A stream that lost frames with no newer key frame queued wants one
// from its encoder (takeKeyFrameRequests, at most once per
// KEY_FRAME_REQUEST_INTERVAL_MS). Audio, codec headers and the newest key
// frame always go out, in order. Lateness is judged whenever media comes in
// or goes out, so a stalled socket does not pile up late video.
class SendQueue {
public:
    static constexpr qint64 KEY_FRAME_REQUEST_INTERVAL_MS = 1000;

    void setVideoReliable(std::uint32_t streamId, bool reliable);
    // Queues a message (stamped by the caller with enqueuedMs); the streams of
    // frames dropped meanwhile are appended to drops.
    void push(QueuedMedia media, qint64 nowMs, std::vector<std::uint32_t>& drops);
    // The next message to send, after dropping what is late.
    std::optional<QueuedMedia> pop(qint64 nowMs, std::vector<std::uint32_t>& drops);
    // The oldest audio message, ahead of the video queued before it, after
    // dropping what is late.
    std::optional<QueuedMedia> popAudio(qint64 nowMs, std::vector<std::uint32_t>& drops);
    // Bytes of payload waiting.
    std::size_t bytes() const { return _bytes; }
    // Forgets a stream's queued media without counting it as lost.
    void removeStream(std::uint32_t streamId);

    bool empty() const { return _queue.empty(); }
    std::size_t size() const { return _queue.size(); }
    // Milliseconds that the stream's oldest queued message has waited; 0 when none.
    qint64 oldestAgeMs(std::uint32_t streamId, qint64 nowMs) const;
    std::uint64_t dropped(std::uint32_t streamId) const;
    // The streams whose encoder should send a key frame now; each is due
    // again no sooner than KEY_FRAME_REQUEST_INTERVAL_MS later.
    std::vector<std::uint32_t> takeKeyFrameRequests(qint64 nowMs);

private:
    void prune(qint64 nowMs, std::vector<std::uint32_t>& drops);
    // Drops the stream's queued pictures from its last queued key frame on.
    void supersede(std::uint32_t streamId, std::vector<std::uint32_t>& drops);
    void recomputeUnreliable();
    void drop(std::uint32_t streamId, std::vector<std::uint32_t>& drops);

    struct StreamPolicy {
        bool reliableVideo = true;
        bool waitingForKeyFrame = false;
        std::uint64_t dropped = 0;
        std::optional<qint64> lastKeyFrameRequestMs;
    };
    std::deque<QueuedMedia> _queue;
    std::map<std::uint32_t, StreamPolicy> _streams;
    std::size_t _bytes = 0;
    bool _anyUnreliable = false;
};

} // namespace kivora::rtmp
