// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/BeanMetadata.h"

namespace kivora::services {

BeanMetadata::BeanMetadata(QString recordName, QList<BeanField> fields)
    : _name(std::move(recordName)), _fields(std::move(fields))
{}

QStringList BeanMetadata::fieldNames() const
{
    QStringList names;
    for (const BeanField& f : _fields)
        names.append(f.name);
    return names;
}

// Matches the exact name, case included, and gives the first on duplicates. Position 0 is a hit,
// so callers test the optional itself and not its number.
std::optional<qsizetype> BeanMetadata::indexOf(QStringView field) const
{
    for (qsizetype i = 0; i < _fields.size(); ++i) {
        if (_fields[i].name == field)
            return i;
    }
    return std::nullopt;
}

QString BeanMetadata::unknownField(const QString& field) const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the field's name
    // stays as it is.
    return QStringLiteral("no field named %1 in record %2").arg(field, _name);
}

Expected<FieldType, QString> BeanMetadata::fieldType(const QString& field) const
{
    const auto index = indexOf(field);
    if (!index)
        return unexpected(unknownField(field));
    return _fields[*index].type;
}

Expected<QString, QString> BeanMetadata::recordType(const QString& field) const
{
    const auto index = indexOf(field);
    if (!index)
        return unexpected(unknownField(field));
    const BeanField& f = _fields[*index];
    // An empty text means a known field of another type; an unknown name is an error instead.
    return f.type == FieldType::Record ? f.recordName : QString();
}

Expected<QString, QString> BeanMetadata::collectionElement(const QString& field) const
{
    const auto index = indexOf(field);
    if (!index)
        return unexpected(unknownField(field));
    const BeanField& f = _fields[*index];
    return f.type == FieldType::Collection ? f.recordName : QString();
}

} // namespace kivora::services
