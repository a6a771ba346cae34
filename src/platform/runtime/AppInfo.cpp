// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/AppInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QtGlobal>

#include <array>
#include <cmath>

namespace kivora::runtime {

// Gathers the facts about the program and its screen into one AppInfo. The platform code is fixed
// at compile time and leads the runtime version text, while the density class is worked out from
// the screen's measured dots per inch.
QString platformCode()
{
#if defined(Q_OS_IOS)
    return QStringLiteral("IOS");
#elif defined(Q_OS_QNX)
    return QStringLiteral("QNX");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("AND");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("MAC");
#elif defined(Q_OS_WIN)
    return QStringLiteral("WIN");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("LNX");
#else
    return QStringLiteral("UNX");
#endif
}

int densityClass(double dpi)
{
    static constexpr std::array<int, 6> classes{120, 160, 240, 320, 480, 640};
    int best = classes[1];
    double bestDistance = -1;
    for (int c : classes) {
        const double distance = std::abs(dpi - c);
        // The negative start value lets the first class in. On a tie the lower class stays: 200 is
        // 40 away from both 160 and 240 and gives 160.
        if (bestDistance < 0 || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

AppInfo currentAppInfo()
{
    AppInfo info;
    info.name = QCoreApplication::applicationName();
    info.version = QCoreApplication::applicationVersion();
    info.publisherId = QCoreApplication::organizationDomain();
    info.runtimeName = QStringLiteral("Qt");
    info.runtimeVersion = platformCode() + QLatin1Char(' ') + QString::fromLatin1(qVersion());
    // With no application object, a console-only one or no screen, the screen fields keep their
    // zeros.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const qreal ratio = screen->devicePixelRatio();
            // Qt gives the size in device-independent pixels, so 360 at a ratio of 3 becomes 1080.
            info.screenWidth = qRound(screen->size().width() * ratio);
            info.screenHeight = qRound(screen->size().height() * ratio);
            info.screenDpi = screen->physicalDotsPerInch();
        }
    }
    // Without a screen the dpi is 0, which lands in the lowest class, 120.
    info.runtimeDpi = densityClass(info.screenDpi);
    info.applicationDpi = info.runtimeDpi;
    info.storageDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return info;
}

} // namespace kivora::runtime
