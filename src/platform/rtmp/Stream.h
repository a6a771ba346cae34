// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/ClientObject.h"
#include "platform/rtmp/SendQueue.h"
#include "platform/rtmp/Status.h"
#include "platform/rtmp/StreamLink.h"
#include "platform/rtmp/StreamStatistics.h"

#include <QObject>

#include <functional>
#include <vector>

namespace kivora::rtmp {

// A message stream on a Connection: published or played, one at a time.
//
// Publishing: publish(name) sends "publish" (live). Media goes out with
// sendVideo(timestamp ms, FLV video tag body) — the key-frame flag comes from
// the body's first byte, or is given — and sendAudio(timestamp ms, FLV audio
// tag body). Media waits in the connection's send queue; with unreliable
// video, late non-key frames are dropped there and counted as video loss,
// and keyFrameRequested() asks for the key frame that lets video go again.
// send(name, args…) sends a data message (send("@setDataFrame", {"onMetaData",
// {…}}) sets the stream's metadata on the server).
//
// Playing: play(name) sends "play"; received media comes out as
// videoMessage()/audioMessage() on the main thread, data messages
// (onMetaData and custom ones) go to client() by name.
//
// status() carries the server's onStatus (code, description). Statistics are
// readable at any moment. close() ends the stream; a closed stream or one
// whose connection ended does nothing.
class Stream : public QObject, public StreamEndpoint {
    Q_OBJECT
public:
    // Made by Connection::createStream(), on the connection's link.
    explicit Stream(StreamLink& link);
    ~Stream() override;

    void publish(const QString& name, const QString& type = QStringLiteral("live"));
    void play(const QString& name);
    void close();
    bool isPublishing() const { return _mode == Mode::Publish; }
    bool isPlaying() const { return _mode == Mode::Play; }
    QString name() const { return _name; }
    // The server's id for the stream; 0 until it answered.
    std::uint32_t streamId() const { return _streamId; }

    // Seconds of buffering asked of the server while playing.
    void setBufferTime(double seconds);
    double bufferTime() const { return _bufferTime; }
    // Buffer settings a player keeps; this layer plays live without buffering
    // beyond the socket, so they are held and reported only.
    void setMaxBufferTime(double seconds) { _maxBufferTime = seconds; }
    double maxBufferTime() const { return _maxBufferTime; }
    void setBackBufferTime(double seconds) { _backBufferTime = seconds; }
    double backBufferTime() const { return _backBufferTime; }
    void setMaxPauseBufferTime(double seconds) { _maxPauseBufferTime = seconds; }
    double maxPauseBufferTime() const { return _maxPauseBufferTime; }
    void setInBufferSeek(bool on) { _inBufferSeek = on; }
    bool inBufferSeek() const { return _inBufferSeek; }
    // Reliable delivery (the default) sends every frame however late; with
    // unreliable video, late non-key frames are dropped. Audio is never
    // dropped: the flag is held for the caller and changes nothing on the wire.
    void setVideoReliable(bool reliable);
    bool videoReliable() const { return _videoReliable; }
    void setAudioReliable(bool reliable) { _audioReliable = reliable; }
    bool audioReliable() const { return _audioReliable; }

    ClientObject& client() { return _client; }
    void send(const QString& name, const AmfValues& arguments = {});
    void sendVideo(std::uint32_t timestampMs, const QByteArray& videoTagBody);
    void sendVideo(std::uint32_t timestampMs, const QByteArray& videoTagBody, bool keyFrame);
    void sendAudio(std::uint32_t timestampMs, const QByteArray& audioTagBody);

    // The player of a played stream reports each picture: shown on time,
    // late, skipped, or dropped before decoding (PictureLateness defines
    // them). Once it does, currentFps() counts the decoded pictures and
    // videoLossRate() the late, skipped and dropped ones too.
    void reportPicture(StreamStatistics::Picture outcome);

    // Statistics over the last second; once the connection has ended the
    // rates (bytes, loss, frames per second) read 0.
    double videoBytesPerSecond() const;
    // Published: the send queue's drops; played: frames that could not be
    // decoded for want of a key frame, and what the player reported lost
    // (late, skipped or dropped pictures; see PictureLateness).
    double videoLossRate() const;
    double srttMs() const;
    // Published: age of the oldest queued media; played: how far arrival
    // lags behind the stream's timestamps since it started. Seconds.
    double liveDelay() const;
    // Seconds of stream time since this publish or play began.
    double time() const;
    // Published: frames sent; played: frames received, or decoded once a
    // player reports.
    double currentFps() const;
    // Video frames the send queue dropped since the stream began.
    std::uint64_t droppedVideoFrames() const;

Q_SIGNALS:
    void status(const kivora::rtmp::Status& status);
    void videoMessage(quint32 timestamp, const QByteArray& payload);
    void audioMessage(quint32 timestamp, const QByteArray& payload);
    // Published: the send queue dropped video and waits for a key frame;
    // the encoder should send one now. At most once a second.
    void keyFrameRequested();

private:
    enum class Mode { None, Publish, Play, Closed };

    // From the connection.
    void linkAttached(std::uint32_t streamId) override;
    void linkDetached() override;
    void linkRefused(const Status& status) override;
    void streamBegan() override;
    void statusReceived(const Status& status) override;
    void dataReceived(const QString& name, const AmfValues& arguments) override;
    void mediaReceived(bool video, std::uint32_t timestamp, const QByteArray& payload) override;
    void mediaSent(const QueuedMedia& media) override;
    void mediaDropped() override;
    void keyFrameWanted() override;

    void runWhenAttached(std::function<void()> action);
    void sendBufferLength();
    qint64 now() const;

    StreamLink* _link; // null once the connection ended
    std::uint32_t _streamId = 0;
    Mode _mode = Mode::None;
    QString _name;
    ClientObject _client;
    std::vector<std::function<void()>> _pending;
    StreamStatistics _stats;
    double _bufferTime = 0;
    double _maxBufferTime = 0;
    double _backBufferTime = 0;
    double _maxPauseBufferTime = 0;
    bool _inBufferSeek = false;
    bool _videoReliable = true;
    bool _audioReliable = true;
};

} // namespace kivora::rtmp
