// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Entry point for tests that render Qt Quick scenes as a person sees them: a
// private Xvfb display, the xcb platform and the OpenGL scene graph on Mesa's
// software rasteriser. The offscreen platform's software renderer would leave
// the Material style's bars, buttons and cards undrawn.

#include "support/XvfbDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// Mesa unloads its rasteriser when the display closes, and the leak checker
// then cannot name the library behind what it still held. Loaded here for
// good, its allocations stay known (the driver lies next to libc's folder).
void keepSoftwareRasteriserLoaded()
{
    Dl_info libc{};
    if (dladdr(reinterpret_cast<void*>(&std::fprintf), &libc) == 0 || !libc.dli_fname)
        return;
    const QString dir = QFileInfo(QString::fromLocal8Bit(libc.dli_fname)).canonicalPath();
    const QByteArray driver = (dir + QStringLiteral("/dri/swrast_dri.so")).toLocal8Bit();
    dlopen(driver.constData(), RTLD_NOW | RTLD_NODELETE);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        QGuiApplication::setAttribute(Qt::AA_PluginApplication); // no window system needed
        return RUN_ALL_TESTS();
    }

    kivora::test::XvfbDisplay display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "render tests: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    // One thread renders what the test has just set, in order.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Pictures in logical pixels, whatever the machine's scaling settings.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QDir(runtimeDir.path()).absolutePath().toLocal8Bit());

    keepSoftwareRasteriserLoaded();
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    display.stop();
    return status;
}
