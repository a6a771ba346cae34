// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-check: diagnostics of the client's building blocks, one subcommand each.

#include "Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

using Command = std::function<int(const QStringList&, kivora::check::Output&)>;

const std::map<QString, std::pair<Command, const char*>>& commands()
{
    static const std::map<QString, std::pair<Command, const char*>> table{
        {QStringLiteral("uri"), {kivora::check::runUri, "uri '<launch URI>'   parse a launch URI"}},
        {QStringLiteral("rtmp"),
         {kivora::check::runRtmp, "rtmp '<rtmp URL>' [--json]   connect to a media server and report"}},
        {QStringLiteral("settings"),
         {kivora::check::runSettings, "settings '<launch URI>' [--json]   make the settings request"}},
        {QStringLiteral("devices"),
         {kivora::check::runDevices,
          "devices [--synthetic-devices LIST] [--json]   list cameras, microphones, sound output"}},
        {QStringLiteral("publish"),
         {kivora::check::runPublish, "publish '<rtmp URL>' NAME [--seconds N] [--camera NAME|synthetic] [--microphone "
                                     "NAME|synthetic] [--width W] [--height H] [--fps F] [--bandwidth B] [--quality Q] "
                                     "[--stats-interval MS] [--json]   publish devices and report"}},
        {QStringLiteral("play"),
         {kivora::check::runPlay,
          "play '<rtmp URL>' NAME [--seconds N] [--stats-interval MS] [--json]   play a stream and report"}},
        {QStringLiteral("visit"),
         {kivora::check::runVisit, "visit '<launch URI>' [--seconds N] [--synthetic-devices LIST] [--json]   the "
                                   "pre-visit check on the media component"}},
    };
    return table;
}

int usage(QTextStream& err)
{
    err << "usage: kivora-check <command> [arguments]\ncommands:\n";
    for (const auto& [name, entry] : commands())
        err << "  " << entry.second << '\n';
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // The media component shows the other party on a Qt Quick item, so the
    // visit runs in a GUI application; it opens no window, so it needs no
    // display unless one is asked for.
    const bool gui = argc > 1 && qstrcmp(argv[1], "visit") == 0;
    std::unique_ptr<QCoreApplication> app;
    if (gui) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kivora-check"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    kivora::check::Output output{out, err};

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage(err);
    const QString name = args.takeFirst();
    const auto it = commands().find(name);
    if (it == commands().end())
        return usage(err);
    return it->second.first(args, output);
}
