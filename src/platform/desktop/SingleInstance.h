// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/Runtime.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>

#include <memory>

namespace kivora::desktop {

// One client per user session. The first instance listens on a local socket;
// a later one finds it there, hands its arguments over and exits. The first
// raises the runtime's invoke notification with each list it receives. A
// socket left behind by an instance that died is recovered by the next one.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // Overrides the socket: an absolute path as it stands, another text as a
    // name in the user's runtime directory.
    static constexpr const char* KEY_VARIABLE = "KIVORA_INSTANCE_KEY";
    static constexpr const char* DEFAULT_SOCKET_NAME = "kivora-video.instance";
    // How long either side waits for the other during one hand-over.
    static constexpr int HANDOVER_TIMEOUT_MS = 5'000;
    // How long claim() waits for another instance that is claiming at the same time.
    static constexpr int CLAIM_LOCK_WAIT_MS = 5'000;

    enum class Role {
        Undecided,
        Primary, // this is the session's instance and listens
        Secondary, // another instance listens: hand over and exit
        Standalone, // no socket could be had; runs alone, reachable by no one
    };
    enum class HandOverResult {
        Delivered,
        Refused, // the first instance rejected the message
        NoAnswer, // it took the connection and never confirmed
        TooLarge, // the arguments do not fit in one message
        NotSecondary,
    };

    // The socket path of this session, from KIVORA_INSTANCE_KEY or the runtime directory.
    static QString sessionSocketPath();

    SingleInstance(runtime::Runtime& runtime, QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides the role once; later calls return it.
    Role claim();
    Role role() const { return _role; }
    QString socketPath() const { return _socketPath; }
    // Primary: the hand-overs that were received but rejected (too large, malformed, silent).
    int rejectedCount() const { return _rejected; }

    // Secondary: sends the arguments to the first instance. handOverFinished
    // follows from the event loop, never during this call.
    void handOver(const QStringList& arguments);

Q_SIGNALS:
    void handOverFinished(kivora::desktop::SingleInstance::HandOverResult result);

private:
    class Peer;
    bool listen();
    void accept();
    void received(Peer* peer, const QStringList& arguments);
    void rejected(Peer* peer);
    // Announces an outcome that is certain before anything was sent.
    void finishLater(HandOverResult result);
    void finishHandOver(HandOverResult result);

    runtime::Runtime& _runtime;
    QString _socketPath;
    Role _role = Role::Undecided;
    int _rejected = 0;
    std::unique_ptr<QLocalServer> _server;
    std::unique_ptr<QLocalSocket> _toPrimary;
    std::unique_ptr<runtime::Timer> _handOverTimer;
    bool _handingOver = false;
};

} // namespace kivora::desktop
