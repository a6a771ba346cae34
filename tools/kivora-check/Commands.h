// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QStringList>
#include <QTextStream>

namespace kivora::check {

// What a subcommand writes to: standard output and standard error.
struct Output {
    QTextStream& out;
    QTextStream& err;
};

// Each subcommand takes the arguments after its name and returns the exit status.
int runUri(const QStringList& args, Output& output);
int runRtmp(const QStringList& args, Output& output);
int runSettings(const QStringList& args, Output& output);
int runDevices(const QStringList& args, Output& output);
int runPublish(const QStringList& args, Output& output);
int runPlay(const QStringList& args, Output& output);
int runVisit(const QStringList& args, Output& output);

} // namespace kivora::check
