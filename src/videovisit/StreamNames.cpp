// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/StreamNames.h"

namespace kivora::videovisit {

namespace {

const QString MP4_PREFIX = QStringLiteral("mp4:");
const QString F4V_SUFFIX = QStringLiteral(".f4v");
const QString IOS_SUFFIX = QStringLiteral("_ios");

bool isDecimalOrEmpty(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

Expected<QString, QString> getMP4Name(const QString& name, StreamDirection direction, bool isIOS)
{
    const QString lower = name.toLower();
    if (!isIOS || direction == StreamDirection::Publish) {
        QString mapped = name;
        // Prefix and suffix are tested separately, so a half-mapped name gets just the missing
        // part: "MP4:a" becomes "MP4:a.f4v".
        if (!lower.startsWith(MP4_PREFIX))
            mapped.prepend(MP4_PREFIX);
        if (!lower.endsWith(F4V_SUFFIX))
            mapped.append(F4V_SUFFIX);
        return mapped;
    }
    if (lower.endsWith(IOS_SUFFIX))
        return name;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    // Without a "_" lastIndexOf gives -1, so the whole base is the piece: "42.f4v" becomes
    // "42_ios", "visit_7" becomes "visit_7_ios", and "visit_a" is refused.
    const QString lastPiece = base.mid(base.lastIndexOf(QLatin1Char('_')) + 1);
    if (isDecimalOrEmpty(lastPiece))
        return base + IOS_SUFFIX;
    return unexpected(QStringLiteral("the stream name \"%1\" has no iOS form").arg(name));
}

} // namespace kivora::videovisit
