// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace kivora::services {

class Bean;
using BeanPtr = std::shared_ptr<Bean>;

// The ordered collection a collection field holds. Records in it are held as
// BeanPtr; other values may sit among them and are passed over by records().
class BeanCollection {
public:
    BeanCollection() = default;
    explicit BeanCollection(QVariantList items) : _items(std::move(items)) {}

    const QVariantList& items() const { return _items; }
    qsizetype size() const { return _items.size(); }
    void append(const QVariant& item) { _items.append(item); }
    void append(const BeanPtr& record) { _items.append(QVariant::fromValue(record)); }

    // The items that are records of type R, in order.
    template <typename R>
    QList<std::shared_ptr<R>> records() const
    {
        QList<std::shared_ptr<R>> result;
        for (const QVariant& item : _items) {
            if (item.metaType() != QMetaType::fromType<BeanPtr>())
                continue;
            if (auto record = std::dynamic_pointer_cast<R>(item.value<BeanPtr>()))
                result.append(record);
        }
        return result;
    }

private:
    QVariantList _items;
};

using CollectionPtr = std::shared_ptr<BeanCollection>;

} // namespace kivora::services
