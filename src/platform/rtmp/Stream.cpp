// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Stream.h"

#include <algorithm>

namespace kivora::rtmp {

// Publishes or plays one message stream over a link shared with its connection. Mode moves from
// None to Publish or Play and then to Closed, with no way back, so an object serves one publish or
// play. Commands and data given before the server's stream id arrives wait in _pending and run in
// order from linkAttached(); media given that early is discarded. Received media, status and data
// come in through the link's callbacks, which update _stats and emit signals or call the client
// object. Once linkDetached() clears _link, calls that need the connection do nothing.
Stream::Stream(StreamLink& link) : _link(&link) {}

Stream::~Stream()
{
    if (_link && _streamId != 0)
        _link->streamGone(_streamId);
}

// The id is stored first because the waiting actions read it when they run. The reliability flag
// is passed on here since setVideoReliable() could only store it while there was no id.
void Stream::linkAttached(std::uint32_t id)
{
    _streamId = id;
    if (_link)
        _link->setStreamVideoReliable(_streamId, _videoReliable);
    // The list is moved to a local, so _pending is already empty while the actions run and can't
    // change under the loop.
    auto pending = std::exchange(_pending, {});
    for (auto& action : pending)
        action();
}

// Clearing _pending with _link matters: the actions use _link without testing it. A stream still
// in None keeps that mode, but publish() and play() return without a link.
void Stream::linkDetached()
{
    _link = nullptr;
    _pending.clear();
    if (_mode != Mode::None)
        _mode = Mode::Closed;
}

void Stream::linkRefused(const Status& s)
{
    // Closed before the signal, so a slot that calls back finds a stream that takes no more work.
    _mode = Mode::Closed;
    _pending.clear();
    Q_EMIT status(s);
}

void Stream::runWhenAttached(std::function<void()> action)
{
    if (!_link || _mode == Mode::Closed)
        return;
    if (_streamId == 0)
        _pending.push_back(std::move(action));
    else
        action();
}

qint64 Stream::now() const { return _link ? _link->linkNowMs() : 0; }

void Stream::publish(const QString& name, const QString& type)
{
    if (!_link || _mode != Mode::None)
        return;
    // Set at once, not when the command goes out, so isPublishing() is true while the id is still
    // awaited and a second publish() or play() is refused.
    _mode = Mode::Publish;
    _name = name;
    runWhenAttached([this, name, type] {
        _stats.restartPlay();
        _link->sendStreamCommand(
            _streamId,
            {QStringLiteral("publish"), 0, AmfValue::null(), {AmfValue::string(name), AmfValue::string(type)}});
    });
}

void Stream::play(const QString& name)
{
    if (!_link || _mode != Mode::None)
        return;
    _mode = Mode::Play;
    _name = name;
    runWhenAttached([this, name] {
        _stats.restartPlay();
        // Start -2: the live stream of that name, else a recorded one.
        _link->sendStreamCommand(
            _streamId, {QStringLiteral("play"), 0, AmfValue::null(), {AmfValue::string(name), AmfValue::number(-2)}});
        // Reads _bufferTime when the action runs, so a setBufferTime() made while waiting for the
        // id is included.
        sendBufferLength();
    });
}

void Stream::close()
{
    if (_mode == Mode::Closed)
        return;
    // Read before _mode is overwritten. A stream closed before it had an id sends nothing, as its
    // waiting publish or play is cleared below.
    const bool wasActive = _mode != Mode::None;
    _mode = Mode::Closed;
    _pending.clear();
    if (!_link || _streamId == 0 || !wasActive)
        return;
    _link->dropStreamMedia(_streamId);
    _link->sendStreamCommand(_streamId, {QStringLiteral("closeStream"), 0, AmfValue::null(), {}});
}

void Stream::setBufferTime(double seconds)
{
    _bufferTime = seconds;
    if (_mode == Mode::Play && _streamId != 0)
        sendBufferLength();
}

void Stream::sendBufferLength()
{
    // Seconds become whole milliseconds, with negative values taken as 0: 0.5 gives 500 and -1
    // gives 0.
    if (_link)
        _link->sendStreamControl({UserControlEvent::SetBufferLength, _streamId,
                                  static_cast<std::uint32_t>(std::max(0.0, _bufferTime) * 1000)});
}

void Stream::setVideoReliable(bool reliable)
{
    _videoReliable = reliable;
    if (_link && _streamId != 0)
        _link->setStreamVideoReliable(_streamId, reliable);
}

void Stream::send(const QString& name, const AmfValues& arguments)
{
    if (_mode == Mode::Closed)
        return;
    // Name and arguments are captured by value because the action may run long after the caller's
    // objects are gone.
    runWhenAttached([this, name, arguments] { _link->sendStreamData(_streamId, name, arguments); });
}

void Stream::sendVideo(std::uint32_t timestampMs, const QByteArray& body)
{
    sendVideo(timestampMs, body, isKeyFrame(body));
}

void Stream::sendVideo(std::uint32_t timestampMs, const QByteArray& body, bool keyFrame)
{
    // Unlike send(), media doesn't wait for the stream id: frames handed over before it arrives
    // are discarded.
    if (_mode != Mode::Publish || !_link || _streamId == 0)
        return;
    _link->queueStreamMedia({_streamId, MessageType::Video, timestampMs, body, keyFrame, 0});
}

void Stream::sendAudio(std::uint32_t timestampMs, const QByteArray& body)
{
    if (_mode != Mode::Publish || !_link || _streamId == 0)
        return;
    _link->queueStreamMedia({_streamId, MessageType::Audio, timestampMs, body, true, 0});
}

// Called by the link, so sent bytes are counted when the link reports them and not when
// sendVideo() queues them. Audio adds only its timestamp.
void Stream::mediaSent(const QueuedMedia& media)
{
    const qint64 t = now();
    if (media.type == MessageType::Video)
        _stats.videoSent(t, media.payload.size());
    _stats.mediaTimestamp(t, media.timestamp);
}

void Stream::mediaDropped() { _stats.videoDropped(now()); }

void Stream::keyFrameWanted()
{
    if (_mode == Mode::Publish)
        Q_EMIT keyFrameRequested();
}

void Stream::streamBegan() { _stats.restartPlay(); }

void Stream::statusReceived(const Status& s)
{
    // These two codes mark a new start of the played stream, so its statistics begin afresh before
    // the signal lets a slot read them.
    if (s.code == codes::PLAY_START || s.code == codes::PLAY_PUBLISH_NOTIFY)
        _stats.restartPlay();
    Q_EMIT status(s);
}

void Stream::dataReceived(const QString& name, const AmfValues& arguments) { (void)_client.invoke(name, arguments); }

void Stream::mediaReceived(bool video, std::uint32_t timestamp, const QByteArray& payload)
{
    if (_mode != Mode::Play)
        return;
    const qint64 t = now();
    if (video) {
        // Statistics come before the signal, so a slot that reads them finds this frame included.
        _stats.videoReceived(t, payload.size(), timestamp, isKeyFrame(payload));
        Q_EMIT videoMessage(timestamp, payload);
    } else {
        _stats.mediaTimestamp(t, timestamp);
        Q_EMIT audioMessage(timestamp, payload);
    }
}

void Stream::reportPicture(StreamStatistics::Picture outcome)
{
    if (_mode == Mode::Play)
        _stats.pictureDecoded(now(), outcome);
}

// Over a connection that has ended nothing flows: the rates read 0 rather
// than the last second before the end, which would stay unchanged for ever.
double Stream::videoBytesPerSecond() const { return _link ? _stats.videoBytesPerSecond(now()) : 0; }

double Stream::videoLossRate() const { return _link ? _stats.videoLossRate(now()) : 0; }

double Stream::srttMs() const { return _link ? _link->linkRoundTripMs() : 0; }

// A publisher's queue age comes in milliseconds, so 250 reads as 0.25. After close() or the end of
// the connection the mode is Closed and this reads 0.
double Stream::liveDelay() const
{
    if (_mode == Mode::Publish && _link)
        return static_cast<double>(_link->oldestStreamMediaAgeMs(_streamId)) / 1000.0;
    if (_mode == Mode::Play)
        return _stats.playLiveDelay();
    return 0;
}

// Needs neither the link nor its clock, so unlike the rates it isn't forced to 0 when the
// connection ends.
double Stream::time() const { return _stats.playTime(); }

double Stream::currentFps() const { return _link ? _stats.videoFramesPerSecond(now()) : 0; }

std::uint64_t Stream::droppedVideoFrames() const { return _link ? _link->droppedStreamVideo(_streamId) : 0; }

} // namespace kivora::rtmp
