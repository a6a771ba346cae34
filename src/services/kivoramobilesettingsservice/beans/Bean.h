// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "services/kivoramobilesettingsservice/beans/BeanCollection.h"
#include "services/kivoramobilesettingsservice/beans/BeanMetadata.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kivora::services {

// A settings record: plain fields with change notification. Values are held
// as QVariant: a text as QString, an int as int, a flag as bool, a date-time
// as QDateTime, a record as BeanPtr, a collection as CollectionPtr; an absent
// value as an invalid QVariant.
class Bean : public QObject {
    Q_OBJECT
public:
    ~Bean() override;

    const BeanMetadata& metadata() const { return _metadata; }

    // The field's value; an invalid QVariant when absent or not a field.
    QVariant value(const QString& field) const;
    // Writes any value to a field. A collection field also takes a plain
    // QVariantList, which it wraps into a new collection. A value of another
    // type is refused: the field keeps its value and nothing is announced.
    Expected<bool, QString> setValue(const QString& field, const QVariant& value);

    // Puts this record at the front of its changed-objects list, once more on
    // each call, and returns the list.
    QList<const Bean*> getChangedObjects();
    void clearChangedObjects() { _changedObjects.clear(); }

Q_SIGNALS:
    // Raised by each write that changes a field.
    void propertyChange(const kivora::services::Bean* source, const QString& field, const QVariant& oldValue,
                        const QVariant& newValue);

protected:
    explicit Bean(const BeanMetadata& metadata);

    std::optional<QString> textAt(qsizetype index) const;
    qint32 intAt(qsizetype index) const { return _values[index].toInt(); }
    bool flagAt(qsizetype index) const { return _values[index].toBool(); }
    std::optional<QDateTime> dateTimeAt(qsizetype index) const;
    BeanPtr recordAt(qsizetype index) const;
    CollectionPtr collectionAt(qsizetype index) const;

    void setTextAt(qsizetype index, const std::optional<QString>& value);
    void setIntAt(qsizetype index, qint32 value) { write(index, QVariant(int(value))); }
    void setFlagAt(qsizetype index, bool value) { write(index, QVariant(value)); }
    void setDateTimeAt(qsizetype index, const std::optional<QDateTime>& value);
    void setRecordAt(qsizetype index, const BeanPtr& value);
    void setCollectionAt(qsizetype index, const CollectionPtr& value);

private:
    bool same(const BeanField& field, const QVariant& a, const QVariant& b) const;
    void write(qsizetype index, const QVariant& value);

    const BeanMetadata& _metadata;
    QVariantList _values;
    QList<const Bean*> _changedObjects;
};

} // namespace kivora::services
