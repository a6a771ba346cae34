// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kivora::check {

// The arguments of `kivora-check publish` and `kivora-check play`:
// '<rtmp URL>' NAME [--seconds N] [--camera NAME|synthetic]
// [--microphone NAME|synthetic] [--width W] [--height H] [--fps F]
// [--bandwidth BYTES_PER_S] [--quality 0-100] [--stats-interval MS] [--json].
struct MediaOptions {
    static constexpr int MAX_SECONDS = 24 * 3600;

    QString url;
    QString name;
    int seconds = 10;
    QString camera; // empty: the default camera
    QString microphone; // empty: the default microphone
    int width = 640;
    int height = 480;
    double fps = 30;
    std::optional<int> bandwidth;
    std::optional<int> quality;
    std::optional<int> statsIntervalMs; // a statistics line every so often
    bool json = false;

    static Expected<MediaOptions, QString> parse(const QStringList& args);
};

inline constexpr const char* SYNTHETIC_DEVICE = "synthetic";

} // namespace kivora::check
