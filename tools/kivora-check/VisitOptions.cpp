// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitOptions.h"

#include "Commands.h"

#include "platform/media/DeviceOptions.h"

namespace kivora::check {

// The names defined here are the ones read() asks the parser for, so an option has to be added or
// renamed in both.
std::unique_ptr<runtime::CommandLine> VisitOptions::commandLine()
{
    auto commandLine = std::make_unique<runtime::CommandLine>(
        QStringLiteral("kivora-check visit"), QStringLiteral("[options] LAUNCH_URI"),
        QStringLiteral("The pre-visit check on the client's own media component: the settings request, the "
                       "connect, the bandwidth test, the devices, publish and play, in at most 20 s. Done only "
                       "when every step passed. It opens no window and needs no display."));
    // A copy of the shared option, so the new description applies to this command and leaves the
    // shared one unchanged.
    runtime::NumberOption seconds = media::DeviceOptions::SECONDS;
    seconds.description = QStringLiteral("A visit of N seconds in place of the 5 s publish, with a JSON line of the "
                                         "visitor's statistics every 500 ms.");
    commandLine->addOption(seconds);
    commandLine->addOption(media::DeviceOptions::syntheticDevices());
    commandLine->addOption(jsonOption());
    commandLine->acceptQtOptions();
    return commandLine;
}

// Stops at the first bad value and returns its message, so the caller never gets options that are
// only partly filled.
Expected<VisitOptions, QString> VisitOptions::read(const runtime::CommandLine& commandLine,
                                                   const QProcessEnvironment& environment)
{
    const QCommandLineParser& parser = commandLine.parser();
    VisitOptions o;
    const QStringList positional = commandLine.positionalArguments();
    if (positional.size() != 1)
        return unexpected(QStringLiteral("needs one launch URI"));
    o.launchUri = positional.at(0);
    o.json = parser.isSet(QStringLiteral("json"));
    // Two layers: an error if the value is bad, and inside it an optional that is empty when the
    // option was not given. That is why the value below is dereferenced twice.
    const auto seconds = media::DeviceOptions::SECONDS.read(parser);
    if (!seconds)
        return unexpected(seconds.error());
    if (*seconds)
        o.seconds = int(**seconds);
    // The environment is passed in by the caller, not read here, so the result depends on the
    // arguments alone.
    const auto devices = media::DeviceOptions::readSyntheticDevices(parser, environment);
    if (!devices)
        return unexpected(QStringLiteral("bad synthetic device setting: ") + devices.error());
    o.devices = *devices;
    o.qtArguments = commandLine.qtArguments();
    return o;
}

} // namespace kivora::check
