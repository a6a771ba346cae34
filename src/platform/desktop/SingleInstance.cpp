// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/SingleInstance.h"

#include "platform/desktop/InstanceMessage.h"

#include <QDir>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <optional>

namespace kivora::desktop {

namespace {
// Lets one process per socket path receive the argument lists of later ones. claim() picks the
// role under a lock file and must run before handOver(), which sends over the socket that claim()
// opened. On the primary, accept() wraps each connection in a Peer, which collects the message and
// ends in received() or rejected(); both answer with one byte. On the secondary, that byte, a
// disconnect or the timer ends the wait in finishHandOver(). Both sides depend on a running event
// loop once the role is decided.
Q_LOGGING_CATEGORY(lcInstance, "kivora.desktop.instance")

constexpr qint64 READ_BUFFER_BYTES = INVOCATION_LENGTH_BYTES + MAX_INVOCATION_BYTES + 1;

// The first instance's one-byte answer, once it is there.
std::optional<SingleInstance::HandOverResult> readAnswer(QLocalSocket& socket)
{
    char answer = 0;
    // No byte yet is not a refusal: the caller decides whether to wait on or give up. Any byte
    // other than INSTANCE_ACK counts as Refused.
    if (socket.read(&answer, 1) != 1)
        return std::nullopt;
    return answer == INSTANCE_ACK ? SingleInstance::HandOverResult::Delivered : SingleInstance::HandOverResult::Refused;
}
} // namespace

// One connection of a later instance, with its deadline.
class SingleInstance::Peer final : public QObject {
public:
    Peer(SingleInstance& owner, QLocalSocket* socket) : QObject(&owner), _socket(socket)
    {
        _socket->setParent(this);
        // Bounds what one connection can make this process buffer: the length prefix, the largest
        // message and one byte more.
        _socket->setReadBufferSize(READ_BUFFER_BYTES);
        // One deadline for the whole hand-over. Arriving data does not restart it, so a slow
        // sender cannot hold the connection open by trickling bytes.
        _deadline = owner._runtime.createTimer(HANDOVER_TIMEOUT_MS, 1);
        connect(_deadline.get(), &runtime::Timer::tick, this, [this, &owner] { owner.rejected(this); });
        connect(_socket, &QLocalSocket::readyRead, this, [this, &owner] { read(owner); });
        connect(_socket, &QLocalSocket::disconnected, this, [this, &owner] {
            if (!_done)
                owner.rejected(this);
        });
        _deadline->start();
    }

    void answer(char byte)
    {
        // Set before the socket is closed, because the disconnected handler would otherwise count
        // this answered peer as rejected.
        _done = true;
        _deadline->stop();
        _socket->write(&byte, 1);
        _socket->flush();
        _socket->disconnectFromServer();
        // Deferred, since this runs inside a signal of the peer's own socket or timer.
        deleteLater();
    }

    bool done() const { return _done; }

private:
    void read(SingleInstance& owner)
    {
        // Data can still arrive between the answer and the deferred deletion; it must not raise a
        // second invocation.
        if (_done)
            return;
        // A message may come in several pieces. The reader gathers them, and result() stays empty
        // until it can tell a complete message from a bad one.
        _reader.feed(_socket->read(READ_BUFFER_BYTES));
        if (const auto result = _reader.result()) {
            if (result->hasValue())
                owner.received(this, result->value());
            else
                owner.rejected(this);
        }
    }

