// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// What the RTMP tests on real sockets share: a production runtime in a
// temporary folder, waiting for a condition on the event loop, free ports.

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/QtRuntime.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kivora::testing {

// Generous: the tests must pass on a busy two-core machine.
inline constexpr int WAIT_MS = 30'000;

using kivora::test::waitFor;

// A loopback port that nothing listens on at the moment of asking.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct TestRuntime {
    QTemporaryDir dir;
    std::unique_ptr<runtime::QtRuntime> runtime;
    TestRuntime()
    {
        runtime::AppInfo info;
        info.storageDirectory = dir.path();
        runtime = std::make_unique<runtime::QtRuntime>(info);
    }
};

// A client connection with one stream, keeping every status code it was told.
struct RtmpPeer {
    std::unique_ptr<rtmp::Connection> connection;
    std::unique_ptr<rtmp::Stream> stream;
    std::vector<QString> codes;

    // Connects and, once the connection succeeds, makes the stream.
    RtmpPeer(runtime::Runtime& rt, const QString& url) : connection(std::make_unique<rtmp::Connection>(rt))
    {
        QObject::connect(connection.get(), &rtmp::Connection::status,
                         [this](const rtmp::Status& s) { codes.push_back(s.code); });
        if (!connection->connectTo(url) || !waitFor([this] { return has(rtmp::codes::CONNECT_SUCCESS); }))
            return;
        stream = connection->createStream();
        if (stream)
            QObject::connect(stream.get(), &rtmp::Stream::status,
                             [this](const rtmp::Status& s) { codes.push_back(s.code); });
    }
    bool has(const QString& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

} // namespace kivora::testing
