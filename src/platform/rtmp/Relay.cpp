// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Relay.h"

#include "platform/rtmp/Limits.h"
#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Server.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>

namespace kivora::rtmp {

namespace {

// Fans out one publisher's media and data to the players of a stream name, all kept in one
// Publication per name. Media passes through media, which delivers it at once, drops it or queues
// it by verdict; queued media comes back through release, driven by a timer that armRelease sets
// for the earliest due time. deliver stores codec headers and the current group of pictures on the
// way, and start replays them to a player that joins late. A Publication outlives its publisher
// while players remain, so they hear the next one.
bool isVideoSequenceHeader(const QByteArray& p)
{
    // The low four bits of the first byte are the codec, 7 for AVC, and a second byte of 0 marks
    // the decoder configuration: 0x17 0x00 matches, 0x17 0x01 is a picture.
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) & 0x0f) == 7 && p.at(1) == 0;
}

bool isAudioSequenceHeader(const QByteArray& p)
{
    // The cast matters where char is signed: 0xAF would shift to -6 instead of 10, the number for
    // AAC.
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) >> 4) == 10 && p.at(1) == 0;
}

// A key frame that pictures after it refer back to: a group of pictures begins.
bool beginsGroup(const QByteArray& p)
{
    // Narrower than isKeyFrame, which also accepts sequence headers and other frame types: 0x17
    // 0x01 begins a group, 0x17 0x00 and 0x27 0x01 do not.
    return !p.isEmpty() && (static_cast<std::uint8_t>(p.at(0)) >> 4) == 1 && !isVideoSequenceHeader(p);
}

Status status(const QString& code, const QString& description, const QString& level = QStringLiteral("status"))
{
    return {code, description, level};
}

} // namespace

Relay::Relay(runtime::Runtime& runtime) : _runtime(runtime) {}

Relay::~Relay() = default;

// Due times and timer delays both come from this one 64-bit count, so they can be compared and
// subtracted directly.
qint64 Relay::nowMs() { return _clock.extend(static_cast<quint32>(_runtime.clock().millisSinceStart())); }

// Forgets what belongs to one publisher, delayed media included, but leaves the players in place
// for the next one. Destroying the timer also ends its connection to release.
void Relay::reset(Publication& p)
{
    p.publisher = nullptr;
    p.publisherStream = 0;
    p.metadata.reset();
    p.videoHeader.clear();
    p.audioHeader.clear();
    p.group.clear();
    p.groupBytes = 0;
    p.groupOpen = false;
    p.delayed[0].clear();
    p.delayed[1].clear();
    p.delayedBytes = 0;
    p.releaseTimer.reset();
}

bool Relay::publish(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    Publication& p = _publications[name];
    // The pointer is null once the publisher's connection object is gone, so such a name can be
    // taken again. A refusal leaves the running publication untouched.
    if (p.publisher) {
        connection.sendStatus(streamId, status(codes::PUBLISH_BAD_NAME, name + QStringLiteral(" is already published"),
                                               QStringLiteral("error")));
        return false;
    }
    reset(p);
    p.publisher = &connection;
    p.publisherStream = streamId;
    connection.sendStatus(streamId, status(codes::PUBLISH_START, name + QStringLiteral(" is now published.")));
    for (Player& player : p.players) {
        if (!player.connection)
            continue;
        // Pictures of the new publisher cannot refer back to those of an earlier one.
        player.waitingForKeyFrame = true;
        player.connection->sendStreamBegin(player.streamId);
        player.connection->sendStatus(player.streamId,
                                      status(codes::PLAY_PUBLISH_NOTIFY, name + QStringLiteral(" is now published.")));
    }
    return true;
}

// Finds the publication by connection and stream id, not by name, and does nothing when none
// matches. State is reset before anyone is told.
void Relay::unpublish(ServerConnection& connection, std::uint32_t streamId, const std::optional<Status>& toPublisher)
{
    for (auto it = _publications.begin(); it != _publications.end(); ++it) {
        Publication& p = it->second;
        if (p.publisher != &connection || p.publisherStream != streamId)
            continue;
        const QString name = it->first;
        reset(p);
        if (connection.isOpen())
            connection.sendStatus(
                streamId,
                toPublisher.value_or(status(codes::UNPUBLISH_SUCCESS, name + QStringLiteral(" is now unpublished."))));
        for (Player& player : p.players) {
            if (!player.connection)
                continue;
            player.connection->sendStreamEof(player.streamId);
            player.connection->sendStatus(
                player.streamId, status(codes::PLAY_UNPUBLISH_NOTIFY, name + QStringLiteral(" is now unpublished.")));
        }
        // Players that stay keep the entry alive, and a later publish of the name notifies them.
        // The loop must end after the erase, which invalidates the iterator.
        if (p.players.empty())
            _publications.erase(it);
        return;
    }
}

