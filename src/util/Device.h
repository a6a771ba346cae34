// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::util {

// The mobile platform the client runs on, detected from the runtime's version
// text, which begins with a platform code.
class Device {
public:
    static inline const QString IOS = QStringLiteral("IOS");
    static inline const QString BLACKBERRY = QStringLiteral("QNX");
    static inline const QString ANDROID = QStringLiteral("AND");
    static inline const QString UNKNOWN = QStringLiteral("UNKNOWN");

    explicit Device(const QString& runtimeVersion) : _type(detect(runtimeVersion)) {}

    // The first of IOS, QNX, AND that the text contains, else UNKNOWN.
    static QString detect(const QString& runtimeVersion);

    const QString& getDeviceType() const { return _type; }
    bool isIOS() const { return _type == IOS; }
    bool isBlackBerry() const { return _type == BLACKBERRY; }
    bool isAndroid() const { return _type == ANDROID; }

private:
    QString _type;
};

} // namespace kivora::util
