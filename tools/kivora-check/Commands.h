// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/CommandLine.h"

#include <QStringList>
#include <QTextStream>

#include <optional>

namespace kivora::check {

// What a subcommand writes to: standard output and standard error.
struct Output {
    QTextStream& out;
    QTextStream& err;
};

// --json: one JSON object in place of the text.
inline QCommandLineOption jsonOption() { return {QStringLiteral("json"), QStringLiteral("Print the report as JSON.")}; }

// Parses a command's arguments, of which `positionals` are not options:
// nothing when the command goes on, else the exit status once the help,
// the version or the usage error (`missing` when the count is wrong) is said.
inline std::optional<int> parseCommand(runtime::CommandLine& commandLine, const QStringList& args, Output& output,
                                       qsizetype positionals, const QString& missing)
{
    const runtime::CommandLine::Outcome outcome = commandLine.parse(args);
    if (outcome != runtime::CommandLine::Outcome::Run)
        return commandLine.answer(outcome, output.out, output.err);
    if (commandLine.positionalArguments().size() != positionals)
        return commandLine.usageError(missing, output.err);
    return std::nullopt;
}

// Each subcommand takes the arguments after its name and returns the exit
// status. All but visit run in the application object main makes; visit
// makes its own, a GUI one, from programPath and Qt's options among args.
int runUri(const QStringList& args, Output& output);
int runRtmp(const QStringList& args, Output& output);
int runSettings(const QStringList& args, Output& output);
int runDevices(const QStringList& args, Output& output);
int runPublish(const QStringList& args, Output& output);
int runPlay(const QStringList& args, Output& output);
int runVisit(const QStringList& args, Output& output, const char* programPath);

} // namespace kivora::check
