// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/MessageChannel.h"

#include "platform/rtmp/Limits.h"
#include "platform/runtime/Runtime.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>

#ifdef __linux__
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

// Carries a protocol session over a TCP socket and shares the socket between urgent bytes and
// queued media. readSocket() feeds received bytes to the session, flushes its answers, then hands
// its events to the callbacks. Commands and data leave at once through flush(), while media goes
// into _queue and pumpMedia() takes it out when Qt's buffer is empty, resumed by socketWrote().
// _partial holds the video message being sliced, and flush(), pumpMedia() and writeSlice() all
// advance it. Failures end in lost(), which closes before it reports, and after a callback the
// code checks that the channel still exists.
Q_LOGGING_CATEGORY(lcRtmpChannel, "kivora.rtmp.channel")
// Each command's way through the channel: sent ("out", with the bytes ahead
// of it in Qt's buffer and the media queued behind it), received ("in"), and
// for the last one sent the moment Qt's buffer has handed it wholly to the
// kernel ("written"); each with the wall clock in seconds and the kernel's
// view of the connection. Off unless enabled
// (QT_LOGGING_RULES="kivora.rtmp.calltiming.debug=true").
Q_LOGGING_CATEGORY(lcRtmpCallTiming, "kivora.rtmp.calltiming", QtWarningMsg)

