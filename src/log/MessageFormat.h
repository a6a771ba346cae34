// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogValue.h"

#include <QList>
#include <QString>

namespace kivora::log {

// Replaces each "{N}" in message by the text of values[N]; a placeholder
// without a value stays as written.
QString formatMessage(const QString& message, const QList<LogValue>& values);

} // namespace kivora::log