// The order counts: a decoder needs its codec headers before the first picture. Headers go out
// with timestamp 0, the group's pictures with their own timestamps.
void Relay::start(Publication& p, Player& player)
{
    if (p.metadata)
        player.connection->sendData(player.streamId, QStringLiteral("onMetaData"), *p.metadata);
    if (!p.videoHeader.isEmpty())
        player.connection->sendMedia(player.streamId, true, 0, p.videoHeader);
    if (!p.audioHeader.isEmpty())
        player.connection->sendMedia(player.streamId, false, 0, p.audioHeader);
    for (const PublishedMedia& m : p.group)
        player.connection->sendMedia(player.streamId, true, m.timestamp, m.payload);
    // With a group sent, the next dependent picture continues it and may pass; with none, the
    // player has nothing to refer back to and waits.
    player.waitingForKeyFrame = p.group.empty();
}

void Relay::play(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    // Creates the entry when nobody publishes the name yet, so the player is already listed when a
    // publisher comes.
    Publication& p = _publications[name];
    connection.sendStreamBegin(streamId);
    connection.sendStatus(
        streamId, status(codes::PLAY_RESET, QStringLiteral("Playing and resetting ") + name + QLatin1Char('.')));
    connection.sendStatus(streamId,
                          status(codes::PLAY_START, QStringLiteral("Started playing ") + name + QLatin1Char('.')));
    // Listed after the status messages, so the client hears that play started before start sends
    // it any media.
    p.players.push_back({&connection, streamId, true});
    if (p.publisher)
        start(p, p.players.back());
}

void Relay::stopPlay(ServerConnection& connection, std::uint32_t streamId)
{
    for (auto it = _publications.begin(); it != _publications.end(); ++it) {
        auto& players = it->second.players;
        const auto before = players.size();
        players.erase(std::remove_if(players.begin(), players.end(),
                                     [&](const Player& pl) {
                                         return !pl.connection ||
                                                (pl.connection == &connection && pl.streamId == streamId);
                                     }),
                      players.end());
        if (players.size() != before) {
            // An entry with a publisher stays without players, since its headers and group serve
            // the next one to join.
            if (players.empty() && !it->second.publisher)
                _publications.erase(it);
            return;
        }
    }
}

// Goes from the stream to its published name and from there to the entry. Null means nothing is
// published there, and media and data then ignore the message.
Relay::Publication* Relay::publicationOf(ServerConnection& connection, std::uint32_t streamId)
{
    const std::optional<QString> name = connection.publishedName(streamId);
    if (!name)
        return nullptr;
    const auto p = _publications.find(*name);
    return p == _publications.end() ? nullptr : &p->second;
}

void Relay::media(ServerConnection& from, std::uint32_t streamId, const PublishedMedia& m, const MediaVerdict& verdict)
{
    Publication* p = publicationOf(from, streamId);
    if (!p)
        return;
    std::deque<Delayed>& queue = p->delayed[m.video ? 1 : 0];
    const auto payloadBytes = static_cast<std::size_t>(m.payload.size());
    // A non-empty queue makes even a Relay verdict wait, or the message would overtake older ones
    // of its kind.
    const bool wait = verdict.action == MediaVerdict::Action::Delay || !queue.empty();
    if (verdict.action == MediaVerdict::Action::Drop ||
        (wait && p->delayedBytes + payloadBytes > MAX_DELAYED_MEDIA_BYTES)) {
        // Losing an audio message needs no such wait, so audio simply goes on with the next one.
        if (m.video)
            dropVideo(*p);
        return;
    }
    if (!wait) {
        deliver(*p, m);
        return;
    }
    const qint64 now = nowMs();
    qint64 due = now + (verdict.action == MediaVerdict::Action::Delay ? std::max(0, verdict.delayMs) : 0);
    // Due times never fall within a queue, so its front is the earliest. With a message due at
    // 1200, one relayed at 1050 is also due at 1200.
    if (!queue.empty())
        due = std::max(due, queue.back().dueMs);
    queue.push_back({due, m});
    p->delayedBytes += payloadBytes;
    armRelease(*p);
}

void Relay::dropVideo(Publication& p)
{
    // What follows refers back to what was dropped: players and the kept group wait for a key frame.
    for (Player& player : p.players)
        player.waitingForKeyFrame = true;
    p.group.clear();
    p.groupBytes = 0;
    p.groupOpen = false;
}

