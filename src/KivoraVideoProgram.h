// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/DeviceSettings.h"
#include "platform/runtime/CommandLine.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace kivora {

// What the program's command line and environment ask for.
struct ProgramOptions {
    static constexpr const char* PROBE_OPTION = "--connectivity-probe";
    static constexpr const char* PROBE_VARIABLE = "KIVORA_CONNECTIVITY_PROBE";
    // A well-known public page that answers 200.
    static constexpr const char* DEFAULT_PROBE = "http://example.com/";
    // What the window shows, for programs that watch the client (ScreenTrace).
    static constexpr const char* SCREEN_TRACE_OPTION = "--screen-trace";
    static constexpr const char* SCREEN_PICTURES_OPTION = "--screen-pictures";

    // The invocation's arguments: every argument that is not an option, in
    // order; the first is the launch URI.
    QStringList invocation;
    media::DeviceSettings devices;
    QUrl connectivityProbe;
    // The file of the screen's JSON lines, and the folder of its pictures (only with the file).
    std::optional<QString> screenTrace;
    std::optional<QString> screenPictures;
    // Qt's own options as given, for the application object.
    QStringList qtArguments;
    // --help or --version: the program says it and ends.
    bool help = false;
    bool version = false;

    // The launch URI, when the command line has one.
    std::optional<QString> launchUri() const
    {
        return invocation.isEmpty() ? std::nullopt : std::optional<QString>(invocation.first());
    }

    // args without the program's name. Every argument that begins with "-"
    // is an option (or an option's value), never an argument of the
    // invocation; an unknown option is an error. The options take their
    // value as the next argument or after "="; an option of the environment
    // yields to the command line's.
    static Expected<ProgramOptions, QString> parse(const QStringList& args, const QProcessEnvironment& environment);
    // The program's command line: its options and its help.
    static std::unique_ptr<runtime::CommandLine> commandLine();
};

// The program kivora-video: one instance per session (a later one hands its
// invocation over and ends), the platform's backends, the shell and the
// screen's window. Returns the exit status.
int runKivoraVideo(int argc, char** argv);

} // namespace kivora
