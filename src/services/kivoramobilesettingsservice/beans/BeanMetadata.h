// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/RecordModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kivora::services {

using FieldType = soap::FieldType;

struct BeanField {
    QString name;
    FieldType type;
    // The record of a Record field, or the element record of a Collection field.
    QString recordName;
};

// The companion that describes one record class: its name, its fields in
// declared order and their types. Asking about a name that is not a field is
// an error naming both the name and the record.
class BeanMetadata {
public:
    BeanMetadata(QString recordName, QList<BeanField> fields);

    const QString& name() const { return _name; }
    const QList<BeanField>& fields() const { return _fields; }
    QStringList fieldNames() const;
    std::optional<qsizetype> indexOf(QStringView field) const;

    Expected<FieldType, QString> fieldType(const QString& field) const;
    // The record a Record field holds; empty for other fields.
    Expected<QString, QString> recordType(const QString& field) const;
    // The element record of a Collection field; empty for other fields.
    Expected<QString, QString> collectionElement(const QString& field) const;

    // "no field named x in record KivoraMobileSettings"
    QString unknownField(const QString& field) const;

private:
    QString _name;
    QList<BeanField> _fields;
};

} // namespace kivora::services
