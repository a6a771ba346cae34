// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-facility: a local media server for video visits, with an operator's
// commands and the other party. `kivora-facility --help` says all.

#include "Facility.h"
#include "FacilityOptions.h"

#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto options = kivora::facility::FacilityOptions::parse(arguments);
    if (!options)
        return kivora::facility::facilityCommandLine()->usageError(options.error(), err);
    if (options->help || options->version) {
        const auto commandLine = kivora::facility::facilityCommandLine();
        out << (options->help ? commandLine->helpText() : commandLine->versionText());
        return kivora::runtime::ExitStatus::DONE;
    }

    kivora::runtime::ApplicationArguments appArguments(argv[0], {});
    QCoreApplication app(appArguments.argc(), appArguments.argv());
    QCoreApplication::setApplicationName(QStringLiteral("kivora-facility"));
    // Our layers' debug lines only when asked for (QT_LOGGING_RULES takes precedence).
    QLoggingCategory::setFilterRules(QStringLiteral("kivora.*.debug=false"));
    kivora::runtime::QtRuntime runtime(kivora::runtime::currentAppInfo());
    kivora::facility::Facility facility(runtime, runtime.clock(), options.value(), out, err);
    QObject::connect(&facility, &kivora::facility::Facility::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const auto started = facility.start(); !started) {
        err << "kivora-facility: " << started.error() << '\n';
        return kivora::runtime::ExitStatus::FAILED;
    }
    return QCoreApplication::exec();
}
