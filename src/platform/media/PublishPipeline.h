// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Camera.h"
#include "platform/media/EchoReference.h"
#include "platform/media/MediaPort.h"
#include "platform/media/Microphone.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace kivora::media {

class VideoEncodeWorker;
class AudioEncodeWorker;
class VideoCoder;
class SpeechCoder;

// Sends an attached camera and microphone to a published stream: H.264 (the
// AVC sequence header first, then pictures) and Speex as RTMP video and audio
// bodies, stamped with their capture times relative to the first media sent.
// Each coder runs on its own thread; what it codes is handed to the sink on
// the main thread. The devices are observed, not owned, and must be detached
// (or outlive the pipeline).
class PublishPipeline : public QObject {
    Q_OBJECT
public:
    // Frames queued for the encoder beyond this are dropped, oldest first.
    static constexpr int VIDEO_QUEUE_FRAMES = 8;
    static constexpr int AUDIO_QUEUE_BLOCKS = 50;

    struct Statistics {
        quint64 videoFramesSent = 0;
        quint64 videoKeyFramesSent = 0;
        quint64 videoBytesSent = 0;
        quint64 videoFramesDropped = 0; // the encoder fell behind the camera
        quint64 audioFramesSent = 0;
        quint64 audioBytesSent = 0;
        quint64 audioFramesHeld = 0; // below the silence level
        quint64 codingErrors = 0; // pictures and sound frames lost because a coder failed on them
    };

    // What the pipeline codes with, each made on its coder's thread when
    // first needed (and again after a failure to open): H264Encoder and
    // SpeexEncoder, or stand-ins.
    struct Coders {
        std::function<std::unique_ptr<VideoCoder>()> video;
        std::function<std::unique_ptr<SpeechCoder>()> speech;
    };
    static Coders standardCoders();

    explicit PublishPipeline(MediaSink& sink, QObject* parent = nullptr);
    PublishPipeline(MediaSink& sink, Coders coders, QObject* parent = nullptr);
    ~PublishPipeline() override;

    // Null detaches. A camera attached again starts with a sequence header and a key frame.
    void attachCamera(Camera* camera);
    // Echo suppression, when the microphone asks for it, cancels what echo holds.
    void attachMicrophone(Microphone* microphone, std::shared_ptr<EchoReference> echo = {});
    Camera* camera() const { return _camera; }
    Microphone* microphone() const { return _microphone; }

    Statistics statistics() const;
    // The next picture coded is a key frame.
    void requestKeyFrame();

Q_SIGNALS:
    // A picture went to the sink.
    void videoSent(quint32 timestampMs, int bytes, bool key);

private:
    void pushVideoSettings();
    void pushAudioSettings();
    void onVideoCoded(qint32 captureMs, const QByteArray& configuration, const QByteArray& picture, bool key);
    void onAudioCoded(qint32 captureMs, const QByteArray& packet);
    quint32 streamTime(qint32 captureMs, std::optional<quint32>& last);

    MediaSink& _sink;
    QPointer<Camera> _camera;
    QPointer<Microphone> _microphone;
    std::shared_ptr<FrameQueue> _frames;
    std::shared_ptr<AudioQueue> _blocks;
    QThread _videoThread;
    QThread _audioThread;
    VideoEncodeWorker* _videoWorker = nullptr; // lives on _videoThread
    AudioEncodeWorker* _audioWorker = nullptr; // lives on _audioThread
    QMetaObject::Connection _cameraConnections[2];
    QMetaObject::Connection _microphoneConnection;

    std::optional<qint32> _baseMs;
    std::optional<quint32> _lastVideoTs;
    std::optional<quint32> _lastAudioTs;
    QByteArray _sentConfiguration;
    Statistics _stats;
    quint64 _droppedBefore = 0;
};

} // namespace kivora::media
