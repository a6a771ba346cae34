// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/RecordModel.h"
#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// The seven settings records as the SOAP decoder sees them, and the building
// of records from what it decoded.
class BeanCatalog final : public soap::RecordCatalog {
public:
    bool hasRecord(const QString& recordName) const override;
    std::optional<soap::FieldShape> field(const QString& recordName, QStringView fieldName) const override;

    // The metadata of a record by name; null when there is no such record.
    static const BeanMetadata* metadata(const QString& recordName);
    // A new record with its initial values; null for an unknown name.
    static BeanPtr create(const QString& recordName);
    // A new record filled from a decoded one; null for an unknown name.
    static BeanPtr build(const soap::DecodedRecord& decoded);
};

} // namespace kivora::services
