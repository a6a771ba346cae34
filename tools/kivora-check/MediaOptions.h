// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/runtime/CommandLine.h"

#include <QString>

#include <memory>
#include <optional>

namespace kivora::check {

// The arguments of `kivora-check publish` and `kivora-check play`:
// RTMP_URL NAME and the options of commandLine(); play takes --seconds,
// --stats-interval and --json only.
struct MediaOptions {
    enum class Command { Publish, Play };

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

    static std::unique_ptr<runtime::CommandLine> commandLine(Command command);
    // The options from a command line that parsed, or the usage error.
    static Expected<MediaOptions, QString> read(const runtime::CommandLine& commandLine, Command command);
};

} // namespace kivora::check
