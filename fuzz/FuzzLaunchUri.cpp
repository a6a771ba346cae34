// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any text as a launch URI: parsing gives a value or an error, masking never
// lets a password value through, and nothing crashes.

#include "util/LaunchParameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString uri = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = kivora::util::LaunchParameters::parse(uri);
    const QString masked = kivora::util::maskPassword(uri);
    if (parsed) {
        (void)parsed->toString();
        if (!parsed->authServiceUrl().isEmpty() && !parsed->authServiceUrl().endsWith(QLatin1Char('/')))
            std::abort();
    }
    // The masked text keeps no "visitorPassword=" followed by anything but the mask.
    const QString literal = QStringLiteral("visitorPassword=");
    for (qsizetype at = masked.indexOf(literal); at >= 0; at = masked.indexOf(literal, at + 1)) {
        const QStringView rest = QStringView(masked).mid(at + literal.size());
        if (!rest.isEmpty() && !rest.startsWith(kivora::util::LaunchParameters::PASSWORD_MASK) &&
            !rest.startsWith(QLatin1Char('&')))
            std::abort();
    }
    return 0;
}
