// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Our server role with the media server's side of the contract on a free
// loopback port, and visit parties connected to it, all on simulated time:
// the sockets are real, and every timer waits for advance().

#include "MediaServerContract.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kivora::videovisit::test {

using kivora::test::waitFor;

// Generous: the tests must pass on a busy two-core machine.
inline constexpr int WAIT_MS = 30'000;

inline bool wait(const std::function<bool()>& done) { return waitFor(done, WAIT_MS); }

struct Facility {
    explicit Facility(runtime::SimulatedRuntime& runtime) : rt(runtime), contract(runtime), server(runtime, &contract)
    {
        listening = server.listen();
    }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port()); }

    runtime::SimulatedRuntime& rt;
    facility::MediaServerContract contract;
    rtmp::Server server;
    bool listening = false;
};

// One side of a visit: a connection with a published and a played stream,
// counting what reaches the played one.
struct Party {
    Party(runtime::Runtime& rt, const QString& url) : connection(std::make_unique<rtmp::Connection>(rt))
    {
        QObject::connect(connection.get(), &rtmp::Connection::status,
                         [this](const rtmp::Status& s) { codes.push_back(s.code); });
        connected = connection->connectTo(url) && wait([this] { return has(rtmp::codes::CONNECT_SUCCESS); });
    }
    bool has(const QString& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    bool publish(const QString& name)
    {
        published = connection->createStream();
        if (!published)
            return false;
        QObject::connect(published.get(), &rtmp::Stream::status,
                         [this](const rtmp::Status& s) { codes.push_back(s.code); });
        published->publish(name);
        return wait([this] { return has(rtmp::codes::PUBLISH_START); });
    }
    bool play(const QString& name)
    {
        played = connection->createStream();
        if (!played)
            return false;
        QObject::connect(played.get(), &rtmp::Stream::status,
                         [this](const rtmp::Status& s) { codes.push_back(s.code); });
        QObject::connect(played.get(), &rtmp::Stream::videoMessage, [this](quint32, const QByteArray&) {
            ++videoReceived;
            if (onVideo)
                onVideo();
        });
        QObject::connect(played.get(), &rtmp::Stream::audioMessage,
                         [this](quint32, const QByteArray&) { ++audioReceived; });
        played->play(name);
        return wait([this] { return has(rtmp::codes::PLAY_START); });
    }

    std::unique_ptr<rtmp::Connection> connection;
    std::unique_ptr<rtmp::Stream> published;
    std::unique_ptr<rtmp::Stream> played;
    std::vector<QString> codes;
    bool connected = false;
    int videoReceived = 0;
    int audioReceived = 0;
    std::function<void()> onVideo;
};

} // namespace kivora::videovisit::test
