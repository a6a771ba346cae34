// Entry point of the desktop tests: a GUI application object (on the
// offscreen platform under CTest), since the application-state bridge follows
// a real window. It stands in for the console entry point of the test support.

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora-desktop-tests"));
    QCoreApplication::setOrganizationName(QStringLiteral("kivora-test-org"));
    return RUN_ALL_TESTS();
}
