// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "support/TextFile.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace kivora::test {

// kivora-video as a test runs it: storage and instance socket of its own,
// synthetic devices, offscreen, its connectivity probe on a closed loopback
// port and no session bus. The test starts `process`; a client still running
// at the end is killed.
struct ClientProcess {
    QTemporaryDir home;
    // What the client runs with; a second kivora-video started with it reaches this one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess process;

    ClientProcess()
    {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("KIVORA_INSTANCE_KEY"), home.filePath(QStringLiteral("instance")));
        environment.insert(QStringLiteral("KIVORA_SYNTHETIC_DEVICES"), QStringLiteral("on"));
        environment.insert(QStringLiteral("KIVORA_CONNECTIVITY_PROBE"), QStringLiteral("http://127.0.0.1:9/"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
    }
    ~ClientProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The client's storage directory: its log files and its store.
    QString storage() const { return home.filePath(QStringLiteral("data/kivora/kivora-video")); }
    QString store() const { return readTextFile(storage() + QStringLiteral("/store.ini")); }
    // The text of every log file.
    QString log() const
    {
        const QDir logs(storage() + QStringLiteral("/logs"));
        QString text;
        for (const QString& name : logs.entryList(QDir::Files))
            text += readTextFile(logs.filePath(name));
        return text;
    }
    bool logHas(const QString& text) const { return log().contains(text); }
};

} // namespace kivora::test
