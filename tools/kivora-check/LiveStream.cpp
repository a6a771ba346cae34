// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "LiveStream.h"

#include "platform/media/FlvMedia.h"

#include <QJsonObject>

#include <optional>

namespace kivora::check {

namespace {

// The first status, or none within the time-out.
template <typename Source>
std::optional<rtmp::Status> awaitStatus(Source* source, const std::function<bool(const rtmp::Status&)>& wanted)
{
    std::optional<rtmp::Status> answer;
    // The loop is also the context of the connection and of the timer. It is declared after answer
    // and so destroyed first, which cuts both off before the variable they lead to is gone.
    QEventLoop loop;
    QObject::connect(source, &Source::status, &loop, [&](const rtmp::Status& s) {
        // An error ends the wait even when it is not the status wanted, so that a refusal is told
        // at once and not taken for a time-out. Other statuses are passed over.
        if (wanted(s) || s.level == QLatin1String("error")) {
            answer = s;
            loop.quit();
        }
    });
    QTimer::singleShot(LIVE_ANSWER_TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    return answer;
}

} // namespace

Expected<LiveStream, QString> openLiveStream(runtime::Runtime& runtime, const QString& url)
{
    // An early return destroys live and the connection with it. The members go in reverse order,
    // the stream before the connection that made it.
    LiveStream live;
    live.connection = std::make_unique<rtmp::Connection>(runtime);
    rtmp::Connection* connection = live.connection.get();
    std::optional<rtmp::Status> connected;
    QEventLoop loop;
    // The first status of whatever kind ends the wait here, unlike in awaitStatus(), which passes
    // over those it was not asked for.
    QObject::connect(connection, &rtmp::Connection::status, &loop, [&](const rtmp::Status& s) {
        connected = s;
        loop.quit();
    });
    if (!connection->connectTo(url))
        return unexpected(QStringLiteral("cannot use the URL: %1").arg(url));
    QTimer::singleShot(LIVE_ANSWER_TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    // From here on no later status, such as one that comes while the stream is made, can overwrite
    // the answer checked below.
    QObject::disconnect(connection, nullptr, &loop, nullptr);
    if (!connected)
        return unexpected(QStringLiteral("no answer within %1 s").arg(LIVE_ANSWER_TIMEOUT_MS / 1000));
    // Any first answer but success is a failure. Both texts go into one arg() call, so a percent
    // sign in the server's description is not taken for a place marker.
    if (connected->code != rtmp::codes::CONNECT_SUCCESS)
        return unexpected(QStringLiteral("%1 %2").arg(connected->code, connected->description));

    live.stream = connection->createStream();
    if (!live.stream)
        return unexpected(QStringLiteral("the connection gave no stream"));
    return live;
}

// The value is true whenever there is one: a refusal and a time-out both come back as the error,
// so callers need to test only whether the result holds a value.
Expected<bool, QString> startLiveStream(rtmp::Stream& stream, const QString& name, bool publish)
{
    const QString started = publish ? rtmp::codes::PUBLISH_START : rtmp::codes::PLAY_START;
    if (publish)
        stream.publish(name);
    else
        stream.play(name);
    // Listening starts after the request is made, so what counts is a status delivered while this
    // wait runs the event loop.
    const auto answer = awaitStatus(&stream, [&](const rtmp::Status& s) { return s.code == started; });
    if (!answer)
        return unexpected(QStringLiteral("no %1 within %2 s").arg(started).arg(LIVE_ANSWER_TIMEOUT_MS / 1000));
    if (answer->code != started)
        return unexpected(QStringLiteral("%1 %2").arg(answer->code, answer->description));
    return true;
}

// Running out of time and done() holding are both normal ends and return nothing; a caller that
// must tell them apart asks its own condition again, as publish does with settled().
std::optional<rtmp::Status> runLive(LiveStream& live, int milliseconds, const std::function<void()>& tick,
                                    const std::function<bool()>& done)
{
    std::optional<rtmp::Status> failure;
    QEventLoop loop;
    // The first failure is kept, so a close that follows an error does not hide its cause.
    const auto fail = [&](const rtmp::Status& s) {
        if (!failure)
            failure = s;
        loop.quit();
    };
    // The connection's end is known by its code, whatever level the status has; other codes count
    // only at error level.
    QObject::connect(live.connection.get(), &rtmp::Connection::status, &loop, [&](const rtmp::Status& s) {
        if (s.code == rtmp::codes::CONNECT_CLOSED || s.code == rtmp::codes::CONNECT_FAILED ||
            s.level == QLatin1String("error"))
            fail(s);
    });
    QObject::connect(live.stream.get(), &rtmp::Stream::status, &loop, [&](const rtmp::Status& s) {
        if (s.level == QLatin1String("error"))
            fail(s);
    });
    QTimer ticker;
    // The tick comes first so that done() judges fresh figures: publish updates its delivery count
    // in the tick and then asks whether all is settled. An empty done must be tested, since
    // calling an empty std::function throws.
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        tick();
        if (done && done())
            loop.quit();
    });
    ticker.start(LIVE_TICK_MS);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return failure;
}

QJsonValue failureValue(const std::optional<rtmp::Status>& failure)
{
    if (!failure)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("code"), failure->code}, {QStringLiteral("description"), failure->description}};
}

