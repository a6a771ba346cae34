// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace kivora::test {

// What a program run by a test printed and how it ended; status -1 when it crashed.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs a program to its end while this process keeps serving its event loop,
// so servers living in the test stay responsive.
inline ProgramRun runProgram(const QString& program, const QStringList& args,
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                             int timeoutMs = 120'000)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace kivora::test
