// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-check: diagnostics of the client's building blocks, one subcommand each.

#include "Commands.h"

#include "platform/runtime/CommandLine.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <iterator>

namespace {

using kivora::runtime::CommandLine;

// Picks a subcommand from a table and hands it the rest of the command line. main() parses the
// options before the command name, looks the name up in COMMANDS and returns the command's exit
// status. The same table fills the help text, so a new entry is both listed and found. Most
// commands run under the application object made here; visit branches off before it.
struct Command {
    const char* name;
    const char* summary;
    // Gets the arguments after the command name and returns the process's exit status; null for
    // visit, which must not be called through the table.
    int (*run)(const QStringList&, kivora::check::Output&);
};

// visit runs apart: it makes an application object of its own.
constexpr const char* VISIT = "visit";
// The help lists the commands in this order.
const Command COMMANDS[] = {
    {"uri", "Parse a launch URI.", kivora::check::runUri},
    {"rtmp", "Connect to a media server and report.", kivora::check::runRtmp},
    {"settings", "Make the settings request of a launch URI.", kivora::check::runSettings},
    {"devices", "List the cameras, microphones and sound output.", kivora::check::runDevices},
    {"publish", "Publish a camera and a microphone to a media server and report.", kivora::check::runPublish},
    {"play", "Play a stream and report.", kivora::check::runPlay},
    {VISIT, "The pre-visit check on the media component.", nullptr},
};

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kivora::check::Output output{out, err};

    CommandLine commandLine(QStringLiteral("kivora-check"), QStringLiteral("[options] COMMAND [ARGUMENTS]"),
                            QStringLiteral("Diagnostics of the client's building blocks, one command each; "
                                           "\"kivora-check COMMAND --help\" describes a command."));
    // What follows the command name belongs to the command: in "kivora-check play --help" the
    // --help is left for play to answer.
    commandLine.stopAtFirstPositional();
    commandLine.beginGroup(QStringLiteral("Commands"));
    for (const Command& command : COMMANDS)
        commandLine.addEntry(QString::fromLatin1(command.name), QString::fromLatin1(command.summary));
    const CommandLine::Outcome outcome = commandLine.parse(arguments);
    // Help, errors and the like are answered here, and no command runs.
    if (outcome != CommandLine::Outcome::Run)
        return commandLine.answer(outcome, out, err);
    QStringList args = commandLine.positionalArguments();
    if (args.isEmpty())
        return commandLine.usageError(QStringLiteral("needs a command"), err);
    const QString name = args.takeFirst();
    const auto command = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                      [&name](const Command& c) { return name == QLatin1String(c.name); });
    if (command == std::end(COMMANDS))
        return commandLine.usageError(QStringLiteral("unknown command %1").arg(name), err);
    // Has to return before the lines below: Qt allows one application object at a time, and this
    // entry's run is null.
    if (name == QLatin1String(VISIT))
        return kivora::check::runVisit(args, output, argv[0]);

    // QCoreApplication keeps references to argc and argv, so their owner is declared first and
    // outlives it.
    kivora::runtime::ApplicationArguments appArguments(argv[0], {});
    QCoreApplication app(appArguments.argc(), appArguments.argv());
    QCoreApplication::setApplicationName(QStringLiteral("kivora-check"));
    return command->run(args, output);
}
