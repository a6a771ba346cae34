// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// Contact details for billing support, the facility and technical support.
class ContactUsBean : public Bean {
    Q_OBJECT
public:
    // Takes no values; each of the twelve texts has its own setter, so a caller can fill just the
    // contacts it has.
    ContactUsBean();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    // Getter and setter go through the same index constant, so a pair cannot drift apart. The
    // optional return type lets a caller tell an absent text from an empty one.
    std::optional<QString> billingSupportEmail() const { return textAt(BILLING_SUPPORT_EMAIL); }
    void setBillingSupportEmail(const std::optional<QString>& value) { setTextAt(BILLING_SUPPORT_EMAIL, value); }
    std::optional<QString> billingSupportFormEmail() const { return textAt(BILLING_SUPPORT_FORM_EMAIL); }
    // Writes index 1, apart from billingSupportEmail at index 0: the two addresses are separate
    // fields, and neither accessor falls back to the other.
    void setBillingSupportFormEmail(const std::optional<QString>& value)
    {
        setTextAt(BILLING_SUPPORT_FORM_EMAIL, value);
    }
    std::optional<QString> billingSupportPhone() const { return textAt(BILLING_SUPPORT_PHONE); }
    void setBillingSupportPhone(const std::optional<QString>& value) { setTextAt(BILLING_SUPPORT_PHONE, value); }
    std::optional<QString> billingSupportText() const { return textAt(BILLING_SUPPORT_TEXT); }
    void setBillingSupportText(const std::optional<QString>& value) { setTextAt(BILLING_SUPPORT_TEXT, value); }
    std::optional<QString> facilityEmail() const { return textAt(FACILITY_EMAIL); }
    void setFacilityEmail(const std::optional<QString>& value) { setTextAt(FACILITY_EMAIL, value); }
    std::optional<QString> facilityFormEmail() const { return textAt(FACILITY_FORM_EMAIL); }
    void setFacilityFormEmail(const std::optional<QString>& value) { setTextAt(FACILITY_FORM_EMAIL, value); }
    std::optional<QString> facilityPhone() const { return textAt(FACILITY_PHONE); }
    void setFacilityPhone(const std::optional<QString>& value) { setTextAt(FACILITY_PHONE, value); }
    std::optional<QString> facilityText() const { return textAt(FACILITY_TEXT); }
    void setFacilityText(const std::optional<QString>& value) { setTextAt(FACILITY_TEXT, value); }
    std::optional<QString> techSupportEmail() const { return textAt(TECH_SUPPORT_EMAIL); }
    void setTechSupportEmail(const std::optional<QString>& value) { setTextAt(TECH_SUPPORT_EMAIL, value); }
    std::optional<QString> techSupportFormEmail() const { return textAt(TECH_SUPPORT_FORM_EMAIL); }
    void setTechSupportFormEmail(const std::optional<QString>& value) { setTextAt(TECH_SUPPORT_FORM_EMAIL, value); }
    std::optional<QString> techSupportPhone() const { return textAt(TECH_SUPPORT_PHONE); }
    void setTechSupportPhone(const std::optional<QString>& value) { setTextAt(TECH_SUPPORT_PHONE, value); }
    std::optional<QString> techSupportText() const { return textAt(TECH_SUPPORT_TEXT); }
    void setTechSupportText(const std::optional<QString>& value) { setTextAt(TECH_SUPPORT_TEXT, value); }

private:
    // These indices count the fields from 0 in the declared order that describe() gives, and the
    // two must change together. All twelve are read with textAt, so a mix-up still compiles and
    // returns another contact's text.
    static constexpr qsizetype BILLING_SUPPORT_EMAIL = 0;
    static constexpr qsizetype BILLING_SUPPORT_FORM_EMAIL = 1;
    static constexpr qsizetype BILLING_SUPPORT_PHONE = 2;
    static constexpr qsizetype BILLING_SUPPORT_TEXT = 3;
    // Each contact takes four indices in the order email, form email, phone, text, so a field here
    // lies 4 above its billing counterpart: the phone is 2 + 4 = 6, and for technical support 2 +
    // 8 = 10.
    static constexpr qsizetype FACILITY_EMAIL = 4;
    static constexpr qsizetype FACILITY_FORM_EMAIL = 5;
    static constexpr qsizetype FACILITY_PHONE = 6;
    static constexpr qsizetype FACILITY_TEXT = 7;
    static constexpr qsizetype TECH_SUPPORT_EMAIL = 8;
    static constexpr qsizetype TECH_SUPPORT_FORM_EMAIL = 9;
    static constexpr qsizetype TECH_SUPPORT_PHONE = 10;
    // A new field after this one would take index 12 and move none of the others; one placed
    // earlier would shift every index behind it.
    static constexpr qsizetype TECH_SUPPORT_TEXT = 11;
};

} // namespace kivora::services
