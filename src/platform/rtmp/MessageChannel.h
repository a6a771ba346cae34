// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Session.h"
#include "platform/runtime/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime
namespace kivora::rtmp {

// The thin adapter between a socket and a protocol session, for both roles.
// Incoming bytes go to the session and its events to onEvent; the session's
// bytes (control messages, calls, replies, data) go to the socket at once;
// media waits in the send queue and goes one message at a time, each once
// Qt's buffer of the socket is empty, and the kernel holds at most a bounded
// share of unsent bytes (TCP_NOTSENT_LOWAT, KERNEL_UNSENT_MS at the rate the
// socket drained), so that calls overtake queued media and the queue's
// lateness rule sees the backlog. A video message goes in slices of whole
// chunks (MEDIA_SLICE_BYTES), each once the buffer is empty again; between
// them queued audio goes first, whole, and calls are not held behind the
// rest, as chunks of other chunk streams may come between a message's
// chunks. The next video message starts once the last is wholly written, and
// a message begun is finished, never dropped. Once the socket's
// buffer holds more than MAX_SOCKET_BACKLOG_BYTES the channel reads and
// writes no more and, from the event loop, fails with SendBacklogFull.
// Callbacks may delete the channel's owner; the channel checks that it survived.
class MessageChannel : public QObject {
    Q_OBJECT
public:
    // While reading is limited: what Qt may buffer of the peer's bytes
    // beyond what was read (at least a tick's budget), and how often the budget refills.
    static constexpr qint64 LIMITED_READ_BUFFER_BYTES = 16 * 1024;
    static constexpr int READ_TICK_MS = 50;

    // Takes the socket over as a child.
    MessageChannel(runtime::Runtime& runtime, Session::Role role, QTcpSocket* socket, QObject* parent = nullptr);
    ~MessageChannel() override;

    // Starts the handshake (the client's C0 and C1); call once the socket is connected.
    void start();
    // Drops the socket without further callbacks.
    void close();
    bool isOpen() const { return _socket != nullptr; }

    Session& session() { return _session; }
    const Session& session() const { return _session; }
    // Writes what the session has to send.
    void flush();
    void sendCommand(std::uint32_t streamId, const Command& command);
    void sendData(std::uint32_t streamId, std::uint32_t timestamp, const QString& name, const AmfValues& arguments);
    void queueMedia(QueuedMedia media);
    SendQueue& queue() { return _queue; }
    const SendQueue& queue() const { return _queue; }
    // Reads at most bytesPerSecond (0: nothing), or without a limit
    // (nothing). A limit caps what the socket buffers, so that once the
    // kernel's buffers are full the peer's sends stall behind TCP.
    void setReadLimit(std::optional<qint64> bytesPerSecond);
    std::optional<qint64> readLimit() const { return _readLimit; }

    // Milliseconds of a clock that does not wrap, from the runtime's clock.
    qint64 nowMs();
    // The kernel's smoothed round-trip time of the TCP connection, where it reports one.
    std::optional<double> kernelRttMs() const;
    // Bytes the kernel holds for the connection that it has not sent yet, where it tells.
    std::optional<qint64> kernelUnsentBytes() const;
    // The bound on them last set (TCP_NOTSENT_LOWAT); 0 before any.
    int kernelUnsentLimit() const { return _unsentLimit; }
    // Bytes of every kind the socket has handed the kernel since the channel
    // began: what the drain rate above is measured from.
    qint64 bytesDrained() const { return _bytesDrainedTotal; }
    QTcpSocket* socket() const { return _socket; }

    std::function<void()> onEstablished;
    std::function<void(SessionEvent& event)> onEvent;
    // The peer closed, the socket failed, or the protocol failed; once.
    std::function<void(FailureKind kind, const QString& reason)> onClosed;
    std::function<void(const QueuedMedia& media)> onMediaSent;
    std::function<void(std::uint32_t streamId)> onMediaDropped;
    // The stream's encoder should send a key frame now (SendQueue's rule).
    std::function<void(std::uint32_t streamId)> onKeyFrameWanted;

private:
    void readSocket();
    void refillReadBudget();
    void pumpMedia();
    // The next slice of the video message in progress.
    void writeSlice();
    // Hands bytes to the socket, unless it overflowed; past the backlog's
    // bound the channel fails from the event loop.
    void write(const QByteArray& bytes);
    void socketWrote(qint64 bytes);
    void limitKernelUnsent(int bytes);
    void lost(FailureKind kind, const QString& reason);
    // The kernel's bytes, window and round trip of the connection, in words.
    QString transportText() const;
    // Hands the drops and the key frame requests on; false when the channel
    // was deleted meanwhile.
    bool reportDrops();
    // Runs the session's events; false when the channel was deleted or closed meanwhile.
    bool dispatchEvents();

    runtime::Runtime& _runtime;
    Session _session;
    QPointer<QTcpSocket> _socket;
    SendQueue _queue;
    // The video message being written a slice at a time: its chunks, where
    // each ends, and how far they went to the socket.
    struct PartialMessage {
        QueuedMedia media;
        QByteArray bytes;
        std::vector<qsizetype> chunkEnds;
        std::size_t nextChunk = 0;
        qsizetype written = 0;
        std::uint32_t chunkSize = 0;
    };
    std::optional<PartialMessage> _partial;
    std::vector<std::uint32_t> _drops;
    // Starts away from zero, so that "never" (0) stays apart.
    runtime::Unwrapper _clock{1'000'000};
    bool _pumping = false;
    bool _overflowed = false;
    std::optional<qint64> _readLimit;
    qint64 _readBudget = 0;
    std::unique_ptr<runtime::Timer> _readTimer;
    int _unsentLimit = 0;
    qint64 _drainedBytes = 0;
    qint64 _bytesDrainedTotal = 0;
    qint64 _drainSinceMs = 0;
    // The command whose leaving Qt's buffer is logged (call timing).
    std::optional<double> _timedCommand;
};

} // namespace kivora::rtmp
