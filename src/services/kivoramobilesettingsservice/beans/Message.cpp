// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/Message.h"

namespace kivora::services {

// Lays out a message as a flag, a text and an int and passes that layout to Bean, so the accessors
// can address the fields by position.
Message::Message() : Bean(describe()) {}

const BeanMetadata& Message::describe()
{
    // Built once, on the first call, and shared by every Message, so the returned reference stays
    // valid after the call.
    static const BeanMetadata metadata(QStringLiteral("Message"),
                                       {
                                           {QStringLiteral("fromStart"), FieldType::Flag, {}},
                                           {QStringLiteral("message"), FieldType::Text, {}},
                                           {QStringLiteral("timeOffset"), FieldType::Int, {}},
                                       });
    return metadata;
}

} // namespace kivora::services
