// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// A stand-in for the client in tests of one instance per session: claims the
// session's socket (KIVORA_INSTANCE_KEY); as the first instance it prints
// "primary" and then "invoke:" with each list it receives, joined by "|",
// until it is killed; as a later one it hands its arguments over, prints the
// outcome ("delivered" or "failed") and exits 0 or 1.

#include "platform/desktop/SingleInstance.h"
#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using kivora::desktop::SingleInstance;

namespace {
void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir storage;
    kivora::runtime::AppInfo info;
    info.storageDirectory = storage.path();
    kivora::runtime::QtRuntime runtime(info);
    SingleInstance instance(runtime, SingleInstance::sessionSocketPath());
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    switch (instance.claim()) {
    case SingleInstance::Role::Primary:
        QObject::connect(&runtime.lifecycle(), &kivora::runtime::AppLifecycle::invoke, [](const QStringList& received) {
            say(QStringLiteral("invoke:") + received.join(QLatin1Char('|')));
        });
        say(QStringLiteral("primary"));
        return QCoreApplication::exec();
    case SingleInstance::Role::Secondary:
        QObject::connect(&instance, &SingleInstance::handOverFinished, [](SingleInstance::HandOverResult result) {
            const bool delivered = result == SingleInstance::HandOverResult::Delivered;
            say(delivered ? QStringLiteral("delivered") : QStringLiteral("failed"));
            QCoreApplication::exit(delivered ? 0 : 1);
        });
        instance.handOver(arguments);
        return QCoreApplication::exec();
    case SingleInstance::Role::Standalone:
    case SingleInstance::Role::Undecided:
        break;
    }
    say(QStringLiteral("standalone"));
    return 2;
}
