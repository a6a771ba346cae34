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
    const auto show = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("(absent)"); };
    const auto password = launch.visitorPassword();

    output.out << "authServiceUrl: " << launch.authServiceUrl() << '\n'
               << "visitorLogin: " << show(launch.visitorLogin()) << '\n'
               << "visitorPassword: "
               << (password ? util::LaunchParameters::PASSWORD_MASK : QStringLiteral("(absent)")) << '\n'
               << "webServiceUrl: " << launch.authServiceUrl() << '\n'
               << "wsdl: " << services::SettingsServiceAddress::wsdlAddress(launch.authServiceUrl())
               << '\n';

    QStringList others;
    for (auto it = launch.parameters().cbegin(); it != launch.parameters().cend(); ++it) {
        if (it.key() == util::LaunchParameters::AUTH_SERVICE_URL ||
            it.key() == util::LaunchParameters::VISITOR_LOGIN ||
            it.key() == util::LaunchParameters::VISITOR_PASSWORD)
            continue;
        others.append(it.key() + QLatin1Char('=') + util::maskPassword(it.value()));
    }
    std::sort(others.begin(), others.end());
    for (const QString& other : others)
        output.out << "parameter: " << other << '\n';
    output.out << launch.toString() << '\n';
    return 0;
}

} // namespace kivora::check
