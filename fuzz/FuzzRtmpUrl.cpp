// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any text as the media server's address (the settings reply's serverMrl):
// an address that is accepted names a host, a port other than 0 and an
// application with at most an instance, and its tcUrl is of the same scheme;
// nothing crashes.

#include "platform/rtmp/RtmpUrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto url = kivora::rtmp::RtmpUrl::parse(text);
    if (!url) {
        if (url.error().isEmpty())
            std::abort();
        return 0;
    }
    if (url->host.isEmpty() || url->port == 0 || url->app.isEmpty() || url->app.count(QLatin1Char('/')) > 1 ||
        url->app.startsWith(QLatin1Char('/')) || url->app.endsWith(QLatin1Char('/')))
        std::abort();
    const QString scheme = url->secure ? QStringLiteral("rtmps://") : QStringLiteral("rtmp://");
    if (!url->tcUrl.startsWith(scheme) || !url->tcUrl.endsWith(QLatin1Char('/') + url->app))
        std::abort();
    return 0;
}
