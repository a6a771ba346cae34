// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kivora::check {

// The arguments of `kivora-check visit '<launch URI>' [--seconds N]
// [--synthetic-devices LIST] [--json]`.
struct VisitOptions {
    static constexpr int MAX_SECONDS = 24 * 3600;

    QString launchUri;
    // A visit of this many seconds with a statistics line every
    // VisitStatistics::INTERVAL_MS, in place of the check's publish.
    std::optional<int> seconds;
    // The arguments DeviceSettings reads ("--synthetic-devices LIST"); empty: real devices,
    // unless the environment asks for synthetic ones.
    QStringList deviceArguments;
    bool json = false;

    static Expected<VisitOptions, QString> parse(const QStringList& args);
};

inline constexpr const char* VISIT_USAGE =
    "usage: kivora-check visit '<launch URI>' [--seconds N] [--synthetic-devices LIST] [--json]\n";

} // namespace kivora::check
