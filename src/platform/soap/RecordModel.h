// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace kivora::soap {

// The kinds of field a reply fills.
enum class FieldType { Text, Int, Flag, DateTime, Record, Collection };

struct FieldShape {
    FieldType type = FieldType::Text;
    // The record of a Record field, or of each element of a Collection field.
    QString recordName;
    // The field's name, as the catalog holds it.
    QString name;
};

// What the decoder knows of the records an operation returns: the fields of
// each record by name. The system's records describe themselves through it.
class RecordCatalog {
public:
    virtual ~RecordCatalog() = default;
    virtual bool hasRecord(const QString& recordName) const = 0;
    virtual std::optional<FieldShape> field(const QString& recordName, QStringView fieldName) const = 0;
};

struct DecodedRecord;

// One field's value as read from a reply, typed by its FieldShape.
struct DecodedValue {
    FieldType type = FieldType::Text;
    QString text;
    qint32 number = 0;
    bool flag = false;
    QDateTime dateTime;
    // One record for a Record field; the elements, in reply order, for a Collection.
    std::vector<DecodedRecord> records;
};

struct DecodedField {
    QString name;
    DecodedValue value;
};

// A record as read from a reply: only the fields the reply carried with a
// value that fits, in the order they first appeared.
struct DecodedRecord {
    QString recordName;
    std::vector<DecodedField> fields;

    const DecodedField* find(const QString& name) const
    {
        for (const DecodedField& f : fields) {
            if (f.name == name)
                return &f;
        }
        return nullptr;
    }
};

} // namespace kivora::soap
