// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any text as a launch URI: parsing gives a value or an error, masking never
// lets a password value through, masking in place stays in the text's own
// bytes, and nothing crashes.

#include "util/LaunchParameters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    // In place, in a buffer of exactly the input's size (AddressSanitizer
    // catches a write past it): where the mask fits, the bytes are those
    // maskPassword gives for the bytes read one by one, then NUL bytes.
    std::vector<char> bytes(data, data + size);
    const QString latin1 = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (kivora::util::maskPasswordInPlace(bytes.data(), bytes.size())) {
        const QByteArray expected = kivora::util::maskPassword(latin1).toLatin1();
        if (std::size_t(expected.size()) <= size &&
            (QByteArray(bytes.data(), expected.size()) != expected ||
             std::any_of(bytes.begin() + expected.size(), bytes.end(), [](char c) { return c != '\0'; })))
            std::abort();
    }
    return 0;
}
