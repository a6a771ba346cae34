// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-facility as the real program: its help, a visit run from a script
// and from commands on standard input, with the settings service and the
// launch URI of --visit, and a plain RTMP client standing for the visitor.

#include "FacilityTestSupport.h"

#include "support/ProgramRun.h"
#include "support/RtmpTestSupport.h"
#include "util/LaunchParameters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kivora;
using namespace kivora::facility::test;

namespace {

// Runs the built kivora-facility binary as a child process and judges it from outside: by exit
// status, by the text on its two output streams and by what a real RTMP client hears from it.
// Program keeps a child running and gathers its output, which tells the long test the visit URL,
// the settings address and the launch URI that it needs before it can connect. settingsRecord()
// asks a second program for the record behind that URI, once before and once after the visit is
// extended. heardNotice() looks for the facility's notices among the calls that the visitor has
// received.
const QString FACILITY = QStringLiteral(KIVORA_FACILITY_PATH);

// The program's standard output, line by line as it comes.
struct Program {
    // The handlers are connected before start(), so no output can come before there is someone to
    // take it. They write through this, which holds because the QProcess member makes a Program
    // impossible to copy.
    Program(const QStringList& args)
    {
        process.setProgram(FACILITY);
        process.setArguments(args);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        process.start();
    }
    // A failed ASSERT leaves the test before "quit" is sent, and the child must not outlive it.
    // process is declared first and so destroyed last, after out and err. Ending the child here
    // means its handlers do not write to strings that are gone.
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The rest of the first line that begins with prefix, once it came.
    std::optional<QString> line(const QString& prefix)
    {
        // The prefix counts only at the start of a line: at the very beginning of the output or
        // right after a line break.
        if (!wait([&] { return out.contains(QLatin1Char('\n') + prefix) || out.startsWith(prefix); }))
            return std::nullopt;
        for (const QString& l : out.split(QLatin1Char('\n')))
            if (l.startsWith(prefix))
                return l.mid(prefix.size());
        return std::nullopt;
    }
    // write() only queues the bytes, and they leave as Qt handles events, so a caller waits for an
    // effect afterwards. Each command needs its own line break; one call may carry several.
    void send(const QByteArray& lines) { process.write(lines); }

