// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/InstanceMessage.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/ProgramRun.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using kivora::desktop::SingleInstance;
using kivora::runtime::SimulatedRuntime;
using kivora::test::waitFor;
using Role = SingleInstance::Role;
using HandOverResult = SingleInstance::HandOverResult;

namespace {

// Leaves a socket file as a crashed instance does: bound, then closed
// without being removed, so that connecting to it is refused.
bool leaveStaleSocket(const QString& path)
{
    // A raw socket is used because QLocalServer removes its file on closing, and here the file has
    // to stay.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // sun_path is a fixed array and needs room for the closing zero, so a path that just fills it
    // is refused too. The zero itself comes from the empty initialisation of address.
    if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    // bind() creates the file. Without a listen() nobody accepts, so connecting is refused even
    // before the close.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Invocations that reached a runtime.
struct Invocations {
    QList<QStringList> all;
    // The lambda points to this object, which therefore has to stay where it is while the runtime
    // can still invoke.
    void watch(SimulatedRuntime& rt)
    {
        QObject::connect(&rt.lifecycle(), &kivora::runtime::AppLifecycle::invoke,
                         [this](const QStringList& arguments) { all.append(arguments); });
    }
};

// The first instance and the later ones get separate runtimes, so a test can move the clock of one
// side alone. Invocations are recorded on the first side only.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("instance"));
        invocations.watch(firstRuntime);
    }

    // Hands over and waits for the outcome; an empty optional means that none came while waiting.
    std::optional<HandOverResult> handOver(SingleInstance& from, const QStringList& arguments)
    {
        std::optional<HandOverResult> result;
        const QMetaObject::Connection finished =
            QObject::connect(&from, &SingleInstance::handOverFinished, [&](HandOverResult r) { result = r; });
        from.handOver(arguments);
        // The outcome follows the call, also when it is certain at once: a caller may wait for it in an event loop.
        EXPECT_FALSE(result.has_value()) << "handOverFinished came during handOver";
        waitFor([&] { return result.has_value(); });
        // The lambda writes to a local variable, so the connection must not outlive this call.
        QObject::disconnect(finished);
        return result;
    }

    // Sends raw bytes as a later instance would and returns the answer byte, if any.
    std::optional<char> sendRaw(const QByteArray& bytes, qint64 advanceMs = 0)
    {
        // A bare socket bypasses the encoder and its checks, so broken messages reach the first
        // instance as they are.
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(30'000))
            return std::nullopt;
        socket.write(bytes);
        socket.flush();
        if (advanceMs > 0) {
            // The first instance must have accepted the connection before its clock moves;
            // otherwise the time would pass before its time-out has begun.
            waitFor([&] { return first->findChildren<QLocalSocket*>().size() > 0; });
            firstRuntime.advance(advanceMs);
        }
        // Either an answer or a closed connection ends the wait; in the second case there may be
        // nothing to read, and the result is empty.
        waitFor([&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; });
        char answer = 0;
        if (socket.read(&answer, 1) != 1)
            return std::nullopt;
        return answer;
    }

    QTemporaryDir dir;
    QString path;
    SimulatedRuntime firstRuntime;
    SimulatedRuntime secondRuntime;
    Invocations invocations;
    // Declared after the runtimes and so destroyed before them, since it works with firstRuntime.
    std::unique_ptr<SingleInstance> first;
};

TEST_F(SingleInstanceTest, ASecondInstanceHandsItsArgumentsToTheFirst)
{
    first = std::make_unique<SingleInstance>(firstRuntime, path);
    ASSERT_EQ(first->claim(), Role::Primary);
    // Claiming again keeps the role; the instance does not mistake its own socket for another's.
    EXPECT_EQ(first->claim(), Role::Primary);

    const QStringList arguments{QStringLiteral("kivora://h/svc?protocol=https&visitorLogin=bob&visitorPassword=x"),
                                QStringLiteral("second")};
    SingleInstance second(secondRuntime, path);
    ASSERT_EQ(second.claim(), Role::Secondary);
    EXPECT_EQ(handOver(second, arguments), HandOverResult::Delivered);
    // The sender's outcome and the invocation in the first runtime are separate events, so each is
    // waited for.
    ASSERT_TRUE(waitFor([&] { return invocations.all.size() == 1; }));
    EXPECT_EQ(invocations.all[0], arguments);

    // A third launch reaches the same instance.
    SimulatedRuntime thirdRuntime;
    SingleInstance third(thirdRuntime, path);
    ASSERT_EQ(third.claim(), Role::Secondary);
    // A launch without arguments is still delivered, as an invocation with an empty list.
    EXPECT_EQ(handOver(third, {}), HandOverResult::Delivered);
    ASSERT_TRUE(waitFor([&] { return invocations.all.size() == 2; }));
    EXPECT_EQ(invocations.all[1], QStringList{});
    EXPECT_EQ(first->rejectedCount(), 0);
}

TEST_F(SingleInstanceTest, TheSocketGoesWithTheInstanceAndTheNextLaunchTakesOver)
{
    first = std::make_unique<SingleInstance>(firstRuntime, path);
    ASSERT_EQ(first->claim(), Role::Primary);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Destroying the instance removes the socket file, so the next launch finds the path free.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(path));

