// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/VersionBean.h"

namespace kivora::services {

// Gives Bean the layout of the version record, three texts followed by two ints, in the order that
// the header's index constants count.
VersionBean::VersionBean() : Bean(describe()) {}

const BeanMetadata& VersionBean::describe()
{
    // The order is not alphabetical and must stay so: sorted by name, index 1 would be
    // kivoraSupport, an Int, while majorVersion() still reads index 1 as text.
    static const BeanMetadata metadata(QStringLiteral("VersionBean"),
                                       {
                                           {QStringLiteral("buildIdentifier"), FieldType::Text, {}},
                                           {QStringLiteral("majorVersion"), FieldType::Text, {}},
                                           {QStringLiteral("minorVersion"), FieldType::Text, {}},
                                           {QStringLiteral("kivoraSupport"), FieldType::Int, {}},
                                           {QStringLiteral("postwynSupport"), FieldType::Int, {}},
                                       });
    return metadata;
}

} // namespace kivora::services
