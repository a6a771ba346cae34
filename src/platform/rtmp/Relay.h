// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/Status.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Timer.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivora::runtime {
class Runtime;
} // namespace kivora::runtime

namespace kivora::rtmp {

class ServerConnection;

// One audio or video message of a publisher, as the server's handler sees it.
struct PublishedMedia {
    bool video = false;
    std::uint32_t timestamp = 0;
    QByteArray payload;
    // Video: a key frame, a sequence header or a command frame (never dropped by a send queue).
    bool keyFrame = false;
};

// What the relay does with a publisher's message: relay it at once, drop it,
// or relay it after delayMs. Media of one kind keeps its order: a message
// relayed at once waits behind the delayed ones of its kind.
struct MediaVerdict {
    enum class Action { Relay, Drop, Delay };
    Action action = Action::Relay;
    int delayMs = 0;

    static MediaVerdict relay() { return {}; }
    static MediaVerdict drop() { return {Action::Drop, 0}; }
    static MediaVerdict delay(int ms) { return {Action::Delay, ms}; }
};

// Carries each publisher's audio, video and data to every player of the same
// stream name. Players hear "NetStream.Play.PublishNotify" and
// "…UnpublishNotify" as the publisher comes and goes. A player that joins a
// running stream gets its metadata and codec headers first, then the newest
// group of pictures from the last key frame (up to MAX_GOP_BYTES; past
// it, video from the next key frame), so that its first picture comes at once.
// "@setDataFrame" sets the metadata that players receive as onMetaData. After
// a dropped video message the players wait for the next key frame.
class Relay {
public:
    explicit Relay(runtime::Runtime& runtime);
    ~Relay();

    // False when the name has a publisher already (the client was told).
    bool publish(ServerConnection& connection, std::uint32_t streamId, const QString& name);
    // The publisher hears toPublisher, "NetStream.Unpublish.Success" by default.
    void unpublish(ServerConnection& connection, std::uint32_t streamId, const std::optional<Status>& toPublisher = {});
    void play(ServerConnection& connection, std::uint32_t streamId, const QString& name);
    void stopPlay(ServerConnection& connection, std::uint32_t streamId);
    void media(ServerConnection& from, std::uint32_t streamId, const PublishedMedia& media,
               const MediaVerdict& verdict);
    void data(ServerConnection& from, std::uint32_t streamId, const QString& name, const AmfValues& arguments);
    void clear() { _publications.clear(); }

private:
    struct Player {
        QPointer<ServerConnection> connection;
        std::uint32_t streamId = 0;
        bool waitingForKeyFrame = true;
    };
    struct Delayed {
        qint64 dueMs = 0;
        PublishedMedia media;
    };
    struct Publication {
        QPointer<ServerConnection> publisher;
        std::uint32_t publisherStream = 0;
        std::optional<AmfValues> metadata;
        QByteArray videoHeader;
        QByteArray audioHeader;
        // The pictures from the last key frame on, while they fit MAX_GOP_BYTES.
        std::vector<PublishedMedia> group;
        std::size_t groupBytes = 0;
        bool groupOpen = false;
        // Media waiting for its delay, audio and video apart; each in order.
        std::deque<Delayed> delayed[2];
        std::size_t delayedBytes = 0;
        std::unique_ptr<runtime::Timer> releaseTimer;
        std::vector<Player> players;
    };
    Publication* publicationOf(ServerConnection& connection, std::uint32_t streamId);
    void start(Publication& publication, Player& player);
    void reset(Publication& publication);
    void deliver(Publication& publication, const PublishedMedia& media);
    void keep(Publication& publication, const PublishedMedia& media);
    void dropVideo(Publication& publication);
    void release(Publication& publication);
    void armRelease(Publication& publication);
    qint64 nowMs();

    runtime::Runtime& _runtime;
    runtime::Unwrapper _clock{0};
    std::map<QString, Publication> _publications;
};

} // namespace kivora::rtmp
