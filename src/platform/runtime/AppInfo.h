// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::runtime {

// The application's facts, as the platform reports them.
struct AppInfo {
    QString name;
    QString version;
    QString publisherId;
    // Name of the runtime the client runs on, and its version text, which
    // begins with a platform code ("IOS", "QNX", "AND", "LNX", ...).
    QString runtimeName;
    QString runtimeVersion;
    int screenWidth = 0;
    int screenHeight = 0;
    double screenDpi = 0;
    // Density classes of the runtime and of the application (160, 240, 320, ...).
    int runtimeDpi = 0;
    int applicationDpi = 0;
    // Where the application keeps its files (logs, store).
    QString storageDirectory;
};

// The platform code of the operating system this binary was built for.
QString platformCode();

// The density class nearest to a screen's dots per inch.
int densityClass(double dpi);

// The screen's pictures come in three sizes: one for density classes up to
// 160, one up to 240, one above. Picks the value for densityClass.
template <typename T>
T forDensity(int densityClass, T upTo160, T upTo240, T above)
{
    if (densityClass <= 160)
        return upTo160;
    if (densityClass <= 240)
        return upTo240;
    return above;
}

// Facts of the running process: names from QCoreApplication, the screen from
// QGuiApplication when there is one, storage under the user's data location.
AppInfo currentAppInfo();

} // namespace kivora::runtime
