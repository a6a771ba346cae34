// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// One visit of the visitor: its times and the person visited.
class VisitationInfo : public Bean {
    Q_OBJECT
public:
    // Uses this class's own layout; a derived record passes its longer one to the protected
    // constructor instead, so that Bean receives a single layout covering all the fields.
    VisitationInfo();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    // The time and its string are separate fields: setting one does not update the other, so a
    // caller that changes the end time must set both to keep them in step.
    std::optional<QDateTime> endTime() const { return dateTimeAt(END_TIME); }
    void setEndTime(const std::optional<QDateTime>& value) { setDateTimeAt(END_TIME, value); }
    std::optional<QString> endTimeString() const { return textAt(END_TIME_STRING); }
    void setEndTimeString(const std::optional<QString>& value) { setTextAt(END_TIME_STRING, value); }
    std::optional<QString> inmateName() const { return textAt(INMATE_NAME); }
    void setInmateName(const std::optional<QString>& value) { setTextAt(INMATE_NAME, value); }
    std::optional<QString> serverTimezone() const { return textAt(SERVER_TIMEZONE); }
    void setServerTimezone(const std::optional<QString>& value) { setTextAt(SERVER_TIMEZONE, value); }
    std::optional<QDateTime> startTime() const { return dateTimeAt(START_TIME); }
    void setStartTime(const std::optional<QDateTime>& value) { setDateTimeAt(START_TIME, value); }
    std::optional<QString> startTimeString() const { return textAt(START_TIME_STRING); }
    void setStartTimeString(const std::optional<QString>& value) { setTextAt(START_TIME_STRING, value); }
    qint32 visitationId() const { return intAt(VISITATION_ID); }
    void setVisitationId(qint32 value) { setIntAt(VISITATION_ID, value); }

protected:
    // For records that begin with a visit's fields.
    explicit VisitationInfo(const BeanMetadata& metadata) : Bean(metadata) {}

private:
    // Private, so a derived class reaches these fields through the public accessors. The indices
    // hold there too because its layout begins with this same list.
    static constexpr qsizetype END_TIME = 0;
    static constexpr qsizetype END_TIME_STRING = 1;
    static constexpr qsizetype INMATE_NAME = 2;
    static constexpr qsizetype SERVER_TIMEZONE = 3;
    static constexpr qsizetype START_TIME = 4;
    static constexpr qsizetype START_TIME_STRING = 5;
    // The last index of the shared part. CurrentVisitationInfo starts at 7, so an eighth field
    // here means moving CHECKED_IN to 8 and each constant after it up by one.
    static constexpr qsizetype VISITATION_ID = 6;
};

} // namespace kivora::services
