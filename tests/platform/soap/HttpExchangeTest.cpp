// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/HttpExchange.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "platform/soap/SoapLimits.h"
#include "support/ScriptedHttpServer.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace kivora::soap;
using kivora::runtime::SimulatedRuntime;
using kivora::test::ScriptedHttpServer;
using kivora::test::ScriptedResponse;
using kivora::test::waitFor;

namespace {

// A hostile HTTP peer on a thread of its own: it answers the first request
// with a chunked body of `total` bytes, written as fast as the kernel takes
// them, and counts the bytes the kernel took. Its send buffer is small and
// fixed, so what it manages to write is what the client read, plus the
// client's socket receive buffer.
class FloodingServer {
public:
    static constexpr int SEND_BUFFER_BYTES = 256 * 1024;
    static constexpr qint64 CHUNK_BYTES = 64 * 1024;

    explicit FloodingServer(qint64 total) : _total(total)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(_listener, 1) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }

    ~FloodingServer()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        if (_listener >= 0)
            ::close(_listener);
    }

    quint16 port() const { return _port; }
    qint64 written() const { return _written; }
    // True once the peer stopped writing: the client closed, or all was sent.
    bool ended() const { return _ended; }

private:
    // Waits for events on fd, giving up when the test ends.
    bool await(int fd, short events)
    {
        pollfd p{fd, events, 0};
        while (!_stop) {
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & events) != 0;
        }
        return false;
    }

    void serve()
    {
        if (!await(_listener, POLLIN)) {
            _ended = true;
            return;
        }
        const int peer = ::accept(_listener, nullptr, nullptr);
        if (peer >= 0) {
            ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER_BYTES, sizeof SEND_BUFFER_BYTES);
            flood(peer);
            ::close(peer);
        }
        _ended = true;
    }

    void flood(int peer)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            if (!await(peer, POLLIN))
                return;
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray chunk = QByteArray::number(CHUNK_BYTES, 16) + "\r\n" + QByteArray(CHUNK_BYTES, 'x') + "\r\n";
        if (::send(peer, head.constData(), head.size(), MSG_NOSIGNAL) != head.size())
            return;
        qint64 queued = 0;
        qsizetype offset = 0;
        while (queued < _total) {
            if (!await(peer, POLLOUT))
                return;
            const ssize_t n =
                ::send(peer, chunk.constData() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return;
            _written += n;
            offset += n;
            if (offset == chunk.size()) {
                offset = 0;
                queued += CHUNK_BYTES;
            }
        }
    }

    const qint64 _total;
    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
    std::atomic<qint64> _written{0};
    std::atomic<bool> _ended{false};
    std::atomic<bool> _stop{false};
};

// The largest receive buffer the kernel grows a TCP socket to.
qint64 largestReceiveBuffer()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    if (!file.open(QIODevice::ReadOnly))
        return 32LL * 1024 * 1024;
    return file.readAll().simplified().split(' ').value(2).toLongLong();
}

} // namespace

