// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// `cmake --install` of this build into a temporary prefix, and the desktop's
// own tools reading what it put there: the entry validates, the kivora: URL
// scheme resolves to it, and xdg-open runs its program with the link.

#include "support/ProgramRun.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kivora::test::runProgram;

namespace {

// The install runs once for the whole suite, and the tests share its result through static
// members: the temporary directory, the prefix inside it and the finished run. What one test
// writes below root is still there for the next, so tests must not rely on finding it clean.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = std::make_unique<QTemporaryDir>();
        // A subdirectory of its own, so that the helper files the tests put directly below root
        // never mix with the installed ones.
        prefix = root->filePath(QStringLiteral("prefix"));
        // The outcome is only stored here; SetUp checks it, so a failed install shows its output
        // in each test.
        install = runProgram(
            QStringLiteral(KIVORA_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(KIVORA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    }
    // Deletes the temporary directory with all its content at the end of the suite, not at the
    // exit of the program.
    static void TearDownTestSuite() { root.reset(); }

    // A fatal failure in SetUp makes googletest skip the test's body, so the tests may take a
    // finished install for granted.
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.out.toStdString() << install.err.toStdString(); }

    static QString installed(const QString& relative) { return QDir(prefix).filePath(relative); }

    // An environment in which the installed prefix is the only place the
    // desktop's tools look for applications, and no desktop is running.
    static QProcessEnvironment desktopEnvironment()
    {
        // Starting from the real environment keeps PATH, without which the tools themselves would
        // not be found.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString empty = root->filePath(QStringLiteral("empty"));
        // mkpath also succeeds when the directory exists, so a test may call this more than once.
        QDir().mkpath(empty);
        env.insert(QStringLiteral("XDG_DATA_DIRS"), installed(QStringLiteral("share")));
        // The user's own data and configuration directories take precedence over the system's, so
        // a default set on the developer's machine could otherwise answer in place of the
        // installed entry.
        env.insert(QStringLiteral("XDG_DATA_HOME"), empty);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), empty);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), empty);
        env.insert(QStringLiteral("HOME"), empty);
        // The xdg tools recognise a running desktop by such variables and would hand the work to
        // its own opener; BROWSER could name another program for links.
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // A pointer, so that the directory is made in SetUpTestSuite and not while the program's
    // statics are initialised.
    static inline std::unique_ptr<QTemporaryDir> root;
    static inline QString prefix;
    static inline kivora::test::ProgramRun install;
};

TEST_F(Installed, PutsTheEntryTheIconAndTheProgramsInPlace)
{
    // Expected in every build, the desktop entry and the icon included; only the client's program
    // depends on the build having a client.
    QStringList files{QStringLiteral("share/applications/kivora-video.desktop"),
                      QStringLiteral("share/icons/hicolor/scalable/apps/kivora-video.svg"),
                      QStringLiteral("bin/kivora-check"), QStringLiteral("bin/kivora-settings-service"),
                      QStringLiteral("share/kivora-video/examples/visit.json")};
#ifdef KIVORA_HAS_CLIENT
    files.append(QStringLiteral("bin/kivora-video"));
#endif
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo::exists(installed(file))) << file.toStdString();
    // A program copied without its execute permission would pass the check for existence above.
    for (const QString& program : {QStringLiteral("bin/kivora-check"), QStringLiteral("bin/kivora-settings-service")})
        EXPECT_TRUE(QFileInfo(installed(program)).isExecutable()) << program.toStdString();
    // Test programs stay in the build.
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("bin/kivora_instance_probe"))));

    const auto validated = runProgram(QStringLiteral("desktop-file-validate"),
                                      {installed(QStringLiteral("share/applications/kivora-video.desktop"))});
    // The tool can print warnings or hints and still exit with 0, so the status alone is not
    // enough and both streams have to be empty.
    EXPECT_EQ(validated.status, 0);
    EXPECT_EQ(validated.out + validated.err, QString()); // not even a hint
}

