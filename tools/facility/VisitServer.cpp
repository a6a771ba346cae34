// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitServer.h"

#include "platform/runtime/Runtime.h"

#include <QRandomGenerator>

#include <algorithm>

namespace kivora::facility {

namespace {

// Keeps track of who is connected to the facility's RTMP server and steers what reaches them.
// connected() sorts each connection into the other party, known by its random application
// instance, or the visitors. refusePublish() and refusePlay() note the names a visitor asks for,
// and the status and stop methods later search those names, newest first, for a stream that is
// live. Statuses then leave by the current route, while publishedMedia() applies the video
// settings to the other party alone.
QString randomInstance()
{
    QRandomGenerator* random = QRandomGenerator::system();
    return QStringLiteral("other-party-%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

// Asking again moves a name to the end instead of adding it twice, so the last entry is the newest
// request. The 17th different name pushes out the oldest.
void remember(QStringList& names, const QString& name)
{
    names.removeAll(name);
    names.append(name);
    while (names.size() > VisitServer::MAX_TRACKED_NAMES)
        names.removeFirst();
}

} // namespace

// The instance given in app is cut off before the party's own is added: "APP/4711" leads to
// "APP/other-party-" and 32 hex digits.
VisitServer::VisitServer(runtime::Runtime& runtime, const QString& app, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _app(app),
      _partyApp(app.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/') + randomInstance()),
      _contract(runtime),
      _server(runtime, this)
{
    // The other party's video reaches the visitor over the visitor's link:
    // late pictures are dropped before they go, as the visitor's client does.
    _server.setPlayedVideoReliable(false);
}

VisitServer::~VisitServer() = default;

bool VisitServer::listen(const QHostAddress& address, quint16 port) { return _server.listen(address, port); }

// Leaves out connections that are gone or not accepted. The result holds raw pointers for use at
// once; code that closes connections or waits keeps QPointers instead.
std::vector<rtmp::ServerConnection*> VisitServer::visitors() const
{
    std::vector<rtmp::ServerConnection*> out;
    for (const Visitor& v : _visitors)
        if (v.connection && v.connection->isAccepted())
            out.push_back(v.connection);
    return out;
}

VisitServer::Visitor* VisitServer::visitorOf(const rtmp::ServerConnection& connection)
{
    for (Visitor& v : _visitors)
        if (v.connection == &connection)
            return &v;
    return nullptr;
}

const VisitServer::Visitor* VisitServer::visitorOf(const rtmp::ServerConnection& connection) const
{
    return const_cast<VisitServer*>(this)->visitorOf(connection);
}

bool VisitServer::isOtherParty(const rtmp::ServerConnection& connection) const { return connection.app() == _partyApp; }

// A remembered name is only a request, so each is checked against the connection. After asking for
// "a" and then "b", with "b" refused, the answer is "a" while that stream is live.
std::optional<QString> VisitServer::publishedName(const rtmp::ServerConnection& visitor) const
{
    if (const Visitor* v = visitorOf(visitor))
        for (auto it = v->published.crbegin(); it != v->published.crend(); ++it)
            if (visitor.publishingStream(*it))
                return *it;
    return std::nullopt;
}

std::optional<QString> VisitServer::playedName(const rtmp::ServerConnection& visitor) const
{
    if (const Visitor* v = visitorOf(visitor))
        for (auto it = v->played.crbegin(); it != v->played.crend(); ++it)
            if (visitor.playingStream(*it))
                return *it;
    return std::nullopt;
}

// Compares only the newest live name of each visitor, so one that plays two streams is found by
// the later request alone. A visitor that plays nothing has no name and matches none.
rtmp::ServerConnection* VisitServer::playerOf(const QString& name) const
{
    for (rtmp::ServerConnection* visitor : visitors())
        if (playedName(*visitor) == name)
            return visitor;
    return nullptr;
}

int VisitServer::sendConnectionStatus(const rtmp::Status& status)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        // Stream 0 carries the statuses of the connection itself in RTMP.
        if (_route == Route::Call)
            visitor->call(ON_TOLMAK_STATUS, std::nullopt, {status.toInfo()});
        else
            visitor->sendStatus(0, status);
        ++reached;
    }
    return reached;
}

int VisitServer::sendPublishStreamStatus(const rtmp::Status& status)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        // A name comes back only if its stream is live, which is why the stream id can be
        // dereferenced below without another check.
        const auto name = publishedName(*visitor);
        if (!name)
            continue;
        if (_route == Route::Call)
            visitor->call(ON_TOLMAK_PUBLISH_STREAM_STATUS, std::nullopt, {status.toInfo()});
        else
            visitor->sendStatus(*visitor->publishingStream(*name), status);
        ++reached;
    }
    return reached;
}

int VisitServer::sendPlaybackStreamStatus(const rtmp::Status& status)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        const auto name = playedName(*visitor);
        if (!name)
            continue;
        if (_route == Route::Call)
            visitor->call(ON_TOLMAK_PLAYBACK_STREAM_STATUS, std::nullopt,
                          {rtmp::AmfValue::string(*name), status.toInfo()});
        else
            visitor->sendStatus(*visitor->playingStream(*name), status);
        ++reached;
    }
    return reached;
}

