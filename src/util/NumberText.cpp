// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kivora::util {

// Turns numbers into short text and cuts doubles down to 32-bit integers. The double form of
// numberText is the core: it handles special values and the sign, takes the shortest digits from
// std::to_chars and lays them out as plain or exponent text, and shorten cuts that text. The two
// integer conversions differ on values out of range: toInt32 wraps them and clampToInt32 stops at
// the nearest end.
QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Catches negative zero too, which the sign test below lets through and whose minus sign would
    // end up among the digits.
    if (value == 0)
        return QStringLiteral("0");
    if (value < 0)
        return QLatin1Char('-') + numberText(-value);

    // Shortest round-trip digits, as d.ddde±x.
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string scientific(buffer.data(), result.ptr);
    const auto ePos = scientific.find('e');
    std::string digits;
    for (std::size_t i = 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    }
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    // For 12.345678 the digits are "12345678", the exponent is 1, k is 8 and n is 2, so the point
    // goes after the second digit.
    const int n = exponent + 1; // value = 0.digits × 10^n

    std::string text;
    if (k <= n && n <= 21) {
        text = digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // Here n is less than k, so at least one digit follows the point.
        text = digits.substr(0, static_cast<std::size_t>(n)) + '.' + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // For 0.000001 n is -5, which gives five zeros and then "1"; 1e-7 has n = -6 and takes the
        // exponent form.
        text = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        const int e = n - 1;
        text = digits.substr(0, 1);
        if (k > 1)
            text += '.' + digits.substr(1);
        text += 'e';
        text += e < 0 ? '-' : '+';
        text += std::to_string(std::abs(e));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString numberText(qint64 value) { return QString::number(value); }

QString shorten(double value) { return numberText(value).left(5); }

qint32 toInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double truncated = std::trunc(value);
    // Brings the value within one turn of 2^32 first, since casting a double outside the target's
    // range is undefined. For example, -1 becomes 4294967295 and ends as -1 again, and 2147483648
    // ends as -2147483648.
    const double modulo = std::fmod(truncated, 4294967296.0);
    const double positive = modulo < 0 ? modulo + 4294967296.0 : modulo;
    const auto bits = static_cast<quint32>(positive);
    return static_cast<qint32>(bits);
}

qint32 clampToInt32(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(std::trunc(value));
}

} // namespace kivora::util
