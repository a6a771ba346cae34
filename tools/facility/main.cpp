// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-facility: a local media server for video visits, with an operator's
// commands and the other party. `kivora-facility --help` says all.

#include "Facility.h"
#include "FacilityOptions.h"

#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora-facility"));
    // Our layers' debug lines only when asked for (QT_LOGGING_RULES takes precedence).
    QLoggingCategory::setFilterRules(QStringLiteral("kivora.*.debug=false"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const auto options = kivora::facility::FacilityOptions::parse(app.arguments().mid(1));
    if (!options) {
        err << "kivora-facility: " << options.error() << '\n';
        return 2;
    }
    if (options.value().help) {
        out << kivora::facility::facilityHelp();
        return 0;
    }
    kivora::runtime::QtRuntime runtime(kivora::runtime::currentAppInfo());
    kivora::facility::Facility facility(runtime, runtime.clock(), options.value(), out, err);
    QObject::connect(&facility, &kivora::facility::Facility::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const auto started = facility.start(); !started) {
        err << "kivora-facility: " << started.error() << '\n';
        return 1;
    }
    return QCoreApplication::exec();
}