int VisitServer::stopPlaybackStream(const rtmp::Status& status)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        const auto name = playedName(*visitor);
        if (!name)
            continue;
        // The id is taken before anything is sent, while the name is known to be playing.
        const std::uint32_t id = *visitor->playingStream(*name);
        // On the call route the operator's status goes first and the stream then ends with the
        // standard code. On the other route the status itself ends the stream, so the visitor
        // hears one message, not two.
        if (_route == Route::Call) {
            visitor->call(ON_TOLMAK_PLAYBACK_STREAM_STATUS, std::nullopt,
                          {rtmp::AmfValue::string(*name), status.toInfo()});
            visitor->stopStream(id, {rtmp::codes::PLAY_STOP, QStringLiteral("Stopped playing %1.").arg(*name)});
        } else {
            visitor->stopStream(id, status);
        }
        ++reached;
    }
    return reached;
}

int VisitServer::stopPublishStream(const rtmp::Status& status)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        const auto name = publishedName(*visitor);
        if (!name)
            continue;
        const std::uint32_t id = *visitor->publishingStream(*name);
        if (_route == Route::Call) {
            visitor->call(ON_TOLMAK_PUBLISH_STREAM_STATUS, std::nullopt, {status.toInfo()});
            visitor->stopStream(id,
                                {rtmp::codes::UNPUBLISH_SUCCESS, QStringLiteral("%1 is now unpublished.").arg(*name)});
        } else {
            visitor->stopStream(id, status);
        }
        ++reached;
    }
    return reached;
}

int VisitServer::setVisitorReadLimit(std::optional<qint64> bytesPerSecond)
{
    int reached = 0;
    for (rtmp::ServerConnection* visitor : visitors()) {
        visitor->setReadLimit(bytesPerSecond);
        ++reached;
    }
    return reached;
}

// The limiter is built anew at each call, so even equal settings start with a fresh allowance.
// 100000 bytes per second allow 50000 saved up; 5000 would give 2500 and are raised to 4096.
void VisitServer::setOtherPartyVideo(const PartyVideo& video)
{
    _partyVideo = video;
    _partyVideoLimit.reset();
    if (video.mode == PartyVideo::Mode::Limit)
        // Half a second of video may be saved up, and at least a few pictures.
        _partyVideoLimit.emplace(video.bytesPerSecond, std::max<qint64>(video.bytesPerSecond / 2, 4096));
}

rtmp::MediaVerdict VisitServer::publishedMedia(rtmp::ServerConnection& publisher, const QString&,
                                               const rtmp::PublishedMedia& media)
{
    // Sound and data of the other party pass here too, so a drop, limit or delay touches its video
    // only.
    if (&publisher != _party || !media.video)
        return rtmp::MediaVerdict::relay();
    switch (_partyVideo.mode) {
    case PartyVideo::Mode::Drop:
        return rtmp::MediaVerdict::drop();
    case PartyVideo::Mode::Limit:
        // The limiter exists whenever the mode is Limit, since setOtherPartyVideo() sets both
        // together. Only its drop is used; video it lets through still gets the delay below.
        if (_partyVideoLimit->verdict(_runtime.clock().millisSinceStart(), media).action ==
            rtmp::MediaVerdict::Action::Drop)
            return rtmp::MediaVerdict::drop();
        break;
    case PartyVideo::Mode::Relay:
        break;
    }
    return _partyVideo.delayMs > 0 ? rtmp::MediaVerdict::delay(_partyVideo.delayMs) : rtmp::MediaVerdict::relay();
}

int VisitServer::callVisitors(const QString& name, const rtmp::AmfValues& arguments)
{
    int reached = 0;
    // Counts only the visitors for which the call reports success.
    for (rtmp::ServerConnection* visitor : visitors())
        reached += visitor->call(name, std::nullopt, arguments) ? 1 : 0;
    return reached;
}

int VisitServer::checkVisitorsBandwidth()
{
    const std::vector<rtmp::ServerConnection*> all = visitors();
    for (rtmp::ServerConnection* visitor : all)
        _contract.checkBandwidth(*visitor);
    return static_cast<int>(all.size());
}

void VisitServer::closeVisitorsLater()
{
    std::vector<QPointer<rtmp::ServerConnection>> going;
    // Guarded pointers, because a visitor may leave by itself during the grace time. One that
    // connects in that time is not in the list and stays.
    for (rtmp::ServerConnection* visitor : visitors())
        going.emplace_back(visitor);
    auto timer = _runtime.createTimer(CLOSE_GRACE_MS, 1);
    runtime::Timer* raw = timer.get();
    connect(raw, &runtime::Timer::completed, this, [this, raw, going] {
        for (const auto& visitor : going)
            if (visitor)
                visitor->close();
        // Several closings can be pending at once, so each timer finds its own entry by address.
        const auto it =
            std::find_if(_closeTimers.begin(), _closeTimers.end(), [raw](const auto& t) { return t.get() == raw; });
        if (it != _closeTimers.end()) {
            it->release()->deleteLater(); // its signal is still being delivered
            _closeTimers.erase(it);
        }
    });
    // Stored before it starts: the list owns the timer, and the completion looks for it there.
    _closeTimers.push_back(std::move(timer));
    raw->start();
}

