#include "platform/rtmp/SendQueue.h"

#include "platform/rtmp/Limits.h"

#include <algorithm>

namespace kivora::rtmp {

bool isKeyFrame(const QByteArray& body)
{
    if (body.isEmpty())
        return false;
    const int frameType = (static_cast<std::uint8_t>(body.at(0)) >> 4) & 0x0f;
    return frameType != 2 && frameType != 3;
}

std::optional<QueuedMedia> SendQueue::pop(qint64 nowMs, std::vector<std::uint32_t>& drops)
{
    while (!_queue.empty()) {
        QueuedMedia& front = _queue.front();
        if (front.type == MessageType::Video) {
            StreamPolicy& policy = _streams[front.streamId];
            if (front.keyFrame) {
                policy.waitingForKeyFrame = false;
            } else if (!policy.reliableVideo &&
                       (policy.waitingForKeyFrame || nowMs - front.enqueuedMs > LATE_VIDEO_THRESHOLD_MS)) {
                policy.waitingForKeyFrame = true;
                ++policy.dropped;
                drops.push_back(front.streamId);
                _queue.pop_front();
                continue;
            }
        }
        QueuedMedia out = std::move(front);
        _queue.pop_front();
        return out;
    }
    return std::nullopt;
}

void SendQueue::removeStream(std::uint32_t streamId)
{
    _queue.erase(std::remove_if(_queue.begin(), _queue.end(),
                                [streamId](const QueuedMedia& m) { return m.streamId == streamId; }),
                 _queue.end());
    _streams.erase(streamId);
}

qint64 SendQueue::oldestAgeMs(std::uint32_t streamId, qint64 nowMs) const
{
    for (const QueuedMedia& m : _queue)
        if (m.streamId == streamId)
            return std::max<qint64>(0, nowMs - m.enqueuedMs);
    return 0;
}

std::uint64_t SendQueue::dropped(std::uint32_t streamId) const
{
    const auto it = _streams.find(streamId);
    return it == _streams.end() ? 0 : it->second.dropped;
}

} // namespace kivora::rtmp
