// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/SendQueue.h"

#include "platform/rtmp/Limits.h"

#include <algorithm>

namespace kivora::rtmp {

// Holds outgoing media in order and sheds video of unreliable streams when it grows late. push and
// both pop methods run prune, which drops late frames and what depends on them, and a stream left
// without its reference waits for a key frame. takeKeyFrameRequests names the streams to ask one
// for, and push ends the wait when it arrives. Dropped frames are reported through the caller's
// drops list, and _bytes follows each insertion and removal.
bool isKeyFrame(const QByteArray& body)
{
    if (body.isEmpty())
        return false;
    const int frameType = (static_cast<std::uint8_t>(body.at(0)) >> 4) & 0x0f;
    // Types 2 and 3 are the inter frames. Everything else counts as key, so sequence headers and
    // command frames are not dropped as late.
    return frameType != 2 && frameType != 3;
}

bool isPicture(const QByteArray& body)
{
    if (body.isEmpty())
        return false;
    const int frameType = (static_cast<std::uint8_t>(body.at(0)) >> 4) & 0x0f;
    if (frameType < 1 || frameType > 4)
        return false;
    constexpr int CODEC_AVC = 7;
    constexpr char AVC_NALU = 1;
    if ((static_cast<std::uint8_t>(body.at(0)) & 0x0f) != CODEC_AVC)
        return true;
    // For AVC, 0x17 0x01 is a picture, while 0x17 0x00 carries the decoder configuration and must
    // survive supersede.
    return body.size() > 1 && body.at(1) == AVC_NALU;
}

void SendQueue::setVideoReliable(std::uint32_t streamId, bool reliable)
{
    _streams[streamId].reliableVideo = reliable;
    recomputeUnreliable();
}

// prune returns at once when this flag is false, so it must be worked out again after a policy
// changes or goes.
void SendQueue::recomputeUnreliable()
{
    _anyUnreliable = false;
    for (const auto& [id, policy] : _streams)
        _anyUnreliable = _anyUnreliable || !policy.reliableVideo;
}

// Only counts and reports; taking the frame out of the queue and off _bytes is the caller's part.
// A stream id appears in drops once per lost frame.
void SendQueue::drop(std::uint32_t streamId, std::vector<std::uint32_t>& drops)
{
    ++_streams[streamId].dropped;
    drops.push_back(streamId);
}

void SendQueue::push(QueuedMedia media, qint64 nowMs, std::vector<std::uint32_t>& drops)
{
    if (media.type == MessageType::Video) {
        StreamPolicy& policy = _streams[media.streamId];
        if (media.keyFrame) {
            policy.waitingForKeyFrame = false;
            // Must run before the new frame is queued, or supersede would find that frame itself
            // and drop it.
            if (!policy.reliableVideo && isPicture(media.payload))
                supersede(media.streamId, drops);
        } else if (!policy.reliableVideo && policy.waitingForKeyFrame) {
            drop(media.streamId, drops);
            return;
        }
    }
    // The size is read before the move below empties the payload.
    _bytes += static_cast<std::size_t>(media.payload.size());
    _queue.push_back(std::move(media));
    prune(nowMs, drops);
}

// Drops the stream's newest queued key picture and the pictures after it, since the key frame
// about to be queued replaces them. With P1 P2 K3 P4 queued and K5 coming, P1 and P2 stay because
// they continue what was sent before; K3 and P4 go. Audio, headers and other streams are left
// alone.
void SendQueue::supersede(std::uint32_t streamId, std::vector<std::uint32_t>& drops)
{
    auto key = std::find_if(_queue.rbegin(), _queue.rend(), [streamId](const QueuedMedia& m) {
        return m.streamId == streamId && m.type == MessageType::Video && m.keyFrame && isPicture(m.payload);
    });
    if (key == _queue.rend())
        return;
    // base() points one past the element found, so one step back gives the key frame itself.
    for (auto it = std::prev(key.base()); it != _queue.end();) {
        if (it->streamId != streamId || it->type != MessageType::Video || !isPicture(it->payload)) {
            ++it;
            continue;
        }
        drop(streamId, drops);
        _bytes -= static_cast<std::size_t>(it->payload.size());
        it = _queue.erase(it);
    }
}

std::vector<std::uint32_t> SendQueue::takeKeyFrameRequests(qint64 nowMs)
{
    std::vector<std::uint32_t> due;
    for (auto& [id, policy] : _streams) {
        if (!policy.waitingForKeyFrame || policy.reliableVideo)
            continue;
        // The first request goes out at once; later ones keep the interval while the stream still
        // waits.
        if (policy.lastKeyFrameRequestMs && nowMs - *policy.lastKeyFrameRequestMs < KEY_FRAME_REQUEST_INTERVAL_MS)
            continue;
        policy.lastKeyFrameRequestMs = nowMs;
        due.push_back(id);
    }
    return due;
}

// Drops late non-key frames of unreliable streams and, after each, the
// stream's frames up to its next key frame; a stream whose queued tail was
// dropped waits for a key frame from the caller.
void SendQueue::prune(qint64 nowMs, std::vector<std::uint32_t>& drops)
{
    if (!_anyUnreliable || _queue.empty())
        return;
    // Queued oldest first: nothing is late when the front is not.
    if (nowMs - _queue.front().enqueuedMs <= LATE_VIDEO_THRESHOLD_MS)
        return;
    // Kept per stream, so a gap in one does not cost another its frames.
    std::map<std::uint32_t, bool> skipping;
    for (auto it = _queue.begin(); it != _queue.end();) {
        if (it->type != MessageType::Video || _streams[it->streamId].reliableVideo) {
            ++it;
            continue;
        }
        bool& skip = skipping[it->streamId];
        // A key frame stays however old it is and ends the gap: of P(late) P(fresh) K P(fresh),
        // the first two go and the rest stay.
        if (it->keyFrame) {
            skip = false;
            ++it;
            continue;
        }
        if (skip || nowMs - it->enqueuedMs > LATE_VIDEO_THRESHOLD_MS) {
            skip = true;
            drop(it->streamId, drops);
            _bytes -= static_cast<std::size_t>(it->payload.size());
            it = _queue.erase(it);
            continue;
        }
        ++it;
    }
    // Still true here means no key frame followed the gap, so push must refuse dependent frames
    // until one comes.
    for (const auto& [id, skip] : skipping)
        if (skip)
            _streams[id].waitingForKeyFrame = true;
}

std::optional<QueuedMedia> SendQueue::pop(qint64 nowMs, std::vector<std::uint32_t>& drops)
{
    // Pruning first keeps a frame that grew late in the queue from being sent.
    prune(nowMs, drops);
    if (_queue.empty())
        return std::nullopt;
    QueuedMedia out = std::move(_queue.front());
    _queue.pop_front();
    _bytes -= static_cast<std::size_t>(out.payload.size());
    return out;
}

// Lets audio pass queued video; audio messages keep their order among themselves.
std::optional<QueuedMedia> SendQueue::popAudio(qint64 nowMs, std::vector<std::uint32_t>& drops)
{
    prune(nowMs, drops);
    const auto it =
        std::find_if(_queue.begin(), _queue.end(), [](const QueuedMedia& m) { return m.type == MessageType::Audio; });
    if (it == _queue.end())
        return std::nullopt;
    QueuedMedia out = std::move(*it);
    _queue.erase(it);
    _bytes -= static_cast<std::size_t>(out.payload.size());
    return out;
}

void SendQueue::removeStream(std::uint32_t streamId)
{
    for (auto it = _queue.begin(); it != _queue.end();) {
        if (it->streamId == streamId) {
            _bytes -= static_cast<std::size_t>(it->payload.size());
            it = _queue.erase(it);
        } else {
            ++it;
        }
    }
    // The drop count goes with the policy, so dropped returns 0 afterwards. Frames removed here
    // are not counted as drops.
    _streams.erase(streamId);
    recomputeUnreliable();
}

qint64 SendQueue::oldestAgeMs(std::uint32_t streamId, qint64 nowMs) const
{
    // The queue is in push order, so the first match is the oldest. Returns 0 when the stream has
    // nothing queued.
    for (const QueuedMedia& m : _queue)
        if (m.streamId == streamId)
            return std::max<qint64>(0, nowMs - m.enqueuedMs);
    return 0;
}

std::uint64_t SendQueue::dropped(std::uint32_t streamId) const
{
    // find, unlike the index operator, adds no entry for an unknown stream.
    const auto it = _streams.find(streamId);
    return it == _streams.end() ? 0 : it->second.dropped;
}

} // namespace kivora::rtmp
