// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::services {

// Where the settings service is found, relative to the stored "webServiceUrl".
struct SettingsServiceAddress {
    static inline const QString STORE_KEY = QStringLiteral("webServiceUrl");
    static inline const QString WSDL_SUFFIX = QStringLiteral("mobile/KivoraMobileSettingsService?wsdl");
    static inline const QString SERVICE_NAME = QStringLiteral("KivoraMobileSettingsService");
    static inline const QString PORT_NAME = QStringLiteral("KivoraMobileSettingsServicePort");

    // The base address joined to the suffix, nothing added or removed.
    static QString wsdlAddress(const QString& baseAddress) { return baseAddress + WSDL_SUFFIX; }
};

} // namespace kivora::services
