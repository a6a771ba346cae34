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
// A 32-bit integer field's reading; clamped when the text's number lay beyond
// the range and was held at its nearer end.
struct XsdInt {
    qint32 value = 0;
    bool clamped = false;
};
// An integer, or a whole number written as a decimal or with an exponent
// ("12.0", "1e3"); a number beyond the 32-bit range, the infinities ("INF",
// "-INF") included, is clamped into it. nullopt for NaN, a number with a
// fraction within the range, or a text that is no number.
std::optional<XsdInt> parseXsdInt(QStringView text);
// "true", "false", "1" or "0".
std::optional<bool> parseXsdBoolean(QStringView text);
// "2026-03-14T09:05:03", with optional fraction and zone ("Z", "+01:00");
// without a zone the time is read as UTC.
std::optional<QDateTime> parseXsdDateTime(QStringView text);

// The text form of a value written into a request.
QString xsdText(const QDateTime& value);

} // namespace kivora::soap
