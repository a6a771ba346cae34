// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kivora::tools {

// Turns a JSON file into a VisitFile, or into a message saying why it could not. load() deals with
// the file and leaves the content to parse(), putting the path before its error. Only the outer
// shape is checked here; a login or password that is missing or not a string reads as empty later.
Expected<VisitFile, QString> VisitFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > MAX_FILE_BYTES)
        return unexpected(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MAX_FILE_BYTES));
    // Reading one byte past the limit lets parse() refuse a file that grew after the size check,
    // or one whose size() reports 0, such as a pipe.
    auto parsed = parse(file.read(MAX_FILE_BYTES + 1));
    if (!parsed)
        return unexpected(path + QStringLiteral(": ") + parsed.error());
    return parsed;
}

Expected<VisitFile, QString> VisitFile::parse(const QByteArray& json)
{
    if (json.size() > MAX_FILE_BYTES)
        return unexpected(QStringLiteral("visit larger than %1 bytes").arg(MAX_FILE_BYTES));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return unexpected(QStringLiteral("not JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!document.isObject())
        return unexpected(QStringLiteral("the visit must be a JSON object"));
    const QJsonObject root = document.object();
    // A missing key or null passes; a string, number or array is refused.
    for (const char* key : {"currentVisit", "audioVideoSettings", "version", "contactUs"}) {
        const QJsonValue value = root.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull() && !value.isObject())
            return unexpected(QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
    }
    // Unlike the objects above, an explicit null is refused here: it is neither undefined nor an
    // array.
    const QJsonValue future = root.value(QStringLiteral("futureVisits"));
    if (!future.isUndefined() && !future.isArray())
        return unexpected(QStringLiteral("\"futureVisits\" must be an array"));
    return VisitFile(root);
}

} // namespace kivora::tools