// A main thread busy elsewhere must not let Qt's network thread take in all a
// hostile server sends: a reply over its cap is refused after the peer could
// write little more than the cap. Qt starts a GET at once and a POST from the
// event loop, so both are tried.
TEST(HttpExchangeFlood, AHugeChunkedReplyIsRefusedAfterReadingLittleMoreThanTheCap)
{
    constexpr qint64 FLOOD_BYTES = 512LL * 1024 * 1024;
    // The cap, what Qt holds between the socket and the reply, and what the
    // kernel buffers on both sides of the connection.
    const qint64 bound = SoapLimits::MAX_REPLY_BYTES + SoapLimits::READ_BUFFER_BYTES + 1024 * 1024 +
                         largestReceiveBuffer() + 2 * FloodingServer::SEND_BUFFER_BYTES;
    ASSERT_LT(bound, FLOOD_BYTES / 4);

    for (const QByteArray& body : {QByteArray(), QByteArray("<call/>")}) {
        const char* method = body.isEmpty() ? "GET" : "POST";
        SimulatedRuntime runtime;
        QNetworkAccessManager network;
        FloodingServer server(FLOOD_BYTES);
        ASSERT_NE(server.port(), 0);

        HttpExchange::Request request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/svc").arg(server.port()));
        request.body = body;
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml")});
        request.maxBytes = SoapLimits::MAX_REPLY_BYTES;
        std::optional<HttpExchange::Outcome> outcome;
        QObject owner;
        auto* exchange = new HttpExchange(
            runtime, network, request, [&](const HttpExchange::Outcome& o) { outcome = o; }, &owner);
        exchange->start();
        ASSERT_TRUE(waitFor([&] { return server.written() > 0; })) << method;

        // No event is handled until the peer stalls (the client stopped
        // reading) or has written more than the bound.
        for (qint64 seen = -1; server.written() != seen && server.written() <= bound;) {
            seen = server.written();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }

        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); })) << method;
        ASSERT_FALSE(outcome->hasValue()) << method;
        EXPECT_EQ(outcome->error().kind, Fault::Kind::Limit) << method;
        EXPECT_EQ(outcome->error().description,
                  QStringLiteral("reply from %1 larger than 2097152 bytes").arg(request.url.toString()))
            << method;
        // Once refused, the connection is closed and the peer can write no more.
        EXPECT_TRUE(waitFor([&] { return server.ended(); })) << method;
        EXPECT_LE(server.written(), bound) << method << ": the peer wrote " << server.written() / 1024 << " KiB";
    }
}

// An address may hold percent signs ("%2F" for a slash inside a path
// segment); a fault's text shows it as it is, and the figures after it stay
// where they belong.
TEST(HttpExchangeFaults, AnAddressWithPercentSignsIsShownWhole)
{
    struct Case {
        const char* name;
        bool post;
        ScriptedResponse response;
        QString says; // %1: the address
    };
    ScriptedResponse hang;
    hang.mode = ScriptedResponse::Mode::Hang;
    ScriptedResponse announced;
    announced.mode = ScriptedResponse::Mode::Stream;
    announced.streamBytes = 4096;
    ScriptedResponse unannounced = announced;
    unannounced.announceLength = false;
    const ScriptedResponse redirect{302, "Found", {{"Location", "/elsewhere"}}, {}};
    const Case cases[] = {
        {"no reply", false, hang,
         QStringLiteral("no complete reply from %1 within ") + QString::number(SoapLimits::TRANSFER_TIMEOUT_MS / 1000) +
             QStringLiteral(" s")},
        {"announced too large", false, announced,
         QStringLiteral("reply from %1 announces 4096 bytes, more than the 1000 allowed")},
        {"too large", false, unannounced, QStringLiteral("reply from %1 larger than 1000 bytes")},
        {"redirect of a call", true, redirect,
         QStringLiteral("%1 answered the call with a redirect (HTTP 302) that would drop the request")},
    };
    for (const Case& c : cases) {
        SimulatedRuntime runtime;
        QNetworkAccessManager network;
        ScriptedHttpServer server;
        const QByteArray target = "/files/a%2Fb%25c";
        server.on(c.post ? "POST" : "GET", target, c.response);

        HttpExchange::Request request;
        request.url = QUrl::fromEncoded(server.origin() + target);
        if (c.post)
            request.body = "<call/>";
        request.maxBytes = 1000;
        std::optional<HttpExchange::Outcome> outcome;
        QObject owner;
        auto* exchange = new HttpExchange(
            runtime, network, request, [&](const HttpExchange::Outcome& o) { outcome = o; }, &owner);
        exchange->start();
        if (c.response.mode == ScriptedResponse::Mode::Hang) {
            ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; })) << c.name;
            runtime.advance(SoapLimits::TRANSFER_TIMEOUT_MS);
        }
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); })) << c.name;
        ASSERT_FALSE(outcome->hasValue()) << c.name;
        const QString address = QString::fromLatin1(server.origin() + target);
        EXPECT_EQ(outcome->error().description, QString(c.says).replace(QStringLiteral("%1"), address)) << c.name;
    }
}
