// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/CallTracker.h"
#include "platform/rtmp/ClientObject.h"
#include "platform/rtmp/Failure.h"
#include "platform/rtmp/RtmpUrl.h"
#include "platform/rtmp/Status.h"
#include "platform/rtmp/StreamLink.h"
#include "platform/runtime/Timer.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivora::runtime {
class Runtime;
}

namespace kivora::rtmp {

class MessageChannel;
class Stream;
struct SessionEvent;

// The client side of an RTMP connection.
//
// connectTo() opens "rtmp://host[:port]/app[/instance]" (or rtmps://) and
// sends connect with no extra arguments. The outcome arrives as status():
// "NetConnection.Connect.Success"; "…Connect.Failed" when the socket fails
// before the server answered; "…Connect.Rejected" or "…Connect.InvalidApp"
// (or whatever code the server's _error names); "…Connect.Closed" when an
// established connection ends, including by close(). A URL that cannot be
// used makes connectTo() return false, and no status follows.
//
// The server's calls reach client() by name; a handler's return value goes
// back as the result. call() sends our calls, with a Responder for the reply
// or without one. Several streams can run on one connection (createStream()).
class Connection : public QObject, private StreamLink {
    Q_OBJECT
public:
    explicit Connection(runtime::Runtime& runtime, QObject* parent = nullptr);
    // Ends the connection silently.
    ~Connection() override;

    bool connectTo(const QString& url);
    // TLS settings of rtmps connections from the next connectTo() on; the
    // default verifies the server against the system's certificates.
    void setSslConfiguration(const QSslConfiguration& configuration) { _ssl = configuration; }
    // Ends the connection; an established one reports "…Connect.Closed" to
    // whoever is still subscribed.
    void close();
    bool isConnected() const { return _state == State::Connected; }
    QString url() const { return _urlText; }

    ClientObject& client() { return _client; }
    // False when not connected (the call is not sent).
    bool call(const QString& name, std::optional<Responder> responder, const AmfValues& arguments = {});
    // A stream on this connection, or null when not connected. The stream
    // asks the server for its id at once; what is asked of it before the
    // answer is sent after it.
    std::unique_ptr<Stream> createStream();

    // Facts of the connection.
    std::uint32_t serverChunkSize() const;
    // The acknowledgement window the server asked for (0 before it did).
    std::uint32_t windowAckSize() const;
    std::uint32_t peerBandwidth() const;
    // The smoothed round-trip time in ms: the kernel's TCP figure where
    // available, else the last ping reply; 0 when neither is known.
    double roundTripMs() const;
    // Why the last connection ended or failed to open, unless close() ended
    // it; nothing while it runs.
    std::optional<FailureKind> failure() const { return _failure; }
    // Command and data messages from the server that did not decode or
    // passed the AMF limits, skipped with a warning; a reply among them
    // failed its call with "NetConnection.Call.Failed".
    std::uint64_t skippedMessages() const { return _skippedMessages; }

Q_SIGNALS:
    void status(const kivora::rtmp::Status& status);

private:
    enum class State { Idle, Connecting, Connected, Rejected, Closed };

    // What its streams ask of the connection.
    qint64 linkNowMs() override;
    double linkRoundTripMs() const override { return roundTripMs(); }
    void sendStreamCommand(std::uint32_t streamId, const Command& command) override;
    void sendStreamData(std::uint32_t streamId, const QString& name, const AmfValues& arguments) override;
    void sendStreamControl(const UserControl& control) override;
    void queueStreamMedia(QueuedMedia media) override;
    void setStreamVideoReliable(std::uint32_t streamId, bool reliable) override;
    void dropStreamMedia(std::uint32_t streamId) override;
    qint64 oldestStreamMediaAgeMs(std::uint32_t streamId) override;
    std::uint64_t droppedStreamVideo(std::uint32_t streamId) const override;
    void streamGone(std::uint32_t streamId) override;

    void established();
    void handleEvent(SessionEvent& event);
    void handleCommand(SessionEvent& event);
    void channelClosed(FailureKind kind, const QString& reason);
    void replyToCall(double transactionId, const QString& name, std::optional<AmfValue> value);
    void dropChannel();
    void sendPing();
    // The stream of that id, as the connection talks to it.
    StreamEndpoint* streamById(std::uint32_t id) const;
    // Every stream made, attached or waiting for its id, loses its link.
    void detachStreams();

    runtime::Runtime& _runtime;
    State _state = State::Idle;
    std::optional<FailureKind> _failure;
    QString _urlText;
    RtmpUrl _url;
    MessageChannel* _channel = nullptr; // child
    ClientObject _client;
    std::optional<QSslConfiguration> _ssl;
    CallTracker _calls;
    std::map<std::uint32_t, QPointer<Stream>> _streams;
    std::vector<QPointer<Stream>> _waitingStreams; // made, the server's id not yet there
    double _pingRttMs = 0;
    std::unique_ptr<runtime::Timer> _pingTimer;
    qint64 _pingSentMs = 0;
    std::uint64_t _skippedMessages = 0;
};

} // namespace kivora::rtmp
