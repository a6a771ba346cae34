// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/LipSync.h"
#include "platform/media/MediaPort.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace kivora::rtmp {
class Stream;
}

namespace kivora::media {

// A published RTMP stream as where a publish pipeline sends its media. The
// stream is observed; once it is gone, media is discarded.
class RtmpStreamSink final : public MediaSink {
public:
    explicit RtmpStreamSink(rtmp::Stream& stream);
    void sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key) override;
    void sendAudioMessage(quint32 timestampMs, const QByteArray& body) override;

private:
    QPointer<rtmp::Stream> _stream;
};

// A played RTMP stream's video and audio messages as a media source.
class RtmpStreamSource final : public MediaSource {
    Q_OBJECT
public:
    explicit RtmpStreamSource(rtmp::Stream& stream, QObject* parent = nullptr);
};

// A camera and a microphone attached to a published stream. The stream and
// the devices are observed; detach the devices (or keep them) while attached.
// The stream's key frame requests go to the video encoder.
class StreamPublisher : public QObject {
    Q_OBJECT
public:
    explicit StreamPublisher(rtmp::Stream& stream, QObject* parent = nullptr);

    // Null detaches.
    void attachCamera(Camera* camera) { _pipeline.attachCamera(camera); }
    void attachMicrophone(Microphone* microphone, std::shared_ptr<EchoReference> echo = {})
    {
        _pipeline.attachMicrophone(microphone, std::move(echo));
    }
    PublishPipeline& pipeline() { return _pipeline; }

private:
    RtmpStreamSink _sink;
    PublishPipeline _pipeline;
};

// A played stream decoded, shown (pipeline() goes to a VideoItem) and heard.
// What becomes of each picture goes into the stream's own statistics, so its
// frame rate counts decoded pictures and late ones count as lost video. Make
// it before the stream's play(): a running stream's codec headers come at once.
// With an output, LipSync keeps the sound from running ahead of the picture.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    // output may be null (no sound) and must outlive the player otherwise.
    StreamPlayer(runtime::Runtime& runtime, rtmp::Stream& stream, SoundOutput* output, QObject* parent = nullptr);

    PlayPipeline& pipeline() { return _pipeline; }
    // Keeps the sound in step with the picture; null without an output.
    const LipSync* lipSync() const { return _lipSync.get(); }

private:
    QPointer<rtmp::Stream> _stream;
    RtmpStreamSource _source;
    PlayPipeline _pipeline;
    std::unique_ptr<LipSync> _lipSync;
};

} // namespace kivora::media