    QProcess process;
    // Holds everything since the start and is not cleared, so line() also finds a line that came
    // long before it was asked for.
    QString out;
    QString err;
};

// A failed run is reported but does not stop the caller. Output that is no JSON object gives an
// empty one, whose lookups yield empty texts and zeros, so the caller's own checks then fail.
QJsonObject settingsRecord(const QString& launchUri)
{
    const auto r = kivora::test::runProgram(QStringLiteral(KIVORA_CHECK_PATH),
                                            {QStringLiteral("settings"), launchUri, QStringLiteral("--json")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Reads the status record in the first argument. A call without arguments gives an empty text, the
// same as a record with no description.
QString description(const Heard& h)
{
    return h.arguments.empty() ? QString() : h.arguments[0].property(QStringLiteral("description")).toString();
}

bool heardNotice(const TestVisitor& v, const QString& text)
{
    // Searches all that was heard so far, so it shows that a notice came, not when or how often.
    return std::any_of(v.heard.begin(), v.heard.end(), [&](const Heard& h) {
        return h.name == QLatin1String("onTolmakPublishStreamStatus") && description(h) == text;
    });
}

} // namespace

TEST(FacilityProgram, HelpSaysAllAndBadOptionsAreRefused)
{
    const auto help = kivora::test::runProgram(FACILITY, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    for (const char* text :
         {"--port N", "--visit FILE", "in the clear", "--script FILE", "--stats FILE", "checkin",
          "EXTEND::secondsRemaining=SECONDS", "Tolmak.Connect.ClosedByServer", "onTolmakSetPlayStream"})
        EXPECT_TRUE(help.out.contains(QLatin1String(text))) << text;

    // Status 2 marks a command line that cannot be read; the script that is refused further down
    // gives 1.
    const auto bad = kivora::test::runProgram(FACILITY, {QStringLiteral("--port"), QStringLiteral("http")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains(QLatin1String("--port takes a port"))) << bad.err.toStdString();

    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The JSON itself is well formed, so the refusal can only be about the command. The message
    // counts from zero: the first command is commands[0].
    script.write(R"({"commands": [{"at": 1, "command": "dance"}]})");
    // Closing writes the buffered text to disk before the child opens the file.
    script.close();
    const auto badScript = kivora::test::runProgram(
        FACILITY, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-party"),
                   QStringLiteral("--no-stdin"), QStringLiteral("--log-file"), dir.filePath(QStringLiteral("m.log")),
                   QStringLiteral("--script"), script.fileName()});
    EXPECT_EQ(badScript.status, 1);
    EXPECT_TRUE(badScript.err.contains(QLatin1String("commands[0]: unknown command dance")))
        << badScript.err.toStdString();
}

TEST(FacilityProgram, RunsAVisitFromItsScriptAndItsStandardInput)
{
    // Declared before the Program, so the child has ended before the directory with its script and
    // log is removed.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("script.json")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"({"from": "publish", "commands": [{"at": 0, "command": "checkin"},
                                                    {"at": 0.3, "command": "message From the script"}]})");
    script.close();
    const QString log = dir.filePath(QStringLiteral("messages.log"));
    // Port 0 lets the system pick a free port, which is why the test learns the address from the
    // output.
    Program facility({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--visit"),
                      QStringLiteral(KIVORA_EXAMPLE_VISIT), QStringLiteral("--end-offset"), QStringLiteral("1800"),
                      QStringLiteral("--script"), script.fileName(), QStringLiteral("--log-file"), log});

    const auto url = facility.line(QStringLiteral("visit url "));
    const auto settings = facility.line(QStringLiteral("settings service on "));
    const auto uri = facility.line(QStringLiteral("launch uri "));
    ASSERT_TRUE(url && settings && uri) << facility.out.toStdString() << facility.err.toStdString();
    EXPECT_TRUE(facility.out.startsWith(QLatin1String("listening on 127.0.0.1:")));
    EXPECT_EQ(facility.line(QStringLiteral("streams ")),
              QStringLiteral("publish mp4:visitor-4711.f4v play mp4:facility-4711.f4v"));

    // The launch URI parses into the settings service and the visit file's credentials.
    const auto launch = util::LaunchParameters::parse(*uri);
    ASSERT_TRUE(launch.hasValue()) << launch.error().toStdString();
    EXPECT_EQ(launch->authServiceUrl(), *settings);
    EXPECT_EQ(launch->visitorLogin(), QStringLiteral("ann.visitor"));
    EXPECT_EQ(launch->visitorPassword(), QStringLiteral("open-sesame"));

    // The settings service's visit points at this server with the same names.
    const QJsonObject visit = settingsRecord(*uri).value(QStringLiteral("currentVisit")).toObject();
    EXPECT_EQ(visit.value(QStringLiteral("serverMrl")).toString(), *url);
    // The record has the bare name, without the "mp4:" and ".f4v" that the "streams" line shows
    // around it.
    EXPECT_EQ(visit.value(QStringLiteral("publishName")).toString(), QStringLiteral("visitor-4711"));
    EXPECT_EQ(visit.value(QStringLiteral("playName")).toString(), QStringLiteral("facility-4711"));
    // The program runs in real time, so the offset gets room on both sides: 1770 to 1830 passes.
    EXPECT_NEAR(visit.value(QStringLiteral("endOffset")).toDouble(), 1800, 30);

    // The visitor, as the client would name its streams.
    kivora::testing::TestRuntime rt;
    // The server is another process, which simulated time could not reach, so the client runs on a
    // real runtime. rt is declared first and outlives the visitor.
    TestVisitor visitor(*rt.runtime, *url);
    ASSERT_TRUE(visitor.connected);
    ASSERT_TRUE(visitor.publish(QStringLiteral("mp4:visitor-4711.f4v")));
    ASSERT_TRUE(visitor.play(QStringLiteral("mp4:facility-4711.f4v")));

    // The script counts from the visitor's publish.
    ASSERT_TRUE(wait([&] { return heardNotice(visitor, QStringLiteral("From the script")); }));
    // Needs no wait of its own: the check-in is due at 0 and the message at 0.3, and one
    // connection keeps their order.
    EXPECT_TRUE(heardNotice(visitor, QStringLiteral("CheckIn.Yes")));

    // Commands from standard input; a bad one is refused and the rest go on.
    facility.send("bogus\nextend 600\n");
    ASSERT_TRUE(wait([&] { return heardNotice(visitor, QStringLiteral("EXTEND::secondsRemaining=600")); }));
    ASSERT_TRUE(facility.line(QStringLiteral("ok extend 600")));
    EXPECT_TRUE(facility.err.contains(QLatin1String("error bogus: unknown command bogus")))
        << facility.err.toStdString();
    // The settings record follows the extension.
    const QJsonObject extended = settingsRecord(*uri).value(QStringLiteral("currentVisit")).toObject();
    // The extension sets the offset and does not add to it: after 1800 at the start the record is
    // near 600, not 2400.
    EXPECT_NEAR(extended.value(QStringLiteral("endOffset")).toDouble(), 600, 30);
    EXPECT_TRUE(extended.value(QStringLiteral("checkedIn")).toBool());

    ASSERT_TRUE(
        visitor.connection->call(QStringLiteral("logMessage"), std::nullopt,
                                 {rtmp::AmfValue::string(QStringLiteral("INFO VideoComponent - to the file"))}));
    // Another process writes the file, so it is read again until it matches. A file that is not
    // there yet just counts as not yet.
    ASSERT_TRUE(wait([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "INFO VideoComponent - to the file\n";
    }));

    facility.send("close\n");
    // The visitor is told of the close by a call first; the end of the connection is a separate
    // event, awaited below.
    ASSERT_TRUE(wait([&] { return visitor.has(QStringLiteral("call"), QStringLiteral("onTolmakStatus")); }));
    EXPECT_EQ(description(*visitor.last(QStringLiteral("call"), QStringLiteral("onTolmakStatus"))).isEmpty(), false);
    EXPECT_EQ(visitor.last(QStringLiteral("call"), QStringLiteral("onTolmakStatus"))
                  ->arguments[0]
                  .property(QStringLiteral("code"))
                  .toString(),
              QStringLiteral("Tolmak.Connect.ClosedByServer"));
    ASSERT_TRUE(wait([&] { return visitor.has(QStringLiteral("connection"), rtmp::codes::CONNECT_CLOSED); }));

    facility.send("quit\n");
    ASSERT_TRUE(wait([&] { return facility.process.state() == QProcess::NotRunning; }));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(facility.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(facility.process.exitCode(), 0) << facility.err.toStdString();
}