    SingleInstance next(secondRuntime, path);
    EXPECT_EQ(next.claim(), Role::Primary);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsRecovered)
{
    ASSERT_TRUE(leaveStaleSocket(path));
    first = std::make_unique<SingleInstance>(firstRuntime, path);
    // The file exists but nobody answers behind it, so the claim replaces it instead of taking the
    // role of a later instance.
    ASSERT_EQ(first->claim(), Role::Primary);

    SingleInstance second(secondRuntime, path);
    ASSERT_EQ(second.claim(), Role::Secondary);
    // The recovered socket must also work, which a real hand-over shows.
    EXPECT_EQ(handOver(second, {QStringLiteral("after-crash")}), HandOverResult::Delivered);
    ASSERT_TRUE(waitFor([&] { return invocations.all.size() == 1; }));
    EXPECT_EQ(invocations.all[0], QStringList{QStringLiteral("after-crash")});
}

TEST_F(SingleInstanceTest, BadHandOversAreRefusedAndRaiseNothing)
{
    first = std::make_unique<SingleInstance>(firstRuntime, path);
    ASSERT_EQ(first->claim(), Role::Primary);
    const QByteArray tooLarge("\x00\x01\x00\x01", 4); // 65537 bytes declared
    // Five payload bytes: four declare an argument of 9 bytes, and only the "z" follows. The size
    // is given because the literal contains zero bytes, at which a plain C string would end.
    const QByteArray malformed = QByteArray("\x00\x00\x00\x05\x00\x00\x00\x09z", 9);

    EXPECT_EQ(sendRaw(tooLarge), kivora::desktop::INSTANCE_NAK);
    EXPECT_EQ(sendRaw(malformed), kivora::desktop::INSTANCE_NAK);
    // A peer that stops half-way is dropped at the hand-over time-out.
    EXPECT_EQ(sendRaw(QByteArray("\x00\x00", 2), SingleInstance::HANDOVER_TIMEOUT_MS), kivora::desktop::INSTANCE_NAK);
    // Each of the three refusals counts once, the one by time-out included.
    EXPECT_EQ(first->rejectedCount(), 3);

    // A good message after them still arrives.
    EXPECT_EQ(sendRaw(*kivora::desktop::encodeInvocation({QStringLiteral("ok")})), kivora::desktop::INSTANCE_ACK);
    ASSERT_TRUE(waitFor([&] { return invocations.all.size() == 1; }));
    EXPECT_EQ(invocations.all[0], QStringList{QStringLiteral("ok")});
}

TEST_F(SingleInstanceTest, AHandOverThatCannotBeDeliveredSaysWhy)
{
    // Too large to send: nothing leaves this side.
    first = std::make_unique<SingleInstance>(firstRuntime, path);
    ASSERT_EQ(first->claim(), Role::Primary);
    SingleInstance second(secondRuntime, path);
    ASSERT_EQ(second.claim(), Role::Secondary);
    // The text alone fills the payload limit, so its length field takes the message over it.
    EXPECT_EQ(handOver(second, {QString(kivora::desktop::MAX_INVOCATION_BYTES, QLatin1Char('x'))}),
              HandOverResult::TooLarge);
    // Only an instance whose claim made it Secondary may hand over; the primary gets an outcome
    // instead of a message to itself.
    EXPECT_EQ(handOver(*first, {QStringLiteral("self")}), HandOverResult::NotSecondary);
    EXPECT_TRUE(invocations.all.isEmpty());

    // A listener that never answers: the wait ends at the time-out.
    const QString silentPath = dir.filePath(QStringLiteral("silent"));
    // Listening is enough for a connection to succeed, so the claim below finds a first instance
    // that then stays silent.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(silentPath));
    SingleInstance third(secondRuntime, silentPath);
    ASSERT_EQ(third.claim(), Role::Secondary);
    // The handOver() helper does not fit here: it waits for the outcome without moving the
    // simulated clock, and this outcome depends on that clock.
    std::optional<HandOverResult> result;
    QObject::connect(&third, &SingleInstance::handOverFinished, [&](HandOverResult r) { result = r; });
    third.handOver({QStringLiteral("anyone?")});
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
    // Just before the limit the hand-over is still open; the last millisecond ends it.
    secondRuntime.advance(SingleInstance::HANDOVER_TIMEOUT_MS - 1);
    EXPECT_FALSE(result.has_value());
    secondRuntime.advance(1);
    EXPECT_EQ(result, HandOverResult::NoAnswer);
}

