// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/HandoffQueue.h"
#include "platform/media/MediaPort.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/VideoFrame.h"
#include "platform/rtmp/PictureLateness.h"
#include "platform/runtime/Runtime.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <deque>
#include <memory>

namespace kivora::media {

class VideoDecodeWorker;
class AudioDecodeWorker;

// Plays a stream's media: H.264 and Speex bodies from the source are decoded
// on their own threads; pictures come back to the main thread to be shown,
// sound goes to the sound output (with its volume and pan). Each picture is
// judged by rtmp::PictureLateness: on time and shown, late (shown when it is
// the newest ready, and lost), or skipped. After a delay the pictures that
// come in a burst are all decoded, since each refers back to the one before,
// but only the newest is shown: the player catches up instead of freezing.
class PlayPipeline : public QObject {
    Q_OBJECT
public:
    // Messages queued for a decoder beyond these are dropped (video then waits for a key frame).
    static constexpr int VIDEO_QUEUE_MESSAGES = 300;
    static constexpr int AUDIO_QUEUE_MESSAGES = 200;

    // What became of a picture: shown on time, shown late, decoded and not
    // shown (a newer one was ready, or one was shown already), or dropped
    // before decoding because the decoder fell behind.
    enum class PictureFate { Shown, Late, Skipped, Dropped };

    struct Statistics {
        quint64 videoMessages = 0;
        quint64 videoBytes = 0;
        quint64 decodedFrames = 0;
        quint64 shownFrames = 0; // on time
        quint64 lostFrames = 0; // late (shown or skipped), or dropped before decoding
        quint64 lateShownFrames = 0; // of the lost, the late ones shown as the newest
        quint64 audioMessages = 0;
        quint64 audioBytes = 0;
        quint64 audioSamplesDecoded = 0;
        quint64 badMessages = 0;
    };

    // output may be null (no sound) and must outlive the pipeline otherwise.
    PlayPipeline(runtime::Runtime& runtime, MediaSource& source, SoundOutput* output, QObject* parent = nullptr);
    ~PlayPipeline() override;

    Statistics statistics() const;
    // Decoded pictures in the last second, by the runtime's clock.
    int currentFps();
    int videoWidth() const { return _width; }
    int videoHeight() const { return _height; }
    // The last picture shown, for a display that attaches late.
    const VideoFrame& lastFrame() const { return _lastFrame; }

Q_SIGNALS:
    void frameReady(const kivora::media::VideoFrame& frame);
    void videoSizeChanged(int width, int height);
    void pictureJudged(kivora::media::PlayPipeline::PictureFate fate);

private:
    void onVideoMessage(quint32 timestampMs, const QByteArray& body);
    void onAudioMessage(quint32 timestampMs, const QByteArray& body);
    // newerReady: the decoder had newer pictures at hand.
    void onDecoded(VideoFrame frame, qint64 streamMs, bool newerReady);
    // The runtime's wrapping 32-bit clock as a 64-bit count.
    qint64 localNow();

    runtime::Runtime& _runtime;
    runtime::Unwrapper _local{0};
    SoundOutput* _output;
    struct VideoMessage {
        qint64 streamMs;
        QByteArray body;
    };
    std::shared_ptr<HandoffQueue<VideoMessage>> _video;
    struct AudioMessage {
        quint32 timestampMs;
        QByteArray body;
    };
    std::shared_ptr<HandoffQueue<AudioMessage>> _audio;
    QThread _videoThread;
    QThread _audioThread;
    VideoDecodeWorker* _videoWorker = nullptr; // lives on _videoThread
    AudioDecodeWorker* _audioWorker = nullptr; // lives on _audioThread

    runtime::Unwrapper _streamTime;
    rtmp::PictureLateness _lateness;
    // Decoded pictures posted to the main thread and not yet judged.
    std::shared_ptr<std::atomic<int>> _decodedPending;
    std::deque<qint64> _decodedAt;
    quint64 _droppedSeen = 0;
    int _width = 0;
    int _height = 0;
    VideoFrame _lastFrame;
    Statistics _stats;
};

} // namespace kivora::media

Q_DECLARE_METATYPE(kivora::media::VideoFrame)
