#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/HandoffQueue.h"
#include "platform/media/MediaPort.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/VideoFrame.h"
#include "platform/runtime/Runtime.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <limits>

namespace kivora::media {

class VideoDecodeWorker;
class AudioDecodeWorker;

// Plays a stream's media: H.264 and Speex bodies from the source are decoded
// on their own threads; pictures come back to the main thread to be shown,
// sound goes to the sound output (with its volume and pan). A picture that is
// ready more than LATE_FRAME_MS behind the stream's best recent pace is not
// shown and counts as lost video. A picture more than RESTART_STEP_MS before
// the last one shown starts the stream's timeline over (a new publisher of
// the name counts its timestamps from 0 again), and the pace is learned anew.
class PlayPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr int LATE_FRAME_MS = 300;
    // The stream's pace is its smallest delay over this long; a lasting
    // change of delay becomes the new pace after this time.
    static constexpr int PACE_WINDOW_MS = 5000;
    static constexpr int RESTART_STEP_MS = 1000;
    // Messages queued for a decoder beyond these are dropped (video then waits for a key frame).
    static constexpr int VIDEO_QUEUE_MESSAGES = 300;
    static constexpr int AUDIO_QUEUE_MESSAGES = 200;

    // What became of a picture: shown, decoded too late to show, or dropped
    // before decoding because the decoder fell behind.
    enum class PictureFate { Shown, Late, Dropped };

    struct Statistics {
        quint64 videoMessages = 0;
        quint64 videoBytes = 0;
        quint64 decodedFrames = 0;
        quint64 shownFrames = 0;
        quint64 lostFrames = 0; // too late to show, or dropped before decoding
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
    void onDecoded(VideoFrame frame, qint64 streamMs);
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
    std::deque<std::pair<qint64, qint64>> _delays; // (local ms, local ms - stream ms)
    std::deque<qint64> _decodedAt;
    quint64 _droppedSeen = 0;
    qint64 _lastShownStreamMs = std::numeric_limits<qint64>::min();
    int _width = 0;
    int _height = 0;
    VideoFrame _lastFrame;
    Statistics _stats;
};

} // namespace kivora::media

Q_DECLARE_METATYPE(kivora::media::VideoFrame)
