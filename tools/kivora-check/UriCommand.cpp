// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"

#include "services/kivoramobilesettingsservice/SettingsServiceAddress.h"
#include "util/LaunchParameters.h"

#include <QStringList>

#include <algorithm>

namespace kivora::check {

// kivora-check uri '<launch URI>': the parsed parameters and the addresses derived from them.
int runUri(const QStringList& args, Output& output)
{
    // Parses a launch URI and prints what it yields: the login, the service address, the WSDL
    // address made from it and the other parameters. shownParameters() decides which names may
    // appear, and the values taken from it pass through maskPassword(). The fixed lines come
    // first, then the remaining parameters in sorted order, and last the text form of the whole.
    runtime::CommandLine commandLine(
        QStringLiteral("kivora-check uri"), QStringLiteral("[options] LAUNCH_URI"),
        QStringLiteral("Prints the launch URI's parameters, the settings-service address the client stores as "
                       "webServiceUrl, and the WSDL address derived from it. The password is always masked, and so "
                       "is everything that may be a piece of it. A URI that does not parse fails."));
    if (const auto status = parseCommand(commandLine, args, output, 1, QStringLiteral("needs one launch URI")))
        return *status;
    const auto parsed = util::LaunchParameters::parse(commandLine.positionalArguments().at(0));
    if (!parsed) {
        output.err << "cannot parse launch URI: " << parsed.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    const util::LaunchParameters& launch = parsed.value();
    // Only what lies outside the password's masked span is shown as it stands:
    // an unencoded password may hold "&name=value".
    const QHash<QString, QString> shown = launch.shownParameters();
    // There are three outcomes: a missing value is reported as absent, a name not in shown has its
    // whole value replaced by the mask, and any other value goes through maskPassword().
    const auto show = [&shown](const QString& name, const std::optional<QString>& v) {
        if (!v)
            return QStringLiteral("(absent)");
        return shown.contains(name) ? util::maskPassword(*v) : util::LaunchParameters::PASSWORD_MASK;
    };
    const QString address = util::maskPassword(launch.authServiceUrl());

    // One address serves both lines, just as runSettings stores authServiceUrl() unchanged. The
    // WSDL address is derived from the unmasked URL and masked afterwards, so the mask cannot
    // affect the derivation.
    output.out << "authServiceUrl: " << address << '\n'
               << "visitorLogin: " << show(util::LaunchParameters::VISITOR_LOGIN, launch.visitorLogin()) << '\n'
               << "visitorPassword: "
               << (launch.visitorPassword() ? util::LaunchParameters::PASSWORD_MASK : QStringLiteral("(absent)"))
               << '\n'
               << "webServiceUrl: " << address << '\n'
               << "wsdl: " << util::maskPassword(services::SettingsServiceAddress::wsdlAddress(launch.authServiceUrl()))
               << '\n';

    QStringList others;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        // The login already has its own line above.
        if (it.key() != util::LaunchParameters::VISITOR_LOGIN)
            others.append(it.key() + QLatin1Char('=') + util::maskPassword(it.value()));
    }
    // QHash has no fixed order and may differ from run to run; sorting keeps the output
    // comparable.
    std::sort(others.begin(), others.end());
    for (const QString& other : others)
        output.out << "parameter: " << other << '\n';
    output.out << launch.toString() << '\n';
    // Parsing is enough for DONE. A missing login or password is only printed as absent here,
    // while runSettings fails on it.
    return runtime::ExitStatus::DONE;
}

} // namespace kivora::check
