// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>

namespace kivora::util {

// The launch URI taken apart: every pair of its query under its decoded name,
// and the settings service's base address under "authServiceUrl".
class LaunchParameters {
public:
    static inline const QString AUTH_SERVICE_URL = QStringLiteral("authServiceUrl");
    static inline const QString PROTOCOL = QStringLiteral("protocol");
    static inline const QString VISITOR_LOGIN = QStringLiteral("visitorLogin");
    static inline const QString VISITOR_PASSWORD = QStringLiteral("visitorPassword");
    // Stands in for the password wherever it would be shown.
    static inline const QString PASSWORD_MASK = QStringLiteral("********");
    // Longest launch URI accepted; a cross-launch URI is a few hundred characters.
    static constexpr qsizetype MAX_URI_LENGTH = 64 * 1024;

    // Fails when the query is not a list of name=value pairs, or the URI is too long.
    static Expected<LaunchParameters, QString> parse(const QString& uri);

    // The settings service's base address; ends with "/". It is cut at the
    // last "/" of the URI, or before the first password's span when that "/"
    // lies in or after it, so it never holds a piece of the password.
    QString authServiceUrl() const { return _parameters.value(AUTH_SERVICE_URL); }
    std::optional<QString> visitorLogin() const { return get(VISITOR_LOGIN); }
    std::optional<QString> visitorPassword() const { return get(VISITOR_PASSWORD); }
    std::optional<QString> get(const QString& name) const;
    const QHash<QString, QString>& parameters() const { return _parameters; }
    // The query's parameters that may be shown: neither the password nor any
    // parameter whose pair lies in the span maskPassword masks, since an
    // unencoded password can hold "&name=value".
    QHash<QString, QString> shownParameters() const;

    // "LaunchParameters [authServiceUrl=..., visitorLogin=..., visitorPassword=********]".
    // A login whose pair lies inside the masked span is masked too.
    QString toString() const;

private:
    LaunchParameters() = default;
    QHash<QString, QString> _parameters;
    // Names whose value came from a pair inside a masked span.
    QSet<QString> _masked;
};

// The text with every password value masked: from "visitorPassword=", or
// the "=" of any pair whose percent-decoded name is "visitorPassword", up to
// the next "&" that begins "protocol=" or "visitorLogin=", or the end. The
// one place where a launch URI is made fit to be shown or logged.
QString maskPassword(const QString& text);

// Masks, in place, what maskPassword masks in text's size bytes (a launch
// URI in UTF-8, such as one of the process's own arguments, whose room
// cannot grow): with the mask, the rest moved up and the bytes left at the
// end set to NUL; where the mask would not fit (a password shorter than
// the mask), each byte of each masked span becomes "*". The bytes outside
// the spans keep their values. Returns whether anything was masked.
bool maskPasswordInPlace(char* text, std::size_t size);

} // namespace kivora::util