namespace kivora::rtmp {

namespace {

// Audio and video need separate chunk streams because pumpMedia() sends audio between the chunks
// of an unfinished video message.
std::uint32_t chunkStreamFor(MessageType type) { return type == MessageType::Audio ? CSID_AUDIO : CSID_VIDEO; }

// Gives seconds with three decimals, despite the name: 1500 ms becomes "1.500".
QString wallMs() { return QString::number(QDateTime::currentMSecsSinceEpoch() / 1000.0, 'f', 3); }

} // namespace

MessageChannel::MessageChannel(runtime::Runtime& runtime, Session::Role role, QTcpSocket* socket, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _session(role, static_cast<std::uint32_t>(runtime.clock().millisSinceStart())),
      _socket(socket)
{
    // As a child the socket would die together with the channel; close() undoes this first.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The first drain window starts here; left at 0, it would seem far too long and the first
    // measured rate would come out too low.
    _drainSinceMs = nowMs();
    limitKernelUnsent(MIN_KERNEL_UNSENT_BYTES);
    connect(socket, &QTcpSocket::readyRead, this, &MessageChannel::readSocket);
    connect(socket, &QTcpSocket::bytesWritten, this, &MessageChannel::socketWrote);
    // A closing peer can raise both this signal and errorOccurred. The first to arrive wins, as
    // lost() closes the channel and close() disconnects the socket's signals.
    connect(socket, &QTcpSocket::disconnected, this,
            [this] { lost(FailureKind::PeerClosed, QStringLiteral("the peer closed the connection")); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The text is fetched before lost(), which clears _socket.
        const QString text = _socket ? _socket->errorString() : QStringLiteral("socket error");
        lost(error == QAbstractSocket::RemoteHostClosedError ? FailureKind::PeerClosed : FailureKind::SocketError,
             text);
    });
}

// Goes through close() so that the socket is left to deleteLater() and not destroyed as a child,
// possibly inside its own signal.
MessageChannel::~MessageChannel() { close(); }

void MessageChannel::close()
{
    if (!_socket)
        return;
    // _socket is cleared first, so isOpen() is false and any nested call finds the channel closed.
    // Signals are disconnected before abort(), or its disconnected signal would reach lost() and
    // report a deliberate close as a lost peer.
    QTcpSocket* socket = _socket;
    _socket = nullptr;
    _partial.reset();
    socket->disconnect(this);
    socket->abort();
    // The socket may be the sender of the signal being handled: delete it later.
    socket->setParent(nullptr);
    socket->deleteLater();
}

void MessageChannel::start()
{
    // Options of a socket that was not yet connected at construction are lost.
    if (_socket)
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Still 0 if the constructor could not set the option, for instance because the socket had no
    // descriptor yet.
    if (_unsentLimit == 0)
        limitKernelUnsent(MIN_KERNEL_UNSENT_BYTES);
    _session.start();
    flush();
}

// The cast keeps the low 32 bits, which wrap after about 49.7 days; _clock carries the count on
// past that point.
qint64 MessageChannel::nowMs() { return _clock.extend(static_cast<quint32>(_runtime.clock().millisSinceStart())); }

std::optional<double> MessageChannel::kernelRttMs() const
{
#ifdef __linux__
    if (!_socket || _socket->socketDescriptor() < 0)
        return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(static_cast<int>(_socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    // The kernel reports microseconds: 42500 becomes 42.5 ms.
    return info.tcpi_rtt / 1000.0;
#else
    return std::nullopt;
#endif
}

std::optional<qint64> MessageChannel::kernelUnsentBytes() const
{
#ifdef __linux__
    if (!_socket || _socket->socketDescriptor() < 0)
        return std::nullopt;
    int unsent = 0;
    // SIOCOUTQNSD counts bytes not sent yet, leaving out those sent but not acknowledged.
    if (ioctl(static_cast<int>(_socket->socketDescriptor()), SIOCOUTQNSD, &unsent) != 0)
        return std::nullopt;
    return unsent;
#else
    return std::nullopt;
#endif
}

void MessageChannel::limitKernelUnsent(int bytes)
{
#ifdef __linux__
    if (!_socket || _socket->socketDescriptor() < 0)
        return;
    // _unsentLimit changes only on success, so after a failure it keeps differing from the wanted
    // value and a later socketWrote() tries again.
    if (setsockopt(static_cast<int>(_socket->socketDescriptor()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes,
                   sizeof bytes) == 0)
        _unsentLimit = bytes;
#else
    Q_UNUSED(bytes);
#endif
}

void MessageChannel::socketWrote(qint64 bytes)
{
    // The bound follows the rate the socket drained at over the last second.
    _drainedBytes += bytes;
    _bytesDrainedTotal += bytes;
    // An empty Qt buffer means that the last command, written earlier, has passed to the kernel
    // completely.
    if (_timedCommand && _socket && _socket->bytesToWrite() == 0) {
        qCDebug(lcRtmpCallTiming).noquote()
            << "written" << *_timedCommand << "at" << wallMs() << "queue" << _queue.bytes() << transportText();
        _timedCommand.reset();
    }
    const qint64 now = nowMs();
    if (now - _drainSinceMs >= 1000) {
        // The window may run longer than a second, so its real length is the divisor. With 500,000
        // bytes in 1,250 ms the rate is 400,000 bytes/s, and 50 ms of that gives a limit of 20,000
        // bytes. Rates below 81,920 bytes/s get the 4 KiB floor, those above 1,310,720 the 64 KiB
        // ceiling.
        const qint64 perSecond = _drainedBytes * 1000 / (now - _drainSinceMs);
        const int wanted = static_cast<int>(
            std::clamp<qint64>(perSecond * KERNEL_UNSENT_MS / 1000, MIN_KERNEL_UNSENT_BYTES, MAX_KERNEL_UNSENT_BYTES));
        if (wanted != _unsentLimit)
            limitKernelUnsent(wanted);
        _drainedBytes = 0;
        _drainSinceMs = now;
    }
    // This is what resumes a pumpMedia() loop that stopped because Qt's buffer was not empty.
    pumpMedia();
}

void MessageChannel::flush()
{
    if (!_socket)
        return;
    // The rest of a message was cut into chunks of the size before a change:
    // it goes ahead of the announcement.
    if (_partial && _partial->chunkSize != _session.outgoingChunkSize() && _partial->written < _partial->bytes.size()) {
        write(_partial->bytes.mid(_partial->written));
        // Marks the message as wholly written without reporting it. The next pumpMedia() finds no
        // chunk left, resets _partial and calls onMediaSent.
        _partial->written = _partial->bytes.size();
        _partial->nextChunk = _partial->chunkEnds.size();
    }
    if (!_socket || !_session.hasOutput())
        return;
    write(_session.takeOutput());
}

void MessageChannel::write(const QByteArray& bytes)
{
    // After an overflow further bytes are discarded, as the failure is already queued.
    if (_overflowed || !_socket)
        return;
    _socket->write(bytes);
    if (_socket->bytesToWrite() <= MAX_SOCKET_BACKLOG_BYTES)
        return;
    // Reported from the event loop: the caller may be in the middle of a call
    // that a close must not cut short.
    _overflowed = true;
    const QString reason =
        QStringLiteral("the peer stopped reading: more than %1 bytes wait to be sent").arg(MAX_SOCKET_BACKLOG_BYTES);
    qCWarning(lcRtmpChannel) << reason;
    // With this as the context object, Qt discards the queued call if the channel is deleted
    // first; if it was merely closed, lost() returns at once.
    QMetaObject::invokeMethod(
        this, [this, reason] { lost(FailureKind::SendBacklogFull, reason); }, Qt::QueuedConnection);
}

void MessageChannel::sendCommand(std::uint32_t streamId, const Command& command)
{
    // The difference in pending output around the call is the encoded size of this command, which
    // the log line prints.
    const std::size_t before = _session.pendingOutput();
    _session.sendCommand(streamId, command);
    if (lcRtmpCallTiming().isDebugEnabled() && _socket) {
        qCDebug(lcRtmpCallTiming).noquote() << "out" << command.name << command.transactionId << "at" << wallMs()
                                            << "bytes" << (_session.pendingOutput() - before) << "qt"
                                            << _socket->bytesToWrite() << "queue" << _queue.bytes() << transportText();
        _timedCommand = command.transactionId;
    }
    flush();
}

QString MessageChannel::transportText() const
{
#ifdef __linux__
    if (!_socket || _socket->socketDescriptor() < 0)
        return {};
    const int fd = static_cast<int>(_socket->socketDescriptor());
    int queued = 0;
    int unsent = 0;
    // SIOCOUTQ counts unsent and unacknowledged bytes together, so the difference below is what is
    // in flight. Results are not checked: a failed call leaves zeros in a text that is only
    // logged.
    ioctl(fd, SIOCOUTQ, &queued);
    ioctl(fd, SIOCOUTQNSD, &unsent);
    tcp_info info{};
    socklen_t length = sizeof info;
    getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length);
    return QStringLiteral("kernel unsent %1 unacked %2 cwnd %3 ssthresh %4 rtt %5 retrans %6 lost %7")
        .arg(unsent)
        .arg(queued - unsent)
        .arg(info.tcpi_snd_cwnd)
        .arg(info.tcpi_snd_ssthresh)
        .arg(info.tcpi_rtt / 1000.0)
        .arg(info.tcpi_total_retrans)
        .arg(info.tcpi_lost);
#else
    return {};
#endif
}

void MessageChannel::sendData(std::uint32_t streamId, std::uint32_t timestamp, const QString& name,
                              const AmfValues& arguments)
{
    _session.sendData(streamId, timestamp, name, arguments);
    flush();
}

void MessageChannel::queueMedia(QueuedMedia media)
{
    // The push itself can drop frames, so drops are reported before the size is checked. Both
    // reportDrops() and lost() run callbacks that may delete the channel, hence the returns
    // straight after them.
    const qint64 now = nowMs();
    media.enqueuedMs = now;
    _drops.clear();
    _queue.push(std::move(media), now, _drops);
    if (!reportDrops())
        return;
    if (_queue.bytes() > MAX_QUEUED_MEDIA_BYTES) {
        lost(FailureKind::MediaQueueFull, QStringLiteral("send queue over its limit"));
        return;
    }
    pumpMedia();
}

bool MessageChannel::reportDrops()
{
    QPointer<MessageChannel> guard(this);
    // The list is moved out first because a callback may call queueMedia(), which clears _drops
    // during the loop.
    const std::vector<std::uint32_t> drops = std::exchange(_drops, {});
    for (std::uint32_t streamId : drops) {
        if (onMediaDropped)
            onMediaDropped(streamId);
        if (!guard)
            return false;
    }
    for (std::uint32_t streamId : _queue.takeKeyFrameRequests(nowMs())) {
        if (onKeyFrameWanted)
            onKeyFrameWanted(streamId);
        if (!guard)
            return false;
    }
    return true;
}

void MessageChannel::pumpMedia()
{
    // _pumping stops nested runs, as when onMediaSent queues more media. Before the handshake is
    // done media stays queued, and readSocket() pumps again after reading.
    if (_pumping || !_socket || !_session.established() || _overflowed)
        return;
    _pumping = true;
    QPointer<MessageChannel> guard(this);
    // A slice or an audio message at a time, each once Qt has handed the last
    // to the kernel: what waits stays in the queue, behind calls and replies.
    while (_socket && _socket->bytesToWrite() == 0) {
        _drops.clear();
        const qint64 now = nowMs();
        // While a video message is unfinished just audio may be taken, since the next video must
        // not start between its chunks.
        std::optional<QueuedMedia> next = _partial ? _queue.popAudio(now, _drops) : _queue.pop(now, _drops);
        if (!reportDrops())
            return;
        if (next && next->type == MessageType::Audio) {
            // Audio goes through the session's output, and flush() writes it whole along with
            // anything else pending there.
            _session.sendMessage(chunkStreamFor(next->type), next->type, next->streamId, next->timestamp,
                                 next->payload);
            flush();
            if (onMediaSent)
                onMediaSent(*next);
            if (!guard)
                return;
            continue;
        }
        if (next) {
            _partial.emplace();
            // Remembered so that flush() notices a later change of the outgoing chunk size. The
            // payload is encoded before next is moved from.
            _partial->chunkSize = _session.outgoingChunkSize();
            _session.encodeMessage(chunkStreamFor(next->type), next->type, next->streamId, next->timestamp,
                                   next->payload, _partial->bytes, _partial->chunkEnds);
            _partial->media = std::move(*next);
        }
        if (!_partial)
            break;
        writeSlice();
        if (_partial && _partial->written >= _partial->bytes.size()) {
            // The media is moved out and _partial reset before the callback, so a callback that
            // closes or deletes the channel leaves nothing here in use.
            const QueuedMedia sent = std::move(_partial->media);
            _partial.reset();
            if (onMediaSent)
                onMediaSent(sent);
            if (!guard)
                return;
        }
    }
    _pumping = false;
}

void MessageChannel::writeSlice()
{
    PartialMessage& m = *_partial;
    // Reached when flush() has already written the rest of the message.
    if (m.nextChunk >= m.chunkEnds.size()) {
        m.written = m.bytes.size();
        return;
    }
    // Whole chunks, as many as fit in a slice, at least one.
    std::size_t last = m.nextChunk;
    // With chunk ends 1500, 3000 and 4500, the first slice ends at 3000, because 4500 would exceed
    // 4096, and the second carries the last 1500 bytes. A chunk larger than the slice size goes
    // alone.
    while (last + 1 < m.chunkEnds.size() && m.chunkEnds[last + 1] - m.written <= MEDIA_SLICE_BYTES)
        ++last;
    const qsizetype end = m.chunkEnds[last];
    const qsizetype from = m.written;
    m.written = end;
    m.nextChunk = last + 1;
    // A message that fits in one slice is passed on as it is, without cutting out a part.
    write(from == 0 && end == m.bytes.size() ? m.bytes : m.bytes.mid(from, end - from));
}

void MessageChannel::setReadLimit(std::optional<qint64> bytesPerSecond)
{
    if (bytesPerSecond)
        bytesPerSecond = std::max<qint64>(0, *bytesPerSecond);
    _readLimit = bytesPerSecond;
    // A new limit starts with no budget, so nothing is read until the next tick. A limit of 0 has
    // no timer and never gets any.
    _readBudget = 0;
    if (!bytesPerSecond || *bytesPerSecond == 0) {
        _readTimer.reset();
    } else if (!_readTimer) {
        // Created once and kept when the rate changes, as refillReadBudget() looks up _readLimit
        // at each tick.
        _readTimer = _runtime.createTimer(READ_TICK_MS, 0);
        connect(_readTimer.get(), &runtime::Timer::tick, this, &MessageChannel::refillReadBudget);
        _readTimer->start();
    }
    if (!_socket)
        return;
    // At 1,000,000 bytes/s a tick needs 50,000 bytes, more than the 16 KiB minimum; at 100,000 it
    // needs 5,000 and the minimum stands.
    if (bytesPerSecond) {
        // At least a tick's budget, or the rate could not be reached.
        _socket->setReadBufferSize(std::max(LIMITED_READ_BUFFER_BYTES, *bytesPerSecond * READ_TICK_MS / 1000));
    } else {
        // For Qt a size of 0 means an unlimited buffer.
        _socket->setReadBufferSize(0);
        // What waits in the socket's buffer brings no readyRead of its own.
        QMetaObject::invokeMethod(this, &MessageChannel::readSocket, Qt::QueuedConnection);
    }
}

void MessageChannel::refillReadBudget()
{
    if (!_readLimit)
        return;
    // Saved up for two ticks at most: the rate holds over any stretch.
    const qint64 perTick = std::max<qint64>(1, *_readLimit * READ_TICK_MS / 1000);
    // At 100,000 bytes/s each tick adds 5,000 bytes and the budget stops growing at 10,000.
    _readBudget = std::min(_readBudget + perTick, 2 * perTick);
    readSocket();
}

void MessageChannel::readSocket()
{
    QPointer<MessageChannel> guard(this);
    while (_socket && !_overflowed && _socket->bytesAvailable() > 0) {
        // What the socket holds, up to 256 KiB: a read allocates all it asks for.
        qint64 wanted = std::min<qint64>(_socket->bytesAvailable(), 256 * 1024);
        if (_readLimit)
            wanted = std::min(wanted, _readBudget);
        if (wanted <= 0)
            break;
        const QByteArray data = _socket->read(wanted);
        if (_readLimit)
            _readBudget -= data.size();
        // Compared after receive() to catch the one read that completes the handshake, so
        // onEstablished runs before that read's events are dispatched.
        const bool wasEstablished = _session.established();
        _session.receive(data);
        // The session's answers leave before any callback runs, since a callback may close the
        // channel.
        flush();
        if (!wasEstablished && _session.established() && onEstablished) {
            onEstablished();
            if (!guard || !_socket)
                return;
        }
        // False may mean that this object is gone, so no member may be touched from here on.
        if (!dispatchEvents())
            return;
    }
    if (guard)
        pumpMedia();
}

bool MessageChannel::dispatchEvents()
{
    QPointer<MessageChannel> guard(this);
    std::vector<SessionEvent> events = _session.takeEvents();
    for (SessionEvent& e : events) {
        // Skipped because readSocket() announces the handshake itself through onEstablished.
        if (e.kind == SessionEvent::Kind::HandshakeDone)
            continue;
        if (e.kind == SessionEvent::Kind::Failed) {
            qCWarning(lcRtmpChannel) << "protocol failure:" << e.error;
            // Events after a failure are not delivered.
            lost(e.failure, e.error);
            return false;
        }
        if (e.kind == SessionEvent::Kind::Command)
            qCDebug(lcRtmpCallTiming).noquote()
                << "in" << e.command.name << e.command.transactionId << "at" << wallMs() << transportText();
        if (onEvent)
            onEvent(e);
        if (!guard || !_socket)
            return false;
    }
    // Sends what handlers gave the session directly, without sendCommand() or sendData().
    flush();
    return true;
}

void MessageChannel::lost(FailureKind kind, const QString& reason)
{
    if (!_socket)
        return;
    // Closing first makes any further lost() return above, which keeps onClosed to a single call.
    // The callback comes last because it may delete the channel.
    close();
    if (onClosed)
        onClosed(kind, reason);
}

} // namespace kivora::rtmp
