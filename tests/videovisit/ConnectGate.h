// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// A loopback port in front of a server, for connections that do not
// complete: each connection it accepts is carried through to the server,
// held silent (it reads and never answers, not even the handshake), or
// carried until the server's handshake is through and cut after it, so that
// the client's "connect" never hears its answer. The mode holds for the
// connections accepted from then on. Real sockets on real time.

#include "platform/rtmp/Handshake.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace kivora::videovisit::test {

class ConnectGate {
public:
    enum class Mode { Through, Silent, HandshakeOnly };
    // What the server sends of its handshake: S0, S1 and S2.
    static constexpr qint64 SERVER_HANDSHAKE_BYTES = 1 + 2 * rtmp::HANDSHAKE_PACKET_SIZE;

    explicit ConnectGate(quint16 serverPort) : _serverPort(serverPort)
    {
        _listening = _listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = _listener.nextPendingConnection())
                accept(client);
        });
    }
    ~ConnectGate()
    {
        for (auto& link : _links) {
            if (link->client)
                QObject::disconnect(link->client, nullptr, nullptr, nullptr);
            if (link->server)
                QObject::disconnect(link->server.get(), nullptr, nullptr, nullptr);
        }
    }

    bool listening() const { return _listening; }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(_listener.serverPort()); }
    void setMode(Mode mode) { _mode = mode; }
    int accepted() const { return static_cast<int>(_links.size()); }
    // Connections whose client side is still open.
    int open() const
    {
        int n = 0;
        for (const auto& link : _links)
            if (link->client && link->client->state() == QAbstractSocket::ConnectedState)
                ++n;
        return n;
    }
    // Bytes of the server's carried to the latest connection's client.
    qint64 lastBytesToClient() const { return _links.empty() ? 0 : _links.back()->toClient; }

private:
    struct Link {
        QPointer<QTcpSocket> client; // child of the listener
        std::unique_ptr<QTcpSocket> server;
        Mode mode = Mode::Through;
        qint64 toClient = 0;
    };

    void accept(QTcpSocket* client)
    {
        auto link = std::make_unique<Link>();
        Link* l = link.get();
        l->client = client;
        l->mode = _mode;
        _links.push_back(std::move(link));
        if (l->mode == Mode::Silent) {
            QObject::connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
            return;
        }
        l->server = std::make_unique<QTcpSocket>();
        QTcpSocket* server = l->server.get();
        // Written before the server's side is connected, it goes once it is.
        QObject::connect(client, &QTcpSocket::readyRead, server,
                         [client, server] { server->write(client->readAll()); });
        QObject::connect(server, &QTcpSocket::readyRead, client, [l, client, server] {
            QByteArray bytes = server->readAll();
            if (l->mode == Mode::HandshakeOnly)
                bytes.truncate(static_cast<qsizetype>(std::max<qint64>(0, SERVER_HANDSHAKE_BYTES - l->toClient)));
            l->toClient += bytes.size();
            client->write(bytes);
        });
        QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        server->connectToHost(QHostAddress::LocalHost, _serverPort);
        server->write(client->readAll());
    }

    quint16 _serverPort;
    QTcpServer _listener;
    bool _listening = false;
    Mode _mode = Mode::Through;
    std::vector<std::unique_ptr<Link>> _links;
};

} // namespace kivora::videovisit::test
