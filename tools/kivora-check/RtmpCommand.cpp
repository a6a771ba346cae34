// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"

#include "platform/rtmp/Connection.h"
#include "platform/runtime/QtRuntime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <optional>

namespace kivora::check {

namespace {

// Makes one RTMP connection attempt and reports how it was answered. After the command line is
// parsed, a connection is started and a local event loop runs until the first status arrives or
// the timer stops the wait. The answer and the connection's figures are then copied into locals,
// the connection is closed, and the copies are printed as text or JSON. DONE is returned only for
// the CONNECT_SUCCESS code.
constexpr int ANSWER_TIMEOUT_MS = 15'000;

} // namespace

// kivora-check rtmp '<rtmp URL>' [--json]: connects, prints the outcome and
// the connection's facts, closes.
int runRtmp(const QStringList& args, Output& output)
{
    runtime::CommandLine commandLine(
        QStringLiteral("kivora-check rtmp"), QStringLiteral("[options] RTMP_URL"),
        QStringLiteral("Connects to a media server, prints the status code and description, the server's chunk "
                       "size, its acknowledgement window and the round-trip time, and closes. Done only on "
                       "NetConnection.Connect.Success."));
    commandLine.addOption(jsonOption());
    // A status here ends the command at once. Going on without one is what lets rest.at(0) be read
    // below with no check of its own.
    if (const auto status = parseCommand(commandLine, args, output, 1, QStringLiteral("needs one RTMP URL")))
        return *status;
    const bool json = commandLine.parser().isSet(QStringLiteral("json"));
    const QStringList rest = commandLine.positionalArguments();
    runtime::QtRuntime runtime(runtime::currentAppInfo());
    rtmp::Connection connection(runtime);
    std::optional<rtmp::Status> answer;
    QEventLoop loop;
    // Attached before connectTo(), so a status raised inside that call is kept too. Only the first
    // status counts as the answer; a later one cannot replace it.
    QObject::connect(&connection, &rtmp::Connection::status, &loop, [&](const rtmp::Status& s) {
        if (!answer)
            answer = s;
        loop.quit();
    });
    if (!connection.connectTo(rest.at(0))) {
        output.err << "cannot use the URL: " << rest.at(0) << '\n';
        return runtime::ExitStatus::FAILED;
    }
    // A timeout merely ends the loop. It is told apart from a reply by answer still being empty.
    QTimer::singleShot(ANSWER_TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();

    if (!answer) {
        output.err << "no answer within " << ANSWER_TIMEOUT_MS / 1000 << " s\n";
        return runtime::ExitStatus::FAILED;
    }
    const bool ok = answer->code == rtmp::codes::CONNECT_SUCCESS;
    // The figures are read before close(), so they do not depend on what closing leaves of them.
    const std::uint32_t chunkSize = connection.serverChunkSize();
    const std::uint32_t window = connection.windowAckSize();
    const double rtt = connection.roundTripMs();
    // The handler's work is done once the loop has ended, so a status raised by close() should no
    // longer reach it.
    QObject::disconnect(&connection, nullptr, &loop, nullptr);
    connection.close();

    if (json) {
        QJsonObject o{{QStringLiteral("code"), answer->code},
                      {QStringLiteral("description"), answer->description},
                      {QStringLiteral("connected"), ok}};
        if (ok) {
            // QJsonValue has no constructor for unsigned 32-bit numbers; qint64 holds their whole
            // range.
            o.insert(QStringLiteral("serverChunkSize"), static_cast<qint64>(chunkSize));
            o.insert(QStringLiteral("windowAckSize"), static_cast<qint64>(window));
            o.insert(QStringLiteral("roundTripMs"), rtt);
        }
        output.out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
    } else {
        output.out << "code: " << answer->code << '\n' << "description: " << answer->description << '\n';
        if (ok)
            output.out << "serverChunkSize: " << chunkSize << '\n'
                       << "windowAckSize: " << window << '\n'
                       << "roundTripMs: " << QString::number(rtt, 'f', 3) << '\n';
    }
    // The failure goes to the error stream in both modes, which leaves the JSON on output.out a
    // single line.
    if (!ok)
        output.err << "not connected: " << answer->code
                   << (answer->description.isEmpty() ? QString()
                                                     : QStringLiteral(" (") + answer->description + QLatin1Char(')'))
                   << '\n';
    return ok ? runtime::ExitStatus::DONE : runtime::ExitStatus::FAILED;
}

} // namespace kivora::check
