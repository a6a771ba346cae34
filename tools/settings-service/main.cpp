// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-settings-service: a local settings service for tests and demos.
//   kivora-settings-service --visit FILE [--port N]
// Prints "listening on http://127.0.0.1:PORT/" once it accepts requests.

#include "SettingsService.h"
#include "VisitFile.h"
#include "platform/runtime/QtRuntime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora-settings-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local settings service answering from a visit file."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption visit(QStringLiteral("visit"), QStringLiteral("The visit file (JSON)."),
                                   QStringLiteral("FILE"));
    parser.addOption(port);
    parser.addOption(visit);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parser.isSet(visit)) {
        err << "kivora-settings-service: --visit FILE is required\n";
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        err << "kivora-settings-service: --port takes a number from 0 to 65535\n";
        return 2;
    }
    auto loaded = kivora::tools::VisitFile::load(parser.value(visit));
    if (!loaded) {
        err << "kivora-settings-service: " << loaded.error() << '\n';
        return 1;
    }
    kivora::runtime::SystemClock clock;
    kivora::tools::SettingsService service(loaded.value(), clock);
    if (!service.listen(quint16(portNumber))) {
        err << "kivora-settings-service: cannot listen on 127.0.0.1:" << portNumber << '\n';
        return 1;
    }
    out << "listening on " << service.baseAddress() << Qt::endl;
    return QCoreApplication::exec();
}
