// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/MediaPort.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"

#include <QEventLoop>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kivora::check {

// A connection and one stream on it that the server agreed to publish or play.
struct LiveStream {
    std::unique_ptr<rtmp::Connection> connection;
    std::unique_ptr<rtmp::Stream> stream;
};

inline constexpr int LIVE_ANSWER_TIMEOUT_MS = 15'000;

// Connects to url and makes a stream; the error is the server's status or
// what went wrong.
Expected<LiveStream, QString> openLiveStream(runtime::Runtime& runtime, const QString& url);
// Publishes or plays name and waits for the server to agree. A player must
// listen to the stream before: the codec headers come with the answer.
Expected<bool, QString> startLiveStream(rtmp::Stream& stream, const QString& name, bool publish);

inline constexpr int LIVE_TICK_MS = 100;
// How long what is still queued behind the socket may take to go out at the end.
inline constexpr int LIVE_DRAIN_TIMEOUT_MS = 5'000;

// Runs the event loop for the given time, calling tick every LIVE_TICK_MS,
// and sooner done when done() holds after a tick, unless the connection or
// the stream fails first: the connection ends (the server's close included)
// or either reports an error. Returns that status.
std::optional<rtmp::Status> runLive(LiveStream& live, int milliseconds, const std::function<void()>& tick,
                                    const std::function<bool()>& done = {});

// A report's "failure": the status's code and description, or null.
QJsonValue failureValue(const std::optional<rtmp::Status>& failure);
// What standard error says of a failure after so many of the asked seconds.
QString failureText(const rtmp::Status& failure, double seconds, int askedSeconds);

// Hands a publish pipeline's media to a published stream and counts what the
// stream's socket took. A message counts once the stream's send queue holds
// nothing handed at or before it, as update() and every hand-over read the
// queue, so what still waits in the queue when the connection fails is never
// counted. With reliable video (the default) nothing leaves the queue any
// other way. Sequence headers go out uncounted.
class DeliveredMedia final : public media::MediaSink {
public:
    struct Totals {
        quint64 videoFrames = 0;
        quint64 keyFrames = 0;
        quint64 videoBytes = 0;
        quint64 audioFrames = 0;
        quint64 audioBytes = 0;
    };

    DeliveredMedia(const runtime::Clock& clock, rtmp::Stream& stream);
    void sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key) override;
    void sendAudioMessage(quint32 timestampMs, const QByteArray& body) override;

    // Counts what left the queue; does nothing once the stream has ended.
    void update();
    // Nothing handed over waits to be counted.
    bool settled() const { return _waiting.empty(); }
    const Totals& totals() const { return _totals; }

private:
    struct Handed {
        qint32 atMs; // read after the hand-over, so never before the queue's own stamp
        bool video;
        bool key;
        quint64 bytes;
    };

    const runtime::Clock& _clock;
    QPointer<rtmp::Stream> _stream;
    std::deque<Handed> _waiting;
    Totals _totals;
};

} // namespace kivora::check
