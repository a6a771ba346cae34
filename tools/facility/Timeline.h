// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "OperatorCommand.h"

#include "platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kivora::facility {

// An operator's script: commands at times counted from a moment of the visit.
//   {"from": "publish", "commands": [{"at": 2, "command": "checkin"}, ...]}
// "from" is "start" (the facility listens), "connect" (the visitor's first
// connect) or "publish" (the visitor's first published stream; the default).
// "at" is seconds, fractions allowed. Entries run in time order, those of the
// same time in file order.
struct Timeline {
    enum class From { Start, Connect, Publish };

    struct Entry {
        qint64 atMs = 0;
        QString line;
        OperatorCommand command;
    };

    static constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;
    static constexpr int MAX_ENTRIES = 10'000;
    static constexpr double MAX_AT_SECONDS = 7 * 24 * 3600;

    From from = From::Publish;
    std::vector<Entry> entries;

    // The error names the entry at fault.
    static Expected<Timeline, QString> parse(const QByteArray& json);
    static Expected<Timeline, QString> load(const QString& path);
};

} // namespace kivora::facility
