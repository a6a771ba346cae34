#include "platform/rtmp/Relay.h"

#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Server.h"

#include <algorithm>

namespace kivora::rtmp {

namespace {

bool isVideoSequenceHeader(const QByteArray& p)
{
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) & 0x0f) == 7 && p.at(1) == 0;
}

bool isAudioSequenceHeader(const QByteArray& p)
{
    return p.size() >= 2 && (static_cast<std::uint8_t>(p.at(0)) >> 4) == 10 && p.at(1) == 0;
}

Status status(const QString& code, const QString& description, const QString& level = QStringLiteral("status"))
{
    return {code, description, level};
}

} // namespace

bool Relay::publish(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    Publication& p = _publications[name];
    if (p.publisher) {
        connection.sendStatus(streamId, status(codes::PUBLISH_BAD_NAME, name + QStringLiteral(" is already published"),
                                               QStringLiteral("error")));
        return false;
    }
    p.publisher = &connection;
    p.publisherStream = streamId;
    p.metadata.reset();
    p.videoHeader.clear();
    p.audioHeader.clear();
    connection.sendStatus(streamId, status(codes::PUBLISH_START, name + QStringLiteral(" is now published.")));
    for (Player& player : p.players) {
        if (!player.connection)
            continue;
        player.waitingForKeyFrame = true;
        player.connection->sendStreamBegin(player.streamId);
        player.connection->sendStatus(player.streamId, status(codes::PLAY_PUBLISH_NOTIFY, name + QStringLiteral(" is now published.")));
    }
    return true;
}

void Relay::unpublish(ServerConnection& connection, std::uint32_t streamId)
{
    for (auto it = _publications.begin(); it != _publications.end(); ++it) {
        Publication& p = it->second;
        if (p.publisher != &connection || p.publisherStream != streamId)
            continue;
        const QString name = it->first;
        p.publisher = nullptr;
        p.publisherStream = 0;
        p.metadata.reset();
        p.videoHeader.clear();
        p.audioHeader.clear();
        if (connection.isOpen())
            connection.sendStatus(streamId, status(codes::UNPUBLISH_SUCCESS, name + QStringLiteral(" is now unpublished.")));
        for (Player& player : p.players) {
            if (!player.connection)
                continue;
            player.connection->sendStreamEof(player.streamId);
            player.connection->sendStatus(player.streamId, status(codes::PLAY_UNPUBLISH_NOTIFY, name + QStringLiteral(" is now unpublished.")));
        }
        if (p.players.empty())
            _publications.erase(it);
        return;
    }
}

void Relay::start(Publication& p, Player& player)
{
    if (p.metadata)
        player.connection->sendData(player.streamId, QStringLiteral("onMetaData"), *p.metadata);
    if (!p.videoHeader.isEmpty())
        player.connection->sendMedia(player.streamId, true, 0, p.videoHeader);
    if (!p.audioHeader.isEmpty())
        player.connection->sendMedia(player.streamId, false, 0, p.audioHeader);
}

void Relay::play(ServerConnection& connection, std::uint32_t streamId, const QString& name)
{
    Publication& p = _publications[name];
    connection.sendStreamBegin(streamId);
    connection.sendStatus(streamId, status(codes::PLAY_RESET, QStringLiteral("Playing and resetting ") + name + QLatin1Char('.')));
    connection.sendStatus(streamId, status(codes::PLAY_START, QStringLiteral("Started playing ") + name + QLatin1Char('.')));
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
                                     [&](const Player& pl) { return !pl.connection || (pl.connection == &connection && pl.streamId == streamId); }),
                      players.end());
        if (players.size() != before) {
            if (players.empty() && !it->second.publisher)
                _publications.erase(it);
            return;
        }
    }
}

Relay::Publication* Relay::publicationOf(ServerConnection& connection, std::uint32_t streamId)
{
    const std::optional<QString> name = connection.publishedName(streamId);
    if (!name)
        return nullptr;
    const auto p = _publications.find(*name);
    return p == _publications.end() ? nullptr : &p->second;
}


void Relay::media(ServerConnection& from, std::uint32_t streamId, bool video, std::uint32_t timestamp,
                        const QByteArray& payload)
{
    Publication* p = publicationOf(from, streamId);
    if (!p)
        return;
    if (video && isVideoSequenceHeader(payload))
        p->videoHeader = payload;
    if (!video && isAudioSequenceHeader(payload))
        p->audioHeader = payload;
    const bool key = video && isKeyFrame(payload);
    for (Player& player : p->players) {
        if (!player.connection)
            continue;
        if (video) {
            if (player.waitingForKeyFrame && !key)
                continue;
            player.waitingForKeyFrame = false;
        }
        player.connection->sendMedia(player.streamId, video, timestamp, payload);
    }
}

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
        outName = arguments.front().toString();
        outArgs.erase(outArgs.begin());
        if (outName == QLatin1String("onMetaData"))
            p->metadata = outArgs;
    } else if (name == QLatin1String("@clearDataFrame")) {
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
