// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/RtmpUrl.h"

#include <QUrl>

namespace kivora::rtmp {

// Splits an RTMP address into the parts needed to connect and rebuilds the URL for the connect
// command. The scheme sets security and default port, an explicit port overrides the latter, and
// the trimmed path becomes app. The first rule broken ends parsing with a text as the error.
Expected<RtmpUrl, QString> RtmpUrl::parse(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return unexpected(QStringLiteral("not a URL"));
    RtmpUrl r;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("rtmp")) {
        r.secure = false;
        r.port = 1935;
    } else if (scheme == QLatin1String("rtmps")) {
        r.secure = true;
        r.port = 443;
    } else {
        return unexpected(QStringLiteral("scheme must be rtmp or rtmps"));
    }
    r.host = url.host();
    if (r.host.isEmpty())
        return unexpected(QStringLiteral("no host"));
    // QUrl gives -1 when no port is named, which keeps the scheme's default.
    if (url.port() == 0)
        return unexpected(QStringLiteral("port 0"));
    if (url.port() > 0)
        r.port = static_cast<quint16>(url.port());
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return unexpected(QStringLiteral("no application"));
    // "live/room1" passes with one slash, "live/a/b" does not.
    if (path.count(QLatin1Char('/')) > 1)
        return unexpected(QStringLiteral("more than an application and an instance"));
    if (!url.userInfo().isEmpty())
        return unexpected(QStringLiteral("user information is not accepted"));
    r.app = path;
    r.tcUrl = scheme + QStringLiteral("://") +
              (r.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + r.host + QLatin1Char(']') : r.host) +
              (url.port() > 0 ? QLatin1Char(':') + QString::number(r.port) : QString()) + QLatin1Char('/') + path;
    return r;
}

} // namespace kivora::rtmp
