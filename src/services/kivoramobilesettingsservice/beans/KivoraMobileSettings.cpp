// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"

namespace kivora::services {

// Lays out the settings answer as four typed fields and hands that layout to Bean on construction,
// so the header's accessors can reach each field by its position.
KivoraMobileSettings::KivoraMobileSettings() : Bean(describe()) {}

const BeanMetadata& KivoraMobileSettings::describe()
{
    // The record type named here must match the getter's static_pointer_cast in the header, which
    // checks nothing at run time.
    static const BeanMetadata metadata(
        QStringLiteral("KivoraMobileSettings"),
        {
            {QStringLiteral("audioVideoSettings"), FieldType::Record, QStringLiteral("AudioVideoSettings")},
            {QStringLiteral("currentVisit"), FieldType::Record, QStringLiteral("CurrentVisitationInfo")},
            {QStringLiteral("futureVisits"), FieldType::Collection, QStringLiteral("VisitationInfo")},
            {QStringLiteral("returnStatus"), FieldType::Text, {}},
        });
    return metadata;
}

} // namespace kivora::services
