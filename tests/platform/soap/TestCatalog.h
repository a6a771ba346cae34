// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/RecordModel.h"

#include <QHash>

namespace kivora::test {

// A small record family for the SOAP layer's own tests:
// Settings { visit: Visit, items: collection of Item, status: text }
// Visit { id: int, ok: flag, at: date-time, name: text }
// Item { n: int }
class TestCatalog final : public soap::RecordCatalog {
public:
    TestCatalog()
    {
        using soap::FieldType;
        _records[QStringLiteral("Settings")] = {
            {QStringLiteral("visit"), {FieldType::Record, QStringLiteral("Visit"), {}}},
            {QStringLiteral("items"), {FieldType::Collection, QStringLiteral("Item"), {}}},
            {QStringLiteral("status"), {FieldType::Text, {}, {}}}};
        _records[QStringLiteral("Visit")] = {{QStringLiteral("id"), {FieldType::Int, {}, {}}},
                                             {QStringLiteral("ok"), {FieldType::Flag, {}, {}}},
                                             {QStringLiteral("at"), {FieldType::DateTime, {}, {}}},
                                             {QStringLiteral("name"), {FieldType::Text, {}, {}}}};
        _records[QStringLiteral("Item")] = {{QStringLiteral("n"), {FieldType::Int, {}, {}}}};
    }
    bool hasRecord(const QString& name) const override { return _records.contains(name); }
    std::optional<soap::FieldShape> field(const QString& record, QStringView field) const override
    {
        const auto r = _records.constFind(record);
        if (r == _records.cend())
            return std::nullopt;
        const auto f = r->constFind(field.toString());
        if (f == r->cend())
            return std::nullopt;
        soap::FieldShape shape = f.value();
        shape.name = f.key();
        return shape;
    }

private:
    QHash<QString, QHash<QString, soap::FieldShape>> _records;
};

} // namespace kivora::test