    QLocalSocket* _socket;
    std::unique_ptr<runtime::Timer> _deadline;
    InvocationReader _reader;
    bool _done = false;
};

QString SingleInstance::sessionSocketPath()
{
    const QString key = qEnvironmentVariable(KEY_VARIABLE);
    if (QDir::isAbsolutePath(key))
        return key;
    const QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // With the runtime directory /run/user/1000 and no key set, this gives
    // /run/user/1000/kivora-video.instance; the key "test" gives /run/user/1000/test.
    return QDir(runtimeDir).filePath(key.isEmpty() ? QString::fromLatin1(DEFAULT_SOCKET_NAME) : key);
}

SingleInstance::SingleInstance(runtime::Runtime& runtime, QString socketPath, QObject* parent)
    : QObject(parent), _runtime(runtime), _socketPath(std::move(socketPath))
{}

// Peers are QObject children, which the base destructor would delete only after _server and the
// other members are gone.
SingleInstance::~SingleInstance()
{
    // Peers go before the server that accepted them.
    qDeleteAll(findChildren<Peer*>(Qt::FindDirectChildrenOnly));
}

SingleInstance::Role SingleInstance::claim()
{
    if (_role != Role::Undecided)
        return _role;
    // Two instances starting together must not both take a stale socket for
    // their own; the lock orders them. A lock whose owner died is taken over.
    QLockFile lock(_socketPath + QStringLiteral(".lock"));
    // The lock is held until claim() returns, so it covers the probe, the removal of a stale file
    // and listen() as one step.
    if (!lock.tryLock(CLAIM_LOCK_WAIT_MS)) {
        qCWarning(lcInstance) << "cannot lock" << lock.fileName() << "; running alone";
        return _role = Role::Standalone;
    }
    auto probe = std::make_unique<QLocalSocket>();
    probe->connectToServer(_socketPath);
    // The probe's connection is kept: handOver() sends over it instead of connecting again.
    if (probe->waitForConnected(HANDOVER_TIMEOUT_MS)) {
        _toPrimary = std::move(probe);
        return _role = Role::Secondary;
    }
    // Only these two errors show that nobody listens: no socket, or a socket file without a
    // listener. After any other, such as a timeout, removing the file could cut off a live
    // instance, so this process stays Secondary.
    const QLocalSocket::LocalSocketError error = probe->error();
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
        // Someone holds the socket but does not take connections in time.
        qCWarning(lcInstance) << "the running instance at" << _socketPath << "does not answer:" << probe->errorString();
        _toPrimary = std::move(probe);
        return _role = Role::Secondary;
    }
    // Nobody listens: a socket file left by an instance that died is removed.
    QLocalServer::removeServer(_socketPath);
    return _role = listen() ? Role::Primary : Role::Standalone;
}

bool SingleInstance::listen()
{
    _server = std::make_unique<QLocalServer>();
    // Must be set before listen(); it limits the socket to the same user.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) {
        qCWarning(lcInstance) << "cannot listen on" << _socketPath << ":" << _server->errorString()
                              << "; running alone";
        _server.reset();
        return false;
    }
    connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // Drains the queue, as several connections may be waiting when the signal is handled. Each
    // Peer is owned by this object.
    while (QLocalSocket* socket = _server->nextPendingConnection())
        new Peer(*this, socket);
}

void SingleInstance::received(Peer* peer, const QStringList& arguments)
{
    // Answered first, so the sender does not wait for the invoke slots and the deadline cannot
    // reject this peer while they run.
    peer->answer(INSTANCE_ACK);
    Q_EMIT _runtime.lifecycle().invoke(arguments);
}

void SingleInstance::rejected(Peer* peer)
{
    // The deadline and a disconnect can both report the same peer; only the first one counts.
    if (peer->done())
        return;
    ++_rejected;
    qCWarning(lcInstance) << "rejected a hand-over that was too large, malformed or incomplete";
    peer->answer(INSTANCE_NAK);
}

void SingleInstance::handOver(const QStringList& arguments)
{
    // A call made while another hand-over is running also gets NotSecondary; the running one goes
    // on undisturbed.
    if (_role != Role::Secondary || !_toPrimary || _handingOver)
        return finishLater(HandOverResult::NotSecondary);
    const auto message = encodeInvocation(arguments);
    if (!message)
        return finishLater(HandOverResult::TooLarge);
    _handingOver = true;
    _handOverTimer = _runtime.createTimer(HANDOVER_TIMEOUT_MS, 1);
    connect(_handOverTimer.get(), &runtime::Timer::tick, this, [this] { finishHandOver(HandOverResult::NoAnswer); });
    connect(_toPrimary.get(), &QLocalSocket::readyRead, this, [this] {
        if (const auto answered = readAnswer(*_toPrimary))
            finishHandOver(*answered);
    });
    connect(_toPrimary.get(), &QLocalSocket::disconnected, this, [this] {
        // The answer may have come with the close.
        finishHandOver(readAnswer(*_toPrimary).value_or(HandOverResult::NoAnswer));
    });
    _handOverTimer->start();
    _toPrimary->write(*message);
    _toPrimary->flush();
}

void SingleInstance::finishLater(HandOverResult result)
{
    // Queued, so the result arrives after handOver() has returned, and is dropped if this object
    // is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, result] { Q_EMIT handOverFinished(result); }, Qt::QueuedConnection);
}

void SingleInstance::finishHandOver(HandOverResult result)
{
    // Answer, disconnect and timeout compete; the first one settles the result.
    if (!_handingOver)
        return;
    _handingOver = false;
    _handOverTimer->stop();
    // Disconnected before abort(), which can itself emit disconnected and call back into this
    // object.
    _toPrimary->disconnect(this);
    _toPrimary->abort();
    Q_EMIT handOverFinished(result);
}

} // namespace kivora::desktop
