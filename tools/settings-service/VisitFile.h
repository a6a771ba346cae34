// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kivora::tools {

// The visit a local settings service answers with, read from a JSON file
// (format in the README, example in examples/visit.json).
class VisitFile {
public:
    // Visit files are a few kilobytes.
    static constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;

    static Expected<VisitFile, QString> load(const QString& path);
    static Expected<VisitFile, QString> parse(const QByteArray& json);

    QString login() const { return _root.value(QStringLiteral("login")).toString(); }
    QString password() const { return _root.value(QStringLiteral("password")).toString(); }
    const QJsonObject& root() const { return _root; }

private:
    explicit VisitFile(QJsonObject root) : _root(std::move(root)) {}
    QJsonObject _root;
};

} // namespace kivora::tools
