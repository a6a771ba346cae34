// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QString>

namespace kivora::rtmp {

// "rtmp://host[:port]/app[/instance]" or "rtmps://...": where to connect and
// what the connect command names.
struct RtmpUrl {
    bool secure = false;
    QString host;
    quint16 port = 1935;
    // The application, with its instance when one is given ("live/room1").
    QString app;
    // The URL as sent in the connect command.
    QString tcUrl;

    static Expected<RtmpUrl, QString> parse(const QString& url);
};

} // namespace kivora::rtmp
