// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Entry point of the desktop tests: a GUI application object (on the
// offscreen platform unless told otherwise), since the application-state bridge follows
// a real window. It stands in for the console entry point of the test support.

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests without its test environment; no display is needed either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora-desktop-tests"));
    QCoreApplication::setOrganizationName(QStringLiteral("kivora-test-org"));
    return RUN_ALL_TESTS();
}