TEST_F(Installed, PngIconsAtEachHicolorSizeBesideTheSvg)
{
    const QStringList sizes = QStringLiteral(KIVORA_APPLICATION_ICON_SIZES).split(QLatin1Char(','));
    // The list comes from the build, and the loop below checks whatever it holds; these four must
    // be in it, so a shortened or empty list fails here.
    for (const int size : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QString::number(size))) << size;
    for (const QString& size : sizes) {
        // arg() replaces both places of %1: size 48 gives
        // share/icons/hicolor/48x48/apps/kivora-video.png.
        const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/kivora-video.png").arg(size));
        QImage image(path);
        // Fatal, because a null image has no pixel to read below.
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(size.toInt(), size.toInt())) << path.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel());
        // An icon rendered without its drawing would still have the right size and an alpha
        // channel, but a transparent middle; for size 16 the pixel read is (8, 8).
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 0) << "the middle is drawn";
    }
}

TEST_F(Installed, TheAppStreamMetadataValidatesAndLaunchesTheEntry)
{
    const QString metainfo = installed(QStringLiteral("share/metainfo/example.kivora.video.metainfo.xml"));
    // Without the network the result depends on the file alone, not on whether the links in it can
    // be reached.
    const auto validated =
        runProgram(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(validated.status, 0) << validated.out.toStdString() << validated.err.toStdString();
    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("<metadata_license>CC0-1.0</metadata_license>")));
    EXPECT_TRUE(text.contains(QLatin1String("<project_license>GPL-3.0-or-later</project_license>")));
    // The metadata names the entry by its file name, so renaming the installed entry means
    // changing both; the last check ties the two together.
    EXPECT_TRUE(text.contains(QLatin1String("<launchable type=\"desktop-id\">kivora-video.desktop</launchable>")));
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("share/applications/kivora-video.desktop"))));
}

TEST_F(Installed, TheEntryHandlesTheKivoraScheme)
{
    const QString applications = installed(QStringLiteral("share/applications"));
    // Writes the index from MIME types to entries beside the entry. The lookup of a scheme goes
    // through it, so this has to come before the queries.
    const auto updated = runProgram(QStringLiteral("update-desktop-database"), {applications});
    ASSERT_EQ(updated.status, 0) << updated.err.toStdString();

    const auto query =
        runProgram(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kivora")},
                   desktopEnvironment());
    EXPECT_EQ(query.status, 0) << query.err.toStdString();
    EXPECT_EQ(query.out.trimmed(), QStringLiteral("kivora-video.desktop"));
    // Another scheme is not ours.
    const auto other =
        runProgram(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kivorax")},
                   desktopEnvironment());
    EXPECT_EQ(other.out.trimmed(), QString());
}

TEST_F(Installed, XdgOpenHandsTheLinkToTheProgramOfTheEntry)
{
    const QString applications = installed(QStringLiteral("share/applications"));
    // Repeated here because each test may run alone, without the one above having built the index.
    ASSERT_EQ(runProgram(QStringLiteral("update-desktop-database"), {applications}).status, 0);

    // The program the entry names, as a stand-in that writes down its arguments.
    const QString stubs = root->filePath(QStringLiteral("stubs"));
    QDir().mkpath(stubs);
    const QString received = root->filePath(QStringLiteral("received"));
    QFile stub(QDir(stubs).filePath(QStringLiteral("kivora-video")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // Writes the number of arguments and then each on its own line. The text goes to a .part file
    // first and is renamed when complete, so whoever sees the file received can read all of it.
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + QFile::encodeName(received) + ".part'\nmv '" +
               QFile::encodeName(received) + ".part' '" + QFile::encodeName(received) + "'\n");
    // Closed before it is run: this flushes the script, and Linux refuses to execute a file that
    // is still open for writing.
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = desktopEnvironment();
    // The stub's directory comes first, so looking up kivora-video by name finds the stub before a
    // real client.
    env.insert(QStringLiteral("PATH"), stubs + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("DISPLAY"),
               QStringLiteral(":kivora-test")); // xdg-open asks for a display, never opens it
    // The & would split an unquoted shell command and %20 could be decoded on the way; both must
    // arrive unchanged.
    const QString link =
        QStringLiteral("kivora://visits.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=s%20cret");
    const auto opened = runProgram(QStringLiteral("xdg-open"), {link}, env);
    EXPECT_EQ(opened.status, 0) << opened.err.toStdString();

    // The program may still be running when xdg-open has returned, so the file is waited for.
    ASSERT_TRUE(kivora::test::waitFor([&] { return QFileInfo::exists(received); }));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The leading 1 is the argument count: a link broken into pieces would change it, even if the
    // pieces looked right.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("1\n") + link + QLatin1Char('\n'));
}

} // namespace
