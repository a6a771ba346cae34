#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"

namespace kivora::services {

CurrentVisitationInfo::CurrentVisitationInfo() : VisitationInfo(describe()) {}

const BeanMetadata& CurrentVisitationInfo::describe()
{
    static const BeanMetadata metadata(QStringLiteral("CurrentVisitationInfo"), {
        {QStringLiteral("endTime"), FieldType::DateTime, {}},
        {QStringLiteral("endTimeString"), FieldType::Text, {}},
        {QStringLiteral("inmateName"), FieldType::Text, {}},
        {QStringLiteral("serverTimezone"), FieldType::Text, {}},
        {QStringLiteral("startTime"), FieldType::DateTime, {}},
        {QStringLiteral("startTimeString"), FieldType::Text, {}},
        {QStringLiteral("visitationId"), FieldType::Int, {}},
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
