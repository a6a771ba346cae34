// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QFile>
#include <QString>

namespace kivora::facility {

// Appends each "logMessage" line a visitor sends to a file, as it came,
// followed by a line break; each line reaches the file before append returns.
class LogMessageFile {
public:
    Expected<bool, QString> open(const QString& path);
    void append(const QString& line);
    QString path() const { return _file.fileName(); }
    bool isOpen() const { return _file.isOpen(); }

private:
    QFile _file;
};

} // namespace kivora::facility
