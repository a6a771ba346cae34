// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// One message of a visit's message list.
class Message : public Bean {
    Q_OBJECT
public:
    Message();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    bool fromStart() const { return flagAt(FROM_START); }
    void setFromStart(bool value) { setFlagAt(FROM_START, value); }
    std::optional<QString> message() const { return textAt(MESSAGE); }
    void setMessage(const std::optional<QString>& value) { setTextAt(MESSAGE, value); }
    qint32 timeOffset() const { return intAt(TIME_OFFSET); }
    void setTimeOffset(qint32 value) { setIntAt(TIME_OFFSET, value); }

private:
    static constexpr qsizetype FROM_START = 0;
    static constexpr qsizetype MESSAGE = 1;
    static constexpr qsizetype TIME_OFFSET = 2;
};

} // namespace kivora::services