// With 2.34 seconds of 10 this begins "the stream failed after 2.3 s of 10".
QString failureText(const rtmp::Status& failure, double seconds, int askedSeconds)
{
    return QStringLiteral("the stream failed after %1 s of %2: %3 %4")
        .arg(QString::number(seconds, 'f', 1))
        .arg(askedSeconds)
        .arg(failure.code, failure.description);
}

DeliveredMedia::DeliveredMedia(const runtime::Clock& clock, rtmp::Stream& stream) : _clock(clock), _stream(&stream) {}

void DeliveredMedia::sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key)
{
    if (!_stream || !_stream->isPublishing())
        return;
    // What has left the queue is counted before this message joins it.
    update();
    _stream->sendVideo(timestampMs, body, key);
    const auto parsed = media::flv::parseVideoBody(body);
    // A body that is not a picture is sent but never put in the waiting list, so it adds neither
    // frames nor bytes.
    if (parsed && parsed->kind == media::flv::VideoBody::Kind::Picture)
        _waiting.push_back({_clock.millisSinceStart(), true, key, quint64(body.size())});
}

void DeliveredMedia::sendAudioMessage(quint32 timestampMs, const QByteArray& body)
{
    if (!_stream || !_stream->isPublishing())
        return;
    update();
    _stream->sendAudio(timestampMs, body);
    _waiting.push_back({_clock.millisSinceStart(), false, false, quint64(body.size())});
}

void DeliveredMedia::update()
{
    // An ended stream reads as an empty queue: what waited is lost, not sent.
    if (!_stream || !_stream->isPublishing())
        return;
    // The queue is first in, first out: everything handed over before its
    // oldest message was queued has gone out. The clock is read before the
    // queue, so that a millisecond passing in between cannot count too much.
    const qint32 now = _clock.millisSinceStart();
    // With a delay of 0.25 s the oldest queued message is 250 ms old. At clock 1000, one handed
    // over at 740 is 260 ms old and counts, while one from 750 may itself be the oldest and waits.
    // An empty queue gives 0, so a message counts from the next millisecond on. The wrapped
    // difference stays right when the 32-bit clock overflows.
    const qint64 oldestAgeMs = qRound64(_stream->liveDelay() * 1000.0);
    while (!_waiting.empty() && runtime::wrapToInt32(qint64(now) - _waiting.front().atMs) > oldestAgeMs) {
        const Handed& h = _waiting.front();
        if (h.video) {
            ++_totals.videoFrames;
            _totals.keyFrames += h.key;
            _totals.videoBytes += h.bytes;
        } else {
            ++_totals.audioFrames;
            _totals.audioBytes += h.bytes;
        }
        // h refers to the front element, so this must come after its last use.
        _waiting.pop_front();
    }
}

} // namespace kivora::check
