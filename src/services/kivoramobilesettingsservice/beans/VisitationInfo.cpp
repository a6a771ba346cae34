// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/VisitationInfo.h"

namespace kivora::services {

// Lays out a visit's seven fields for Bean; the same list also opens the layout of
// CurrentVisitationInfo, which appends its own fields to it.
VisitationInfo::VisitationInfo() : Bean(describe()) {}

const BeanMetadata& VisitationInfo::describe()
{
    // A local static is built on first use, so CurrentVisitationInfo::describe() can call this
    // from another source file without depending on the order in which globals are initialised.
    static const BeanMetadata metadata(QStringLiteral("VisitationInfo"),
                                       {
                                           {QStringLiteral("endTime"), FieldType::DateTime, {}},
                                           {QStringLiteral("endTimeString"), FieldType::Text, {}},
                                           {QStringLiteral("inmateName"), FieldType::Text, {}},
                                           {QStringLiteral("serverTimezone"), FieldType::Text, {}},
                                           {QStringLiteral("startTime"), FieldType::DateTime, {}},
                                           {QStringLiteral("startTimeString"), FieldType::Text, {}},
                                           {QStringLiteral("visitationId"), FieldType::Int, {}},
                                       });
    return metadata;
}

} // namespace kivora::services
