// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/Bean.h"

#include <limits>

namespace kivora::services {

namespace {

// Integers and flags start with a value and are never absent; the other types start as an invalid
// QVariant, which stands for absent.
QVariant initialValue(FieldType type)
{
    switch (type) {
    case FieldType::Int:
        return QVariant(0);
    case FieldType::Flag:
        return QVariant(false);
    default:
        return QVariant();
    }
}

// Checks the held type, as QVariant would also convert the text "12" or the double 1.5 to a
// number; both are refused here.
bool isIntegral(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

// Only a reference is kept, so the metadata must outlive the record; a static object in describe()
// meets this.
Bean::Bean(const BeanMetadata& metadata) : _metadata(metadata)
{
    for (const BeanField& field : metadata.fields())
        _values.append(initialValue(field.type));
}

Bean::~Bean() = default;

QVariant Bean::value(const QString& field) const
{
    const auto index = _metadata.indexOf(field);
    return index ? _values[*index] : QVariant();
}

Expected<bool, QString> Bean::setValue(const QString& field, const QVariant& value)
{
    const auto index = _metadata.indexOf(field);
    if (!index)
        return unexpected(_metadata.unknownField(field));
    const BeanField& f = _metadata.fields()[*index];
    const auto refuse = [&](const QString& what) {
        return unexpected(QStringLiteral("value of %1 must be %2").arg(field, what));
    };
    switch (f.type) {
    case FieldType::Text:
        if (value.isValid() && value.typeId() != QMetaType::QString)
            return refuse(QStringLiteral("a text"));
        write(*index, value);
        break;
    case FieldType::Int: {
        const qint64 number = value.toLongLong();
        if (!isIntegral(value) || number < std::numeric_limits<qint32>::min() ||
            number > std::numeric_limits<qint32>::max())
            return refuse(QStringLiteral("a 32-bit integer"));
        write(*index, QVariant(int(number)));
        break;
    }
    case FieldType::Flag:
        if (value.typeId() != QMetaType::Bool)
            return refuse(QStringLiteral("a flag"));
        write(*index, value);
        break;
    case FieldType::DateTime:
        if (value.isValid() && value.typeId() != QMetaType::QDateTime)
            return refuse(QStringLiteral("a date-time"));
        write(*index, value.isValid() && value.toDateTime().isValid() ? value : QVariant());
        break;
    case FieldType::Record: {
        if (!value.isValid()) {
            write(*index, QVariant());
            break;
        }
        const BeanPtr record = value.metaType() == QMetaType::fromType<BeanPtr>() ? value.value<BeanPtr>() : nullptr;
        if (!record || record->metadata().name() != f.recordName)
            return refuse(QStringLiteral("a %1").arg(f.recordName));
        write(*index, value);
        break;
    }
    case FieldType::Collection:
        if (!value.isValid())
            write(*index, QVariant());
        else if (value.metaType() == QMetaType::fromType<CollectionPtr>())
            write(*index, value.value<CollectionPtr>() ? value : QVariant());
        else if (value.typeId() == QMetaType::QVariantList)
            write(*index, QVariant::fromValue(std::make_shared<BeanCollection>(value.toList())));
        else
            return refuse(QStringLiteral("a collection"));
        break;
    }
    return true;
}

QList<const Bean*> Bean::getChangedObjects()
{
    _changedObjects.prepend(this);
    return _changedObjects;
}

std::optional<QString> Bean::textAt(qsizetype index) const
{
    const QVariant& v = _values[index];
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<QDateTime> Bean::dateTimeAt(qsizetype index) const
{
    const QVariant& v = _values[index];
    return v.isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
}

BeanPtr Bean::recordAt(qsizetype index) const { return _values[index].value<BeanPtr>(); }

CollectionPtr Bean::collectionAt(qsizetype index) const { return _values[index].value<CollectionPtr>(); }

void Bean::setTextAt(qsizetype index, const std::optional<QString>& value)
{
    write(index, value ? QVariant(*value) : QVariant());
}

void Bean::setDateTimeAt(qsizetype index, const std::optional<QDateTime>& value)
{
    write(index, value && value->isValid() ? QVariant(*value) : QVariant());
}

void Bean::setRecordAt(qsizetype index, const BeanPtr& value)
{
    write(index, value ? QVariant::fromValue(value) : QVariant());
}

void Bean::setCollectionAt(qsizetype index, const CollectionPtr& value)
{
    write(index, value ? QVariant::fromValue(value) : QVariant());
}

bool Bean::same(const BeanField& field, const QVariant& a, const QVariant& b) const
{
    // Validity comes first, because an absent text and an empty one would both read as "" below.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    switch (field.type) {
    case FieldType::Text:
        return a.toString() == b.toString();
    case FieldType::Int:
        return a.toInt() == b.toInt();
    case FieldType::Flag:
        return a.toBool() == b.toBool();
    case FieldType::DateTime:
        return a.toDateTime() == b.toDateTime();
    case FieldType::Record:
        // Identity, not content: two records with equal fields differ, and a change inside a held
        // record is not announced by its holder.
        return a.value<BeanPtr>() == b.value<BeanPtr>();
    case FieldType::Collection:
        return a.value<CollectionPtr>() == b.value<CollectionPtr>();
    }
    return false;
}

void Bean::write(qsizetype index, const QVariant& value)
{
    const BeanField& field = _metadata.fields()[index];
    if (same(field, _values[index], value))
        return;
    // Stored before the signal, so a slot that reads the field back sees the new value.
    const QVariant old = std::exchange(_values[index], value);
    Q_EMIT propertyChange(this, field.name, old, value);
}

} // namespace kivora::services