std::optional<rtmp::Status> VisitServer::refuseConnect(rtmp::ServerConnection& connection, const rtmp::AmfValue&)
{
    const QString app = connection.app();
    const bool hasInstance = _app.contains(QLatin1Char('/'));
    // With "APP" as the application, "APP" and "APP/4711" are accepted, while "APPX" and "APP/"
    // with an empty instance are not.
    const bool accepted = app == _app || app == _partyApp ||
                          (!hasInstance && app.startsWith(_app + QLatin1Char('/')) && app.size() > _app.size() + 1);
    if (accepted)
        return std::nullopt;
    Q_EMIT connectRefused(app);
    return rtmp::Status{rtmp::codes::CONNECT_INVALID_APP, QStringLiteral("No application %1 here.").arg(app),
                        QStringLiteral("error")};
}

void VisitServer::connected(rtmp::ServerConnection& connection)
{
    if (isOtherParty(connection)) {
        _party = &connection;
        Q_EMIT otherPartyConnected();
        return;
    }
    // Entries whose connection object was destroyed are cleared here, so they don't pile up over
    // reconnects.
    _visitors.erase(std::remove_if(_visitors.begin(), _visitors.end(), [](const Visitor& v) { return !v.connection; }),
                    _visitors.end());
    _visitors.push_back({&connection, {}, {}});
    Q_EMIT visitorConnected();
}

void VisitServer::callLater(rtmp::ServerConnection& connection, const QString& name, const rtmp::AmfValues& arguments,
                            rtmp::LaterReply reply)
{
    _contract.callLater(connection, name, arguments, std::move(reply));
}

void VisitServer::confirmLater(rtmp::ServerConnection& connection, const QString& name, bool publish)
{
    // The server decides once the handler has returned; look after that.
    const QPointer<rtmp::ServerConnection> client(&connection);
    // Queued with this object as context, so the call is dropped if the server object goes first.
    // The connection has its own guard in the lambda.
    QMetaObject::invokeMethod(
        this,
        [this, client, name, publish] {
            if (!client)
                return;
            if (publish && client->publishingStream(name))
                Q_EMIT visitorPublishing(name);
            if (!publish && client->playingStream(name))
                Q_EMIT visitorPlaying(name);
        },
        Qt::QueuedConnection);
}

// Never refuses: it uses the question to make room for the new publisher. The other party is not
// in the visitor list, so its publishes pass without a takeover.
std::optional<rtmp::Status> VisitServer::refusePublish(rtmp::ServerConnection& connection, const QString& streamName)
{
    if (!visitorOf(connection))
        return std::nullopt;
    // Closing may take a connection out of the list at once: keep watch.
    std::vector<QPointer<rtmp::ServerConnection>> earlier;
    for (rtmp::ServerConnection* other : visitors())
        if (other != &connection && other->publishingStream(streamName))
            earlier.emplace_back(other);
    for (const auto& other : earlier) {
        if (!other)
            continue;
        // Asked again because closing an earlier connection may have changed this one since the
        // list was made.
        if (const auto id = other->publishingStream(streamName))
            other->stopStream(*id, {rtmp::codes::UNPUBLISH_SUCCESS,
                                    QStringLiteral("%1 is now published from a new connection.").arg(streamName)});
        if (other)
            other->close();
        Q_EMIT visitorReplaced(streamName);
    }
    // Looked up only after the closings: disconnected() erases from the vector, which would leave
    // a pointer taken earlier dangling.
    if (Visitor* v = visitorOf(connection)) {
        remember(v->published, streamName);
        confirmLater(connection, streamName, true);
    }
    return std::nullopt;
}

// Unlike a publish, a play takes nothing over, so several connections may play the same name.
std::optional<rtmp::Status> VisitServer::refusePlay(rtmp::ServerConnection& connection, const QString& streamName)
{
    if (Visitor* v = visitorOf(connection)) {
        remember(v->played, streamName);
        confirmLater(connection, streamName, false);
    }
    return std::nullopt;
}

void VisitServer::disconnected(rtmp::ServerConnection& connection)
{
    // Compared by address, so when a newer other party has already taken the place, the end of the
    // older one leaves it alone.
    if (&connection == _party) {
        _party = nullptr;
        return;
    }
    // A connection that was never listed ends without a signal.
    if (visitorOf(connection)) {
        _visitors.erase(std::remove_if(_visitors.begin(), _visitors.end(),
                                       [&](const Visitor& v) { return !v.connection || v.connection == &connection; }),
                        _visitors.end());
        Q_EMIT visitorDisconnected();
    }
}

void VisitServer::keyFrameWanted(rtmp::ServerConnection& player, const QString& streamName)
{
    // The other party's own wish for a key frame is not passed on.
    if (!isOtherParty(player))
        Q_EMIT playerWantsKeyFrame(streamName);
}

} // namespace kivora::facility
