// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "services/kivoramobilesettingsservice/beans/Bean.h"

namespace kivora::services {

// The settings service's version and support indicators.
class VersionBean : public Bean {
    Q_OBJECT
public:
    VersionBean();

    // Name, fields in declared order and their types.
    static const BeanMetadata& describe();

    std::optional<QString> buildIdentifier() const { return textAt(BUILD_IDENTIFIER); }
    void setBuildIdentifier(const std::optional<QString>& value) { setTextAt(BUILD_IDENTIFIER, value); }
    // Text, not a number: compared as strings, "10" comes before "9", so a caller that orders
    // versions must convert first.
    std::optional<QString> majorVersion() const { return textAt(MAJOR_VERSION); }
    void setMajorVersion(const std::optional<QString>& value) { setTextAt(MAJOR_VERSION, value); }
    std::optional<QString> minorVersion() const { return textAt(MINOR_VERSION); }
    void setMinorVersion(const std::optional<QString>& value) { setTextAt(MINOR_VERSION, value); }
    // A plain int, unlike the optional texts above: the return type has no way to show that the
    // field is absent.
    qint32 kivoraSupport() const { return intAt(KIVORA_SUPPORT); }
    void setKivoraSupport(qint32 value) { setIntAt(KIVORA_SUPPORT, value); }
    qint32 postwynSupport() const { return intAt(POSTWYN_SUPPORT); }
    void setPostwynSupport(qint32 value) { setIntAt(POSTWYN_SUPPORT, value); }

private:
    // Positions in the list that describe() builds, from 0. Indices 0 to 2 hold texts, 3 and 4
    // hold ints, so each accessor must use the textAt or intAt that fits the field's declared
    // type.
    static constexpr qsizetype BUILD_IDENTIFIER = 0;
    static constexpr qsizetype MAJOR_VERSION = 1;
    static constexpr qsizetype MINOR_VERSION = 2;
    static constexpr qsizetype KIVORA_SUPPORT = 3;
    static constexpr qsizetype POSTWYN_SUPPORT = 4;
};

} // namespace kivora::services
