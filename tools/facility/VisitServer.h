// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "MediaServerContract.h"
#include "OperatorCommand.h"

#include "platform/rtmp/Server.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

// The facility's media server on our RTMP server role: it accepts connects
// for its application, relays the streams and data messages of the visitor
// and the other party, answers the contract's calls (MediaServerContract),
// and carries the operator's statuses and calls to the visitor.
//
// Every accepted connection is a visitor except the other party's, which
// connects to otherPartyApp(). A visitor that publishes a name another of
// its connections publishes takes the name over, and the server closes the
// earlier connection: a client that reconnects after its ping went
// unanswered leaves a connection behind that the server may not be reading. Statuses go by the route: as the server's
// calls "onTolmakStatus", "onTolmakPublishStreamStatus" and
// "onTolmakPlaybackStreamStatus" (with the played name), or as onStatus on
// the connection or on the stream.
class VisitServer : public QObject, public rtmp::ServerHandler {
    Q_OBJECT
public:
    using Route = OperatorCommand::Route;
    static inline const QString ON_TOLMAK_STATUS = QStringLiteral("onTolmakStatus");
    static inline const QString ON_TOLMAK_PUBLISH_STREAM_STATUS = QStringLiteral("onTolmakPublishStreamStatus");
    static inline const QString ON_TOLMAK_PLAYBACK_STREAM_STATUS = QStringLiteral("onTolmakPlaybackStreamStatus");
    // How long a visitor told to go keeps its connection.
    static constexpr int CLOSE_GRACE_MS = 1000;
    // Names a visitor asked to publish or play that are remembered.
    static constexpr int MAX_TRACKED_NAMES = 16;

    // app: "APP", which accepts APP and any instance of it ("APP/4711"), or
    // "APP/INSTANCE", which accepts only that.
    VisitServer(runtime::Runtime& runtime, const QString& app, QObject* parent = nullptr);
    ~VisitServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return _server.port(); }
    QString app() const { return _app; }
    // The application the built-in other party connects to: the app with an
    // instance of its own, which no visitor guesses.
    QString otherPartyApp() const { return _partyApp; }
    MediaServerContract& contract() { return _contract; }
    rtmp::Server& server() { return _server; }

    std::vector<rtmp::ServerConnection*> visitors() const;
    // What the visitor publishes or plays now, by its name on the wire.
    std::optional<QString> publishedName(const rtmp::ServerConnection& visitor) const;
    std::optional<QString> playedName(const rtmp::ServerConnection& visitor) const;
    // The visitor that plays this name on the wire now, or null.
    rtmp::ServerConnection* playerOf(const QString& name) const;

    void setRoute(Route route) { _route = route; }
    Route route() const { return _route; }
    // Each sends to every visitor that has such a stream (any connected
    // visitor for the connection) and returns how many it reached.
    int sendConnectionStatus(const rtmp::Status& status);
    int sendPublishStreamStatus(const rtmp::Status& status);
    int sendPlaybackStreamStatus(const rtmp::Status& status);
    // Ends the visitor's played or published stream on the server's side
    // and tells it status by the route; on the call route the stream itself
    // hears the standard code of its end ("NetStream.Play.Stop",
    // "NetStream.Unpublish.Success").
    int stopPlaybackStream(const rtmp::Status& status);
    int stopPublishStream(const rtmp::Status& status);
    // A call without an answer expected, to every visitor.
    int callVisitors(const QString& name, const rtmp::AmfValues& arguments);
    // Runs the contract's bandwidth check with every visitor; how many it reached.
    int checkVisitorsBandwidth();
    // Reads the visitors connected now at a limited rate, not at all (0),
    // or without a limit (nothing).
    int setVisitorReadLimit(std::optional<qint64> bytesPerSecond);

    // What the server does with the other party's video on its way to the
    // visitor: carries it, drops it, or lets a rate through; and holds it
    // for a delay first (0: none).
    struct PartyVideo {
        enum class Mode { Relay, Drop, Limit };
        Mode mode = Mode::Relay;
        qint64 bytesPerSecond = 0;
        int delayMs = 0;
    };
    void setOtherPartyVideo(const PartyVideo& video);
    PartyVideo otherPartyVideo() const { return _partyVideo; }
    // Closes the connections of the visitors connected now after CLOSE_GRACE_MS.
    void closeVisitorsLater();

    std::optional<rtmp::Status> refuseConnect(rtmp::ServerConnection& connection,
                                              const rtmp::AmfValue& commandObject) override;
    void connected(rtmp::ServerConnection& connection) override;
    void callLater(rtmp::ServerConnection& connection, const QString& name, const rtmp::AmfValues& arguments,
                   rtmp::LaterReply reply) override;
    std::optional<rtmp::Status> refusePublish(rtmp::ServerConnection& connection, const QString& streamName) override;
    std::optional<rtmp::Status> refusePlay(rtmp::ServerConnection& connection, const QString& streamName) override;
    rtmp::MediaVerdict publishedMedia(rtmp::ServerConnection& publisher, const QString& streamName,
                                      const rtmp::PublishedMedia& media) override;
    void keyFrameWanted(rtmp::ServerConnection& player, const QString& streamName) override;
    void disconnected(rtmp::ServerConnection& connection) override;

Q_SIGNALS:
    void visitorConnected();
    // The server took the visitor's publish or play of this name.
    void visitorPublishing(const QString& name);
    void visitorPlaying(const QString& name);
    void visitorDisconnected();
    // A visitor's new connection took over the name an earlier one published.
    void visitorReplaced(const QString& name);
    void otherPartyConnected();
    // A visitor's player dropped the video of this name and waits for a key frame.
    void playerWantsKeyFrame(const QString& streamName);
    // A connect for another application was refused.
    void connectRefused(const QString& app);

private:
    struct Visitor {
        QPointer<rtmp::ServerConnection> connection;
        QStringList published; // names asked for, newest last
        QStringList played;
    };
    Visitor* visitorOf(const rtmp::ServerConnection& connection);
    const Visitor* visitorOf(const rtmp::ServerConnection& connection) const;
    bool isOtherParty(const rtmp::ServerConnection& connection) const;
    // Whether the server took the publish or play, once it has decided.
    void confirmLater(rtmp::ServerConnection& connection, const QString& name, bool publish);

    runtime::Runtime& _runtime;
    QString _app;
    QString _partyApp;
    Route _route = Route::Call;
    MediaServerContract _contract;
    std::vector<Visitor> _visitors;
    QPointer<rtmp::ServerConnection> _party;
    PartyVideo _partyVideo;
    std::optional<rtmp::VideoRateLimit> _partyVideoLimit;
    std::vector<std::unique_ptr<runtime::Timer>> _closeTimers;
    rtmp::Server _server; // last: it calls the handler until it goes
};

} // namespace kivora::facility
