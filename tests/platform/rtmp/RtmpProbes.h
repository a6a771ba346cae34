// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Clients of the RTMP tests on loopback that record what reaches them.

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "support/RtmpTestSupport.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kivora::testing {

// A client connection that records its statuses.
struct Client {
    std::unique_ptr<rtmp::Connection> connection;
    std::vector<rtmp::Status> statuses;

    explicit Client(kivora::runtime::Runtime& runtime) : connection(std::make_unique<rtmp::Connection>(runtime))
    {
        // The handler holds this probe's address, so a Client must stay where it was constructed;
        // moving it would leave the handler writing to the old place.
        QObject::connect(connection.get(), &rtmp::Connection::status,
                         [this](const rtmp::Status& s) { statuses.push_back(s); });
    }
    // True means that a status has arrived, whichever it is: a refusal counts as well as a
    // success, so callers check lastCode() for the outcome.
    bool connectTo(const QString& url)
    {
        return connection->connectTo(url) && waitFor([this] { return !statuses.empty(); });
    }
    QString lastCode() const { return statuses.empty() ? QString() : statuses.back().code; }
};

// A played or published stream that records what reaches it.
struct StreamProbe {
    std::unique_ptr<rtmp::Stream> stream;
    std::vector<rtmp::Status> statuses;
    std::vector<std::pair<quint32, QByteArray>> video;
    std::vector<std::pair<quint32, QByteArray>> audio;
    // Handler name and arguments, in order of arrival across all the names registered below.
    std::vector<std::pair<QString, rtmp::AmfValues>> data;

    explicit StreamProbe(rtmp::Connection& c) : stream(c.createStream())
    {
        // A connection that gives no stream leaves the probe empty, so tests check stream before
        // using it.
        if (!stream)
            return;
        QObject::connect(stream.get(), &rtmp::Stream::status, [this](const rtmp::Status& s) { statuses.push_back(s); });
        QObject::connect(stream.get(), &rtmp::Stream::videoMessage,
                         [this](quint32 ts, const QByteArray& p) { video.emplace_back(ts, p); });
        QObject::connect(stream.get(), &rtmp::Stream::audioMessage,
                         [this](quint32 ts, const QByteArray& p) { audio.emplace_back(ts, p); });
        for (const char* name : {"onResolutionChanged", "onMetaData", "onVideoMuted"}) {
            const QString n = QString::fromLatin1(name);
            // The name is captured by value because the handler outlives the loop that registers
            // it.
            stream->client().setHandler(n, [this, n](const rtmp::AmfValues& args) {
                data.emplace_back(n, args);
                return rtmp::AmfValue();
            });
        }
    }
    bool hasStatus(const QString& code) const
    {
        // Searches the whole history, so a code still counts after later statuses have followed
        // it.
        return std::any_of(statuses.begin(), statuses.end(), [&](const rtmp::Status& s) { return s.code == code; });
    }
    bool waitStatus(const QString& code)
    {
        // Returns at once if the code was recorded before the call; it does not wait for a fresh
        // one.
        return waitFor([&] { return hasStatus(code); });
    }
};

} // namespace kivora::testing
