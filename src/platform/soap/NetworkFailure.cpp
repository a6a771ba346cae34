// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/NetworkFailure.h"

namespace kivora::soap {

namespace {

QString hostAndPort(const QUrl& url)
{
    // QUrl::host() gives an IPv6 address without brackets, and its colons would run into the port:
    // "::1" with port 8080 is shown as "[::1]:8080".
    const QString host =
        url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
    return host + QLatin1Char(':') + QString::number(portOf(url));
}

} // namespace

// toDisplayString drops the password by itself; RemoveUserInfo drops the user name too.
QString shownAddress(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

int portOf(const QUrl& url) { return url.port(url.scheme() == u"https" ? 443 : 80); }

Fault networkFailure(QNetworkReply::NetworkError error, const QUrl& url, const QString& errorString,
                     const QStringList& tlsErrors)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return {Fault::Kind::Network, QStringLiteral("connection refused by %1").arg(hostAndPort(url)), {}, {}};
    case QNetworkReply::HostNotFoundError:
        return {Fault::Kind::NameLookup, QStringLiteral("host name %1 not resolved").arg(url.host()), {}, {}};
    // Also reached when a status had arrived but the body was cut off.
    case QNetworkReply::RemoteHostClosedError:
        return {Fault::Kind::Network,
                QStringLiteral("connection closed by %1 before the reply to %2 was complete")
                    .arg(hostAndPort(url), shownAddress(url)),
                {},
                {}};
    case QNetworkReply::TimeoutError:
        return {Fault::Kind::Network, QStringLiteral("connection to %1 timed out").arg(hostAndPort(url)), {}, {}};
    case QNetworkReply::SslHandshakeFailedError: {
        // The collected certificate errors are more specific; a handshake that fails without any
        // leaves the list empty, and Qt's own text is used.
        const QString why = tlsErrors.isEmpty() ? errorString : tlsErrors.join(QStringLiteral("; "));
        return {Fault::Kind::Tls, QStringLiteral("TLS error with %1: %2").arg(hostAndPort(url), why), {}, {}};
    }
    case QNetworkReply::ProtocolUnknownError:
        return {Fault::Kind::Network, QStringLiteral("unsupported protocol in %1").arg(shownAddress(url)), {}, {}};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return {Fault::Kind::Network,
                QStringLiteral("network unavailable while reaching %1").arg(shownAddress(url)),
                {},
                {}};
    default:
        break;
    }
    // Both values go into one arg() call, so a percent sign followed by a digit in Qt's text is
    // not taken for a placeholder.
    return {Fault::Kind::Network, QStringLiteral("%1 (reaching %2)").arg(errorString, shownAddress(url)), {}, {}};
}

} // namespace kivora::soap
