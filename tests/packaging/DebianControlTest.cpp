// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// debian/control against what the programs need: the client's Depends name
// every package CMake finds owning a QML module or plugin the client loads,
// and the client package's programs link no HTTP server library, so a
// visitor's machine never installs one.

#include "support/ProgramRun.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

using kivora::test::runProgram;

namespace {

// The control file's binary package stanzas: package name to its fields
// (continuation lines joined, comment lines dropped).
QMap<QString, QMap<QString, QString>> binaryPackages()
{
    QFile file(QStringLiteral(KIVORA_SOURCE_DIR "/debian/control"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QMap<QString, QString>> packages;
    for (const QString& stanza :
         QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\n\\s*\n")))) {
        QMap<QString, QString> fields;
        QString field;
        for (const QString& line : stanza.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
                continue;
            if (line.front().isSpace()) {
                fields[field] += QLatin1Char(' ') + line.trimmed();
                continue;
            }
            field = line.section(QLatin1Char(':'), 0, 0);
            fields[field] = line.section(QLatin1Char(':'), 1).trimmed();
        }
        if (fields.contains(QStringLiteral("Package")))
            packages.insert(fields.value(QStringLiteral("Package")), fields);
    }
    return packages;
}

// The package names of a relation field, without versions or alternatives' rest.
QStringList relationNames(const QString& field)
{
    QStringList names;
    for (const QString& relation : field.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << relation.trimmed().section(QRegularExpression(QStringLiteral("[\\s(|]")), 0, 0);
    return names;
}

} // namespace

TEST(DebianControl, TheClientDependsOnWhatItLoadsAndRecommendsOnlyXdgUtils)
{
    const auto packages = binaryPackages();
    ASSERT_TRUE(packages.contains(QStringLiteral("kivora-video")));
    ASSERT_TRUE(packages.contains(QStringLiteral("kivora-video-tools")));
    const auto& client = packages[QStringLiteral("kivora-video")];
    const QStringList depends = relationNames(client.value(QStringLiteral("Depends")));
    EXPECT_TRUE(depends.contains(QStringLiteral("${shlibs:Depends}")));
    EXPECT_TRUE(depends.contains(QStringLiteral("${misc:Depends}")));

    const QStringList derived = QStringLiteral(KIVORA_RUNTIME_DEPENDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Empty only where dpkg-query or the Qt modules are missing here.
    ASSERT_FALSE(derived.isEmpty()) << "CMake derived no run-time packages (see its warnings)";
    for (const QString& package : derived)
        EXPECT_TRUE(depends.contains(package)) << package.toStdString() << " is loaded by the client";

    EXPECT_EQ(relationNames(client.value(QStringLiteral("Recommends"))), QStringList{QStringLiteral("xdg-utils")});
    for (const auto& stanza : packages)
        EXPECT_TRUE(stanza.contains(QStringLiteral("Description")))
            << stanza.value(QStringLiteral("Package")).toStdString();
}

// What each package installs, from debian/PACKAGE.install: the client and
// kivora-check in one, the facility and the settings service in the other.
TEST(DebianControl, TheToolsWithTheirServersLiveInAPackageOfTheirOwn)
{
    const auto installed = [](const char* package) {
        QFile file(QStringLiteral(KIVORA_SOURCE_DIR "/debian/%1.install").arg(QLatin1String(package)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << package;
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList client = installed("kivora-video");
    const QStringList tools = installed("kivora-video-tools");
    for (const char* program : {"usr/bin/kivora-video", "usr/bin/kivora-check"}) {
        EXPECT_TRUE(client.contains(QLatin1String(program))) << program;
        EXPECT_FALSE(tools.contains(QLatin1String(program))) << program;
    }
    for (const char* program : {"usr/bin/kivora-facility", "usr/bin/kivora-settings-service"}) {
        EXPECT_TRUE(tools.contains(QLatin1String(program))) << program;
        EXPECT_FALSE(client.contains(QLatin1String(program))) << program;
    }
    for (const QString& program : client.filter(QStringLiteral("usr/bin/")))
        EXPECT_TRUE(
            client.contains(QStringLiteral("usr/share/man/man1/%1.1").arg(program.section(QLatin1Char('/'), -1))))
            << program.toStdString() << " has no man page";
    for (const QString& program : tools.filter(QStringLiteral("usr/bin/")))
        EXPECT_TRUE(
            tools.contains(QStringLiteral("usr/share/man/man1/%1.1").arg(program.section(QLatin1Char('/'), -1))))
            << program.toStdString() << " has no man page";
}

TEST(DebianControl, TheClientPackagesProgramsLinkNoHttpServer)
{
    for (const char* program : {"src/views/kivora-video", "tools/kivora-check/kivora-check"}) {
        const QString path = QStringLiteral(KIVORA_BUILD_DIR "/") + QLatin1String(program);
        const auto linked = runProgram(QStringLiteral("ldd"), {path});
        ASSERT_EQ(linked.status, 0) << program << linked.err.toStdString();
        EXPECT_TRUE(linked.out.contains(QLatin1String("libQt6Core"))) << linked.out.toStdString();
        EXPECT_FALSE(linked.out.contains(QLatin1String("HttpServer"))) << program;
    }
    // The check itself: the settings service does link it.
    const auto service = runProgram(
        QStringLiteral("ldd"), {QStringLiteral(KIVORA_BUILD_DIR "/tools/settings-service/kivora-settings-service")});
    EXPECT_TRUE(service.out.contains(QLatin1String("libQt6HttpServer"))) << service.out.toStdString();
}