void Relay::armRelease(Publication& p)
{
    // -1 stands for no queued media. Only the two fronts need a look, as each queue is in due
    // order.
    qint64 next = -1;
    for (const auto& queue : p.delayed)
        if (!queue.empty() && (next < 0 || queue.front().dueMs < next))
            next = queue.front().dueMs;
    if (next < 0) {
        // This resets the timer itself; the pointer keeps it for the next delayed message.
        if (p.releaseTimer)
            p.releaseTimer->reset();
        return;
    }
    if (!p.releaseTimer) {
        p.releaseTimer = _runtime.createTimer(0, 1);
        Publication* publication = &p; // map nodes stay put; the timer goes with its publication
        QObject::connect(p.releaseTimer.get(), &runtime::Timer::tick, p.releaseTimer.get(),
                         [this, publication] { release(*publication); });
    }
    p.releaseTimer->reset();
    // An overdue message gives a delay of 0. A wait above the cap makes the timer tick early;
    // release then finds nothing due and arms it again.
    p.releaseTimer->setDelay(static_cast<int>(std::clamp<qint64>(next - nowMs(), 0, 1'000'000)));
    p.releaseTimer->start();
}

void Relay::release(Publication& p)
{
    // Read once, so the loop works against a fixed time and ends when both fronts lie after it.
    const qint64 now = nowMs();
    for (;;) {
        // Merges the two queues by due time. The strict comparison lets audio, in queue 0, go
        // first on a tie: audio due at 100 and 120 and video at 120 leave in the order 100, audio
        // 120, video 120.
        std::deque<Delayed>* due = nullptr;
        for (auto& queue : p.delayed)
            if (!queue.empty() && queue.front().dueMs <= now && (!due || queue.front().dueMs < due->front().dueMs))
                due = &queue;
        if (!due)
            break;
        const PublishedMedia m = std::move(due->front().media);
        due->pop_front();
        // Taken off before delivery, so delayedBytes matches what the queues still hold.
        p.delayedBytes -= static_cast<std::size_t>(m.payload.size());
        deliver(p, m);
    }
    armRelease(p);
}

void Relay::keep(Publication& p, const PublishedMedia& m)
{
    if (beginsGroup(m.payload)) {
        p.group.clear();
        p.groupBytes = 0;
        p.groupOpen = true;
    }
    // Sequence headers stay out of the group because start sends them separately. Pictures that
    // come before a group opens are no use to a late player.
    if (!p.groupOpen || isVideoSequenceHeader(m.payload))
        return;
    const auto bytes = static_cast<std::size_t>(m.payload.size());
    if (p.groupBytes + bytes > MAX_GOP_BYTES) {
        // Too long a group: late players wait for the next key frame instead.
        p.group.clear();
        p.groupBytes = 0;
        p.groupOpen = false;
        return;
    }
    p.group.push_back(m);
    p.groupBytes += bytes;
}

void Relay::deliver(Publication& p, const PublishedMedia& m)
{
    // Headers are stored even when there are no players, for those who join later.
    if (m.video && isVideoSequenceHeader(m.payload))
        p.videoHeader = m.payload;
    if (!m.video && isAudioSequenceHeader(m.payload))
        p.audioHeader = m.payload;
    if (m.video)
        keep(p, m);
    const bool key = m.video && isKeyFrame(m.payload);
    for (Player& player : p.players) {
        if (!player.connection)
            continue;
        // Audio passes even while a player waits for a video key frame.
        if (m.video) {
            if (player.waitingForKeyFrame && !key)
                continue;
            player.waitingForKeyFrame = false;
        }
        player.connection->sendMedia(player.streamId, m.video, m.timestamp, m.payload);
    }
}

// Data goes out at once, ahead of media still waiting in the delay queues.
void Relay::data(ServerConnection& from, std::uint32_t streamId, const QString& name, const AmfValues& arguments)
{
    Publication* p = publicationOf(from, streamId);
    if (!p)
        return;
    QString outName = name;
    AmfValues outArgs = arguments;
    if (name == QLatin1String("@setDataFrame")) {
        if (arguments.empty())
            return;
        // The first argument is the real message name: "@setDataFrame" with "onMetaData" and an
        // object reaches players as "onMetaData" with that object alone.
        outName = arguments.front().toString();
        outArgs.erase(outArgs.begin());
        if (outName == QLatin1String("onMetaData"))
            p->metadata = outArgs;
    } else if (name == QLatin1String("@clearDataFrame")) {
        // Players hear nothing of this; it affects what start sends to those who join later.
        p->metadata.reset();
        return;
    } else if (name == QLatin1String("onMetaData")) {
        p->metadata = outArgs;
    }
    for (Player& player : p->players)
        if (player.connection)
            player.connection->sendData(player.streamId, outName, outArgs);
}

} // namespace kivora::rtmp
