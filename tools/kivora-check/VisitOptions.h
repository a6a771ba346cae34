// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/DeviceSettings.h"
#include "platform/runtime/CommandLine.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kivora::check {

// The arguments of `kivora-check visit LAUNCH_URI [--seconds N]
// [--synthetic-devices LIST] [--json]`, and Qt's options, which it passes on.
struct VisitOptions {
    QString launchUri;
    // A visit of this many seconds with a statistics line every
    // VisitStatistics::INTERVAL_MS, in place of the check's publish.
    std::optional<int> seconds;
    // From --synthetic-devices, or the environment; neither: real devices.
    media::DeviceSettings devices;
    bool json = false;
    QStringList qtArguments;

    static std::unique_ptr<runtime::CommandLine> commandLine();
    // The options from a command line that parsed, or the usage error.
    static Expected<VisitOptions, QString> read(const runtime::CommandLine& commandLine,
                                                const QProcessEnvironment& environment);
};

} // namespace kivora::check
