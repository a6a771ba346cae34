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
// always go out, in order.
class SendQueue {
public:
    void setVideoReliable(std::uint32_t streamId, bool reliable) { _streams[streamId].reliableVideo = reliable; }
    void push(QueuedMedia media) { _queue.push_back(std::move(media)); }
    // The next message to send, after dropping what is late; the streams of
    // the dropped frames are appended to drops.
    std::optional<QueuedMedia> pop(qint64 nowMs, std::vector<std::uint32_t>& drops);
    // Forgets a stream's queued media without counting it as lost.
    void removeStream(std::uint32_t streamId);

    bool empty() const { return _queue.empty(); }
    std::size_t size() const { return _queue.size(); }
    // Milliseconds that the stream's oldest queued message has waited; 0 when none.
    qint64 oldestAgeMs(std::uint32_t streamId, qint64 nowMs) const;
    std::uint64_t dropped(std::uint32_t streamId) const;

private:
    struct StreamPolicy {
        bool reliableVideo = true;
        bool waitingForKeyFrame = false;
        std::uint64_t dropped = 0;
    };
    std::deque<QueuedMedia> _queue;
    std::map<std::uint32_t, StreamPolicy> _streams;
};

} // namespace kivora::rtmp
