// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Every program answers --help and --version, and refuses an unknown option,
// in a shell without a display: the arguments are read before any window
// system starts.

#include "support/ProgramRun.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

using kivora::test::ProgramRun;
using kivora::test::runProgram;

namespace {

// Runs a table of built programs as child processes and checks exit status, standard output and
// standard error. Each row gives an executable, the name its output must carry and the command
// words that select a subcommand. A helper puts those words before a test's own arguments and
// strips the display from the environment. The checks inside the loops don't abort, and a trace
// names the row, so one failing program doesn't hide the rest. The last test picks its rows by
// index, so the order of the table matters.
struct Program {
    const char* path;
    // What the help and the errors call it; a command's arguments come first.
    const char* name;
    // Goes in front of the test's arguments: {"uri"} with "--help" runs "uri --help". Empty for
    // the programs themselves.
    QStringList command;
};

// Rows 0 (kivora-video) and 11 (kivora-check visit) are used by index in the last test. A row
// inserted before either one shifts it.
const Program PROGRAMS[] = {
    {KIVORA_VIDEO_PATH, "kivora-video", {}},
    {KIVORA_CHECK_PATH, "kivora-check", {}},
    {KIVORA_FACILITY_PATH, "kivora-facility", {}},
    {KIVORA_SETTINGS_SERVICE_PATH, "kivora-settings-service", {}},
    {KIVORA_STAMPED_FRAMES_PATH, "kivora-stamped-frames", {}},
    {KIVORA_CHECK_PATH, "kivora-check uri", {QStringLiteral("uri")}},
    {KIVORA_CHECK_PATH, "kivora-check rtmp", {QStringLiteral("rtmp")}},
    {KIVORA_CHECK_PATH, "kivora-check settings", {QStringLiteral("settings")}},
    {KIVORA_CHECK_PATH, "kivora-check devices", {QStringLiteral("devices")}},
    {KIVORA_CHECK_PATH, "kivora-check publish", {QStringLiteral("publish")}},
    {KIVORA_CHECK_PATH, "kivora-check play", {QStringLiteral("play")}},
    {KIVORA_CHECK_PATH, "kivora-check visit", {QStringLiteral("visit")}},
};

// No display of any kind, and no platform chosen.
QProcessEnvironment withoutDisplay()
{
    // Starts from the inherited environment, so that settings such as library search paths still
    // reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: an inherited "offscreen" would let a program start its window
    // system without a display, and the test wouldn't notice.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

ProgramRun run(const Program& program, const QStringList& args)
{
    return runProgram(QString::fromLatin1(program.path), program.command + args, withoutDisplay(), 60'000);
}

} // namespace

TEST(ProgramHelp, EveryProgramHelpsOnStandardOutputWithTheExitStatuses)
{
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const ProgramRun help = run(program, {QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0) << help.err.toStdString();
        // Help that was asked for is a result, not an error, so nothing may go to standard error.
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        // The space after the name closes it: a longer name with the same beginning doesn't pass.
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: %1 ").arg(QLatin1String(program.name))))
            << help.out.toStdString();
        // The leading newline ties each text to the start of a line, so a mention in running text
        // doesn't count.
        for (const char* text : {"\n  -h, --help ", "\n  --version ", "\nExit status:\n", "\n  0  done\n",
                                 "\n  1  failed\n", "\n  2  usage: "})
            EXPECT_TRUE(help.out.contains(QLatin1String(text))) << text << '\n' << help.out.toStdString();
        const ProgramRun shortHelp = run(program, {QStringLiteral("-h")});
        EXPECT_EQ(shortHelp.status, 0);
        // Comparing the whole text lets the checks above stand for -h as well.
        EXPECT_EQ(shortHelp.out, help.out);
    }
}

TEST(ProgramHelp, EveryProgramGivesTheBuildsVersion)
{
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const ProgramRun version = run(program, {QStringLiteral("--version")});
        EXPECT_EQ(version.status, 0) << version.err.toStdString();
        // The program's own name, not its command's, with the project's version from CMake.
        const QString program0 = QString::fromLatin1(program.name).section(QLatin1Char(' '), 0, 0);
        // A row named "kivora-check uri" must answer "kivora-check" and the version. Only the
        // first line is compared, so more lines may follow.
        EXPECT_EQ(version.out.section(QLatin1Char('\n'), 0, 0),
                  program0 + QLatin1Char(' ') + QStringLiteral(KIVORA_PROJECT_VERSION));
        EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
    }
}

TEST(ProgramHelp, AnUnknownOptionIsAUsageErrorOnStandardError)
{
    for (const Program& program : PROGRAMS) {
        for (const QStringList& args :
             {QStringList{QStringLiteral("--no-such-option")}, QStringList{QStringLiteral("-x")}}) {
            SCOPED_TRACE(std::string(program.name) + ' ' + args.join(QLatin1Char(' ')).toStdString());
            const ProgramRun bad = run(program, args);
            // The same status that the help lists as "2  usage: ".
            EXPECT_EQ(bad.status, 2) << bad.err.toStdString();
            EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
            // Here the full row name counts, command included, as in "kivora-check uri: ".
            EXPECT_TRUE(bad.err.startsWith(QLatin1String(program.name) + QStringLiteral(": ")))
                << bad.err.toStdString();
            EXPECT_TRUE(bad.err.contains(QStringLiteral("--help"))) << bad.err.toStdString();
        }
    }
}

TEST(ProgramHelp, TheGuiProgramsNameQtsOptionsAndTheClientItsLaunchUriRule)
{
    for (const Program& program : {PROGRAMS[0], PROGRAMS[11]}) {
        SCOPED_TRACE(program.name);
        const ProgramRun help = run(program, {QStringLiteral("--help")});
        EXPECT_TRUE(help.out.contains(QStringLiteral("\nQt options:\n"))) << help.out.toStdString();
        for (const char* option : {"-platform", "-display", "-geometry", "-reverse"})
            EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    }
    const ProgramRun client = run(PROGRAMS[0], {QStringLiteral("--help")});
    // Turns each run of spaces and line breaks into one space, so the sentences are found wherever
    // the help wraps them.
    const QString flat = client.out.simplified();
    EXPECT_TRUE(flat.contains(QStringLiteral("Every argument that begins with \"-\" is an option, never a launch URI")))
        << client.out.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("cannot come from a scheme handler"))) << client.out.toStdString();
}
