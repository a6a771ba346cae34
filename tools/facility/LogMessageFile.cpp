// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "LogMessageFile.h"

namespace kivora::facility {

Expected<bool, QString> LogMessageFile::open(const QString& path)
{
    _file.setFileName(path);
    // Append keeps the lines of earlier runs.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return unexpected(QStringLiteral("cannot write %1: %2").arg(path, _file.errorString()));
    return true;
}

void LogMessageFile::append(const QString& line)
{
    // Lines that come before a successful open are dropped silently.
    if (!_file.isOpen())
        return;
    _file.write(line.toUtf8() + '\n');
    // Hands QFile's buffer to the system now, so readers see the line at once.
    _file.flush();
}

} // namespace kivora::facility
