// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogTarget.h"
#include "log/MessageFormat.h"

#include <QStringList>

namespace kivora::test {

// A log target that keeps every record and its formatted message.
class RecordingTarget : public log::LogTarget {
public:
    void log(const log::LogRecord& record) override
    {
        records.append(record);
        lines.append(log::formatMessage(record.message, record.values));
    }
    QList<log::LogRecord> records;
    QStringList lines;
};

} // namespace kivora::test
