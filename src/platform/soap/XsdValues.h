// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace kivora::soap {

// Readers of the schema's simple types; nullopt when the text is not of the type.
// Surrounding whitespace is allowed, as the schema collapses it.
std::optional<qint32> parseXsdInt(QStringView text);
// "true", "false", "1" or "0".
std::optional<bool> parseXsdBoolean(QStringView text);
// "2026-03-14T09:05:03", with optional fraction and zone ("Z", "+01:00");
// without a zone the time is read as UTC.
std::optional<QDateTime> parseXsdDateTime(QStringView text);

// The text form of a value written into a request.
QString xsdText(const QDateTime& value);

} // namespace kivora::soap
