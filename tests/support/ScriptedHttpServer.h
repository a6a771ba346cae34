// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace kivora::test {

struct ScriptedRequest {
    QByteArray method;
    // Path and query, as on the request line.
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct ScriptedResponse {
    enum class Mode {
        Complete, // status, headers and body, then the connection stays open
        Hang, // reads the request and never answers
        Stream, // a body of streamBytes bytes, written as the socket drains
        Close, // closes the connection without answering
    };
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Complete;
    qint64 streamBytes = 0;
    // Without a Content-Length the body ends when the connection closes.
    bool announceLength = true;

    static ScriptedResponse xml(const QByteArray& body, int status = 200, const QByteArray& reason = "OK");
};

// An HTTP/1.1 peer on 127.0.0.1 for tests: each request is answered by the
// handler registered for its method and target, 404 otherwise. Requests are
// kept for inspection.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const ScriptedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // The port it listens on (chosen by the system).
    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:port"
    QByteArray origin() const;

    void on(const QByteArray& method, const QByteArray& target, Handler handler);
    void on(const QByteArray& method, const QByteArray& target, const ScriptedResponse& response);

    const QList<ScriptedRequest>& requests() const { return _requests; }
    int requestCount(const QByteArray& method, const QByteArray& target) const;

private:
    void accept();
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const ScriptedRequest& request);

    QTcpServer _server;
    QHash<QByteArray, Handler> _handlers;
    QList<ScriptedRequest> _requests;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

} // namespace kivora::test
