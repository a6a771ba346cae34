// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-settings-service: a local settings service for tests and demos.
//   kivora-settings-service --visit FILE [--port N]
// Prints "listening on http://127.0.0.1:PORT/" once it accepts requests.

#include "SettingsService.h"
#include "VisitFile.h"
#include "platform/runtime/CommandLine.h"
#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

using kivora::runtime::ExitStatus;

// Runs the settings service as a console program until its event loop ends. The command line is
// settled first, so help and usage errors return before any Qt application exists. Then the visit
// is loaded and the port opened, and either failure ends with a message on stderr and a failed
// status. The address goes to stdout only once listening has succeeded.
int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    kivora::runtime::CommandLine commandLine(
        QStringLiteral("kivora-settings-service"), QStringLiteral("[options] --visit FILE"),
        QStringLiteral("A local settings service answering from a visit file, on 127.0.0.1. Once it accepts "
                       "requests it prints \"listening on http://127.0.0.1:PORT/\"."));
    const kivora::runtime::NumberOption port{QStringLiteral("port"), QStringLiteral("N"),
                                             QStringLiteral("Port on 127.0.0.1 (default 0: any free port)."), 0, 65535};
    const QCommandLineOption visit(QStringLiteral("visit"), QStringLiteral("The visit file (JSON)."),
                                   QStringLiteral("FILE"));
    commandLine.addOption(port);
    commandLine.addOption(visit);
    const auto outcome = commandLine.parse(arguments);
    if (outcome != kivora::runtime::CommandLine::Outcome::Run)
        return commandLine.answer(outcome, out, err);
    if (!commandLine.positionalArguments().isEmpty())
        return commandLine.usageError(QStringLiteral("takes options only"), err);
    if (!commandLine.parser().isSet(visit))
        return commandLine.usageError(QStringLiteral("--visit FILE is required"), err);
    // Two layers: the outer one fails on an unusable value, the inner one is empty when --port was
    // not given.
    const auto portNumber = port.read(commandLine.parser());
    if (!portNumber)
        return commandLine.usageError(portNumber.error(), err);

    // Qt receives only the program name, as the options are already handled. QCoreApplication
    // keeps references to argc and argv, so this object must be declared before app and outlive
    // it.
    kivora::runtime::ApplicationArguments appArguments(argv[0], {});
    QCoreApplication app(appArguments.argc(), appArguments.argv());
    QCoreApplication::setApplicationName(QStringLiteral("kivora-settings-service"));
    auto loaded = kivora::tools::VisitFile::load(commandLine.parser().value(visit));
    if (!loaded) {
        err << "kivora-settings-service: " << loaded.error() << '\n';
        return ExitStatus::FAILED;
    }
    // The option's range of 0 to 65535 fits quint16, so the cast loses nothing.
    const quint16 listenPort = quint16(portNumber->value_or(0));
    // Declared before the service, which refers to it, so that it is destroyed after it.
    kivora::runtime::SystemClock clock;
    kivora::tools::SettingsService service(loaded.value(), clock);
    if (!service.listen(listenPort)) {
        err << "kivora-settings-service: cannot listen on 127.0.0.1:" << listenPort << '\n';
        return ExitStatus::FAILED;
    }
    // Qt::endl flushes, so a program reading this through a pipe sees the line at once. With port
    // 0 the address shows the port actually chosen.
    out << "listening on " << service.baseAddress() << Qt::endl;
    return QCoreApplication::exec();
}
