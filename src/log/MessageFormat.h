// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogValue.h"

#include <QList>
#include <QString>

namespace kivora::log {

// The most bytes (UTF-8) of one value placed in a line.
constexpr qsizetype MAX_VALUE_BYTES = 4096;

// The text's length in UTF-8 bytes.
qsizetype utf8Size(QStringView text);

// The text as placed in a line: as it stands up to MAX_VALUE_BYTES; beyond,
// its first whole characters within them followed by
// "… (N bytes, M left out)".
QString capValue(const QString& text);

// Replaces each "{N}" in message by the text of values[N], capped by
// capValue; a placeholder without a value stays as written.
QString formatMessage(const QString& message, const QList<LogValue>& values);

} // namespace kivora::log
