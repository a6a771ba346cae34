// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// rtmps: our client through a TLS front to our server role, with the
// server's certificate checked.

#include "support/RtmpTestSupport.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

using namespace kivora::rtmp;
using kivora::testing::waitFor;

namespace {

// Terminates TLS on a loopback port and passes the bytes on to a plain port.
class TlsFront : public QObject {
public:
    TlsFront(const QSslCertificate& certificate, const QSslKey& key, quint16 target) : _target(target)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        // Set before listen(), so that the first client already meets this certificate and key.
        _server.setSslConfiguration(config);
        QObject::connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Empties the queue, since more than one connection may be waiting by the time the
            // handler runs.
            while (auto* outer = qobject_cast<QSslSocket*>(_server.nextPendingConnection()))
                pipe(outer);
        });
        // Port 0 lets the system pick a free port, which port() then reports; tests running side
        // by side do not collide.
        _server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return _server.serverPort(); }

private:
    void pipe(QSslSocket* outer)
    {
        // The inner socket is a child of the outer one, so deleting the outer one ends both halves
        // of the pipe.
        auto* inner = new QTcpSocket(outer);
        inner->connectToHost(QHostAddress::LocalHost, _target);
        // Bytes that arrive before the plain side is connected stay in the outer socket's buffer.
        // The connected handler below sends them on; without it a client that speaks first and
        // then waits for an answer would hang.
        QObject::connect(outer, &QSslSocket::readyRead, inner, [outer, inner] {
            if (inner->state() == QAbstractSocket::ConnectedState)
                inner->write(outer->readAll());
        });
        QObject::connect(inner, &QTcpSocket::connected, outer, [outer, inner] { inner->write(outer->readAll()); });
        QObject::connect(inner, &QTcpSocket::readyRead, outer, [outer, inner] { outer->write(inner->readAll()); });
        // A close by the server is passed on to the client. The outer socket's own disconnected
        // signal then deletes the pair, later rather than at once because its signal is still
        // being delivered.
        QObject::connect(inner, &QTcpSocket::disconnected, outer, [outer] { outer->disconnectFromHost(); });
        QObject::connect(outer, &QSslSocket::disconnected, outer, &QObject::deleteLater);
    }
    // Accepted sockets are children of this server, so pipes still open go when the front is
    // destroyed.
    QSslServer _server;
    quint16 _target;
};

struct Credentials {
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh self-signed certificate for 127.0.0.1.
std::optional<Credentials> makeCredentials(const QString& dir)
{
    QProcess openssl;
    // The subjectAltName must match the host in the test's URL, since TLS checks the certificate
    // against the address as well as its issuer. With -nodes the key is written without a
    // passphrase, so QSslKey can read it as it is.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   dir + QStringLiteral("/key.pem"), QStringLiteral("-out"), dir + QStringLiteral("/cert.pem")});
    // Also taken when the openssl program cannot be started, as the wait then returns false.
    if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0)
        return std::nullopt;
    QFile cert(dir + QStringLiteral("/cert.pem"));
    QFile key(dir + QStringLiteral("/key.pem"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Content that does not parse gives null objects rather than an error here; the caller checks
    // isNull() on both.
    return Credentials{QSslCertificate(cert.readAll()), QSslKey(key.readAll(), QSsl::Rsa)};
}

// Returns what was recorded up to the first status, success or failure. The tests expect exactly
// one.
std::vector<Status> connectOnce(Connection& connection, const QString& url)
{
    std::vector<Status> statuses;
    QObject::connect(&connection, &Connection::status, [&](const Status& s) { statuses.push_back(s); });
    EXPECT_TRUE(connection.connectTo(url));
    EXPECT_TRUE(waitFor([&] { return !statuses.empty(); }));
    // The handler refers to the local vector, so it has to go before the return: the connection
    // lives on in the caller and a later status would write to a dead object.
    QObject::disconnect(&connection, &Connection::status, nullptr, nullptr);
    return statuses;
}

} // namespace

// Both clients use the same URL, front and server, so the set of CA certificates is the only
// difference between success and refusal.
TEST(RtmpSecure, ConnectsOverTlsToATrustedServerAndRefusesAnUntrustedOne)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    kivora::testing::TestRuntime rt;
    const auto credentials = makeCredentials(rt.dir.path());
    ASSERT_TRUE(credentials && !credentials->certificate.isNull() && !credentials->key.isNull());
    Server server(*rt.runtime, nullptr);
    ASSERT_TRUE(server.listen());
    TlsFront front(credentials->certificate, credentials->key, server.port());
    const QString url = QStringLiteral("rtmps://127.0.0.1:%1/visit").arg(front.port());

    Connection trusting(*rt.runtime);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own issuer, so listing it as the only CA is enough for the
    // chain to verify.
    config.setCaCertificates({credentials->certificate});
    trusting.setSslConfiguration(config);
    const auto ok = connectOnce(trusting, url);
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].code, codes::CONNECT_SUCCESS);
    EXPECT_EQ(trusting.serverChunkSize(), OUTGOING_CHUNK_SIZE);

    // Keeps its default TLS settings, which cannot know a certificate made moments ago, so the
    // connection must end in a failure status.
    Connection verifying(*rt.runtime);
    const auto refused = connectOnce(verifying, url);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, codes::CONNECT_FAILED);
}
