// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/BeanCatalog.h"

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/ContactUsBean.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "services/kivoramobilesettingsservice/beans/Message.h"
#include "services/kivoramobilesettingsservice/beans/VersionBean.h"
#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"

namespace kivora::services {

namespace {

struct Entry {
    const BeanMetadata& (*metadata)();
    BeanPtr (*create)();
};

template <typename R>
Entry entry()
{
    return {&R::describe, [] { return BeanPtr(std::make_shared<R>()); }};
}

const Entry* find(const QString& recordName)
{
    static const Entry entries[] = {
        entry<KivoraMobileSettings>(),
        entry<CurrentVisitationInfo>(),
        entry<VisitationInfo>(),
        entry<AudioVideoSettings>(),
        entry<Message>(),
        entry<ContactUsBean>(),
        entry<VersionBean>(),
    };
    for (const Entry& e : entries) {
        if (e.metadata().name() == recordName)
            return &e;
    }
    return nullptr;
}

QVariant valueOf(const soap::DecodedValue& value)
{
    switch (value.type) {
    case FieldType::Text:
        return value.text;
    case FieldType::Int:
        return int(value.number);
    case FieldType::Flag:
        return value.flag;
    case FieldType::DateTime:
        return value.dateTime;
    case FieldType::Record: {
        // Only the first record counts; none, or one of an unknown name, makes the field absent.
        BeanPtr record = value.records.empty() ? nullptr : BeanCatalog::build(value.records.front());
        return record ? QVariant::fromValue(record) : QVariant();
    }
    case FieldType::Collection: {
        // Elements of unknown name are left out, so three elements with one unknown give a size of
        // 2. With no elements the field holds an empty collection, not an absent one.
        auto collection = std::make_shared<BeanCollection>();
        for (const soap::DecodedRecord& element : value.records) {
            if (BeanPtr record = BeanCatalog::build(element))
                collection->append(record);
        }
        return QVariant::fromValue(collection);
    }
    }
    return {};
}

} // namespace

const BeanMetadata* BeanCatalog::metadata(const QString& recordName)
{
    const Entry* e = find(recordName);
    return e ? &e->metadata() : nullptr;
}

BeanPtr BeanCatalog::create(const QString& recordName)
{
    const Entry* e = find(recordName);
    return e ? e->create() : nullptr;
}

BeanPtr BeanCatalog::build(const soap::DecodedRecord& decoded)
{
    BeanPtr record = create(decoded.recordName);
    if (!record)
        return nullptr;
    // A value that setValue() refuses is passed over: that field keeps what it had and the rest
    // are still filled. Should a name occur twice, the later accepted value stands.
    for (const soap::DecodedField& field : decoded.fields)
        (void)record->setValue(field.name, valueOf(field.value));
    return record;
}

bool BeanCatalog::hasRecord(const QString& recordName) const { return find(recordName) != nullptr; }

std::optional<soap::FieldShape> BeanCatalog::field(const QString& recordName, QStringView fieldName) const
{
    const BeanMetadata* m = metadata(recordName);
    if (!m)
        return std::nullopt;
    const auto index = m->indexOf(fieldName);
    if (!index)
        return std::nullopt;
    const BeanField& f = m->fields()[*index];
    return soap::FieldShape{f.type, f.recordName, f.name};
}

} // namespace kivora::services