TEST(SingleInstanceSocket, KeyedOnTheRuntimeDirectoryOrTheOverride)
{
    QTemporaryDir runtimeDir;
    // The XDG specification wants the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Environment variables belong to the whole process, so the old values are kept and put back
    // for the tests that follow.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedKey = qgetenv(SingleInstance::KEY_VARIABLE);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));

    struct Case {
        std::optional<QByteArray> key;
        QString path;
    };
    // An unset and an empty key both give the default name, a plain name lands in the runtime
    // directory, and an absolute path is used as it stands.
    const QList<Case> cases{
        {std::nullopt, runtimeDir.filePath(QStringLiteral("kivora-video.instance"))},
        {QByteArray(), runtimeDir.filePath(QStringLiteral("kivora-video.instance"))},
        {QByteArray("test-4711"), runtimeDir.filePath(QStringLiteral("test-4711"))},
        {QByteArray("/tmp/elsewhere/instance"), QStringLiteral("/tmp/elsewhere/instance")},
    };
    for (const Case& c : cases) {
        // The optional keeps "not set" apart from "set but empty", which an empty byte array alone
        // would blur.
        if (c.key)
            qputenv(SingleInstance::KEY_VARIABLE, *c.key);
        else
            qunsetenv(SingleInstance::KEY_VARIABLE);
        EXPECT_EQ(SingleInstance::sessionSocketPath(), c.path) << (c.key ? c.key->constData() : "(unset)");
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // qgetenv() returns a null array for a variable that was not set; such a key is removed again
    // rather than set to nothing.
    if (savedKey.isNull())
        qunsetenv(SingleInstance::KEY_VARIABLE);
    else
        qputenv(SingleInstance::KEY_VARIABLE, savedKey);
}

// The client's way in two real processes: a second launch hands over and
// exits, and a launch after the first was killed takes its place.
TEST(SingleInstanceProcesses, LaterLaunchesReachTheFirstAndACrashedOneIsReplaced)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A key in the temporary folder keeps the probes away from an instance running in the user's
    // session.
    env.insert(QString::fromLatin1(SingleInstance::KEY_VARIABLE), dir.filePath(QStringLiteral("instance")));
    const QString probe = QStringLiteral(KIVORA_INSTANCE_PROBE);

    // The probe prints "primary" after its claim, so once this returns true later launches can
    // find the socket. A probe that exits ends the wait early.
    const auto startPrimary = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.start(probe, {});
        return waitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }) &&
               p.readLine().trimmed() == "primary";
    };
    const auto nextLine = [](QProcess& p) {
        waitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; });
        return QString::fromUtf8(p.readLine()).trimmed();
    };

    QProcess firstProcess;
    ASSERT_TRUE(startPrimary(firstProcess)) << firstProcess.readAllStandardError().toStdString();
    const QString uri = QStringLiteral("kivora://h/svc?protocol=http&visitorLogin=ann&visitorPassword=p");
    // The second launch runs to its end here, and its status 0 says that the hand-over was
    // delivered.
    const auto second = kivora::test::runProgram(probe, {uri, QStringLiteral("extra")}, env);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(second.out.trimmed(), QStringLiteral("delivered"));
    EXPECT_EQ(nextLine(firstProcess), QStringLiteral("invoke:") + uri + QStringLiteral("|extra"));

    // kill() gives the process no chance to clean up, unlike an orderly end, so the socket file
    // stays.
    firstProcess.kill();
    ASSERT_TRUE(firstProcess.waitForFinished(30'000));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("instance")))); // left behind by the crash

    QProcess replacement;
    // The same path now holds a dead socket; printing "primary" shows that the new process took it
    // over.
    ASSERT_TRUE(startPrimary(replacement)) << replacement.readAllStandardError().toStdString();
    const auto third = kivora::test::runProgram(probe, {QStringLiteral("again")}, env);
    EXPECT_EQ(third.status, 0) << third.err.toStdString();
    EXPECT_EQ(nextLine(replacement), QStringLiteral("invoke:again"));
    // A primary runs until it is killed. Waiting for its end lets the QProcess and the folder be
    // destroyed without a live process behind them.
    replacement.kill();
    replacement.waitForFinished(30'000);
}

} // namespace
