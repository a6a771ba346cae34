// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/ContactUsBean.h"

namespace kivora::services {

ContactUsBean::ContactUsBean() : Bean(describe()) {}

const BeanMetadata& ContactUsBean::describe()
{
    static const BeanMetadata metadata(QStringLiteral("ContactUsBean"),
                                       {
                                           {QStringLiteral("billingSupportEmail"), FieldType::Text, {}},
                                           {QStringLiteral("billingSupportFormEmail"), FieldType::Text, {}},
                                           {QStringLiteral("billingSupportPhone"), FieldType::Text, {}},
                                           {QStringLiteral("billingSupportText"), FieldType::Text, {}},
                                           {QStringLiteral("facilityEmail"), FieldType::Text, {}},
                                           {QStringLiteral("facilityFormEmail"), FieldType::Text, {}},
                                           {QStringLiteral("facilityPhone"), FieldType::Text, {}},
                                           {QStringLiteral("facilityText"), FieldType::Text, {}},
                                           {QStringLiteral("techSupportEmail"), FieldType::Text, {}},
                                           {QStringLiteral("techSupportFormEmail"), FieldType::Text, {}},
                                           {QStringLiteral("techSupportPhone"), FieldType::Text, {}},
                                           {QStringLiteral("techSupportText"), FieldType::Text, {}},
                                       });
    return metadata;
}

} // namespace kivora::services
