// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"

namespace kivora::services {

CurrentVisitationInfo::CurrentVisitationInfo() : VisitationInfo(describe()) {}

const BeanMetadata& CurrentVisitationInfo::describe()
{
    // A visit's fields first, at the indices VisitationInfo reads them from, then the current visit's own.
    static const BeanMetadata metadata(
        QStringLiteral("CurrentVisitationInfo"),
        VisitationInfo::describe().fields() +
            QList<BeanField>{
                {QStringLiteral("checkedIn"), FieldType::Flag, {}},
                {QStringLiteral("endOffset"), FieldType::Int, {}},
                {QStringLiteral("messages"), FieldType::Collection, QStringLiteral("Message")},
                {QStringLiteral("playName"), FieldType::Text, {}},
                {QStringLiteral("publishName"), FieldType::Text, {}},
                {QStringLiteral("serverMrl"), FieldType::Text, {}},
                {QStringLiteral("startOffset"), FieldType::Int, {}},
                {QStringLiteral("stopped"), FieldType::Flag, {}},
                {QStringLiteral("suspended"), FieldType::Flag, {}},
            });
    return metadata;
}

} // namespace kivora::services
