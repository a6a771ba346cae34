// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "ScriptedHttpServer.h"

#include <QTcpSocket>

namespace kivora::test {

namespace {

// Answers HTTP requests on a loopback port with responses a test has registered by method and
// target. Bytes from each socket gather in a buffer of its own until a whole request is there; it
// is then recorded, matched to a handler and answered according to the response's mode. An
// unregistered pair gets a 404. Everything runs on socket signals, so the thread owning the server
// must keep its event loop going.
constexpr qint64 STREAM_CHUNK = 256 * 1024;

// Joined with a space as in a request line, "GET /a?b=1" for example; the query belongs to the
// target, so it has to match too.
QByteArray key(const QByteArray& method, const QByteArray& target) { return method + ' ' + target; }

} // namespace

ScriptedResponse ScriptedResponse::xml(const QByteArray& body, int status, const QByteArray& reason)
{
    ScriptedResponse r;
    r.status = status;
    r.reason = reason;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/xml; charset=utf-8")));
    r.body = body;
    return r;
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    // Port 0 lets the system choose a free port, which origin() then reports.
    _server.listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

QByteArray ScriptedHttpServer::origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& target, Handler handler)
{
    _handlers.insert(key(method, target), std::move(handler));
}

void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& target, const ScriptedResponse& response)
{
    // The lambda holds its own copy of the response, so the caller's object may change or go away
    // afterwards.
    on(method, target, [response](const ScriptedRequest&) { return response; });
}

int ScriptedHttpServer::requestCount(const QByteArray& method, const QByteArray& target) const
{
    int n = 0;
    for (const ScriptedRequest& r : _requests)
        n += r.method == method && r.target == target;
    return n;
}

void ScriptedHttpServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            // Deferred because the socket is still emitting the signal that led here.
            socket->deleteLater();
        });
    }
}

// TCP keeps no request boundaries: one read may bring half a request or several. The loop answers
// each complete one in order and leaves an unfinished rest in the buffer for the next readyRead.
void ScriptedHttpServer::serve(QTcpSocket* socket)
{
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at '\n' leaves a '\r' on the lines, which the trimming below removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        ScriptedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headers ending at 35 and a body of 3 bytes,
        // 42 bytes must have arrived. A missing or unreadable length counts as 0.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the answer, so requests left hanging or cut off count as well, and a
        // handler asking for the count sees its own request included.
        _requests.append(request);
        respond(socket, request);
    }
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const ScriptedRequest& request)
{
    ScriptedResponse response;
    const auto handler = _handlers.constFind(key(request.method, request.target));
    if (handler != _handlers.cend()) {
        response = (*handler)(request);
    } else {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<html><body>not found</body></html>";
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    }
    switch (response.mode) {
    case ScriptedResponse::Mode::Hang:
        // Nothing is sent and the socket stays open, leaving the client to wait until it gives up.
        return;
    case ScriptedResponse::Mode::Close:
        socket->disconnectFromHost();
        return;
    case ScriptedResponse::Mode::Complete:
    case ScriptedResponse::Mode::Stream:
        break;
    }
    const qint64 length = response.mode == ScriptedResponse::Mode::Stream ? response.streamBytes : response.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Without a length the client can tell the end of the body only by the connection closing, so
    // both ways of sending a body below close the socket in that case.
    head += response.announceLength ? "Content-Length: " + QByteArray::number(length) + "\r\n\r\n"
                                    : QByteArray("Connection: close\r\n\r\n");
    socket->write(head);
    if (response.mode == ScriptedResponse::Mode::Complete) {
        socket->write(response.body);
        // disconnectFromHost lets queued bytes go out before it closes, so the body is not cut
        // short.
        if (!response.announceLength)
            socket->disconnectFromHost();
        return;
    }
    // Streams the body as the socket drains, so that a huge body costs no memory.
    auto remaining = std::make_shared<qint64>(length);
    const QByteArray chunk(STREAM_CHUNK, 'x');
    const bool closeAtEnd = !response.announceLength;
    const auto more = [socket, remaining, chunk, closeAtEnd] {
        // Stops queueing at two chunks. For a body of 1 MiB, four chunks, the first call queues
        // two and the others follow as bytesWritten reports progress.
        while (*remaining > 0 && socket->bytesToWrite() < 2 * STREAM_CHUNK) {
            const qint64 n = std::min<qint64>(*remaining, STREAM_CHUNK);
            socket->write(chunk.constData(), n);
            *remaining -= n;
            if (*remaining == 0 && closeAtEnd)
                socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // Nothing guarantees a later bytesWritten unless data is queued, so the first chunks are
    // written directly.
    more();
}

} // namespace kivora::test
