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
    if (args.size() != 1) {
        output.err << "usage: kivora-check uri '<launch URI>'\n";
        return 2;
    }
    const auto parsed = util::LaunchParameters::parse(args.at(0));
    if (!parsed) {
        output.err << "cannot parse launch URI: " << parsed.error() << '\n';
        return 1;
    }
    const util::LaunchParameters& launch = parsed.value();
    // Only what lies outside the password's masked span is shown as it stands:
    // an unencoded password may hold "&name=value", and a "/" moves the end
    // of the address into the query.
    const QHash<QString, QString> shown = launch.shownParameters();
    const auto show = [&shown](const QString& name, const std::optional<QString>& v) {
        if (!v)
            return QStringLiteral("(absent)");
        return shown.contains(name) ? util::maskPassword(*v) : util::LaunchParameters::PASSWORD_MASK;
    };
    const QString address = util::maskPassword(launch.authServiceUrl());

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
        if (it.key() != util::LaunchParameters::VISITOR_LOGIN)
            others.append(it.key() + QLatin1Char('=') + util::maskPassword(it.value()));
    }
    std::sort(others.begin(), others.end());
    for (const QString& other : others)
        output.out << "parameter: " << other << '\n';
    output.out << launch.toString() << '\n';
    return 0;
}

} // namespace kivora::check
