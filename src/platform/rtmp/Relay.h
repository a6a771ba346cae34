#pragma once

#include "platform/rtmp/Amf0.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kivora::rtmp {

class ServerConnection;

// Carries each publisher's audio, video and data to every player of the same
// stream name. Players hear "NetStream.Play.PublishNotify" and
// "…UnpublishNotify" as the publisher comes and goes; a player that joins a
// running stream gets its metadata and codec headers first, and video from
// the next key frame. "@setDataFrame" sets the metadata that players receive
// as onMetaData.
class Relay {
public:
    // False when the name has a publisher already (the client was told).
    bool publish(ServerConnection& connection, std::uint32_t streamId, const QString& name);
    void unpublish(ServerConnection& connection, std::uint32_t streamId);
    void play(ServerConnection& connection, std::uint32_t streamId, const QString& name);
    void stopPlay(ServerConnection& connection, std::uint32_t streamId);
    void media(ServerConnection& from, std::uint32_t streamId, bool video, std::uint32_t timestamp,
               const QByteArray& payload);
    void data(ServerConnection& from, std::uint32_t streamId, const QString& name, const AmfValues& arguments);
    void clear() { _publications.clear(); }

private:
    struct Player {
        QPointer<ServerConnection> connection;
        std::uint32_t streamId = 0;
        bool waitingForKeyFrame = true;
    };
    struct Publication {
        QPointer<ServerConnection> publisher;
        std::uint32_t publisherStream = 0;
        std::optional<AmfValues> metadata;
        QByteArray videoHeader;
        QByteArray audioHeader;
        std::vector<Player> players;
    };
    Publication* publicationOf(ServerConnection& connection, std::uint32_t streamId);
    void start(Publication& publication, Player& player);

    std::map<QString, Publication> _publications;
};

} // namespace kivora::rtmp
