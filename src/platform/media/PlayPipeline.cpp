// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/PlayPipeline.h"

#include "platform/media/FlvMedia.h"
#include "platform/media/H264Decoder.h"
#include "platform/media/SpeexCodec.h"

#include <QLoggingCategory>

// Takes a played stream's messages from the source through two bounded queues to a video and an
// audio worker, each on its own thread. Decoded pictures are posted back to the pipeline's thread,
// where onDecoded judges their lateness, counts them and emits those worth showing; decoded sound
// goes from the audio worker straight to the output. The statistics are changed on the pipeline's
// thread alone, which is why workers post their results and errors instead of counting themselves.
// Teardown closes the queues before it stops the threads.
Q_LOGGING_CATEGORY(lcPlay, "kivora.media.play")

namespace kivora::media {

// Decodes video on its thread; waits for a key frame after a gap or an error.
class VideoDecodeWorker final : public QObject {
public:
    using Message = std::pair<qint64, QByteArray>;
    using Decoded = std::function<void(VideoFrame, qint64, bool)>;

    // pending counts the pictures posted to the pipeline and not yet judged there.
    VideoDecodeWorker(PlayPipeline* pipeline, Decoded decoded, std::function<void()> bad,
                      std::shared_ptr<std::atomic<int>> pending)
        : _pipeline(pipeline), _decoded(std::move(decoded)), _bad(std::move(bad)), _pending(std::move(pending))
    {}

    // newerFollow: newer messages are at hand behind this one.
    void decode(qint64 streamMs, const QByteArray& body, bool afterGap, bool newerFollow)
    {
        if (afterGap)
            _waitForKey = true;
        const auto parsed = flv::parseVideoBody(body);
        if (!parsed) {
            QMetaObject::invokeMethod(_pipeline, _bad, Qt::QueuedConnection);
            return;
        }
        switch (parsed->kind) {
        // Handled ahead of the key frame check, so a new configuration is taken in even while
        // pictures are being passed over.
        case flv::VideoBody::Kind::SequenceHeader: {
            const auto configured = _decoder.configure(parsed->payload);
            if (!configured) {
                qCWarning(lcPlay) << "bad AVC sequence header:" << configured.error();
                QMetaObject::invokeMethod(_pipeline, _bad, Qt::QueuedConnection);
            }
            return;
        }
        case flv::VideoBody::Kind::EndOfSequence:
            return;
        case flv::VideoBody::Kind::Picture:
            break;
        }
        // Pictures between key frames build on earlier ones, so after a gap or a failed decode
        // they are passed over until a key picture arrives.
        if (_waitForKey && !parsed->key())
            return;
        _waitForKey = false;
        // The message carries the decoding time; a message at 1000 with a composition offset of 40
        // is presented at 1040.
        const qint64 pts = streamMs + parsed->compositionMs;
        const auto frames = _decoder.decode(parsed->payload, pts);
        if (!frames) {
            _waitForKey = true;
            QMetaObject::invokeMethod(_pipeline, _bad, Qt::QueuedConnection);
            return;
        }
        for (std::size_t i = 0; i < frames->size(); ++i) {
            // Raised before the post: onDecoded may run at once on the other thread, and its
            // subtraction must find this picture already counted.
            _pending->fetch_add(1);
            QMetaObject::invokeMethod(
                _pipeline,
                [d = _decoded, frame = (*frames)[i], pts, newer = newerFollow || i + 1 < frames->size()] {
                    d(frame, pts, newer);
                },
                Qt::QueuedConnection);
        }
    }

private:
    PlayPipeline* _pipeline;
    Decoded _decoded;
    std::function<void()> _bad;
    std::shared_ptr<std::atomic<int>> _pending;
    H264Decoder _decoder;
    bool _waitForKey = false;
};

// Decodes Speex on its thread and hands the sound to the output.
class AudioDecodeWorker final : public QObject {
public:
    AudioDecodeWorker(PlayPipeline* pipeline, SoundOutput* output, std::function<void(quint64)> decoded,
                      std::function<void()> bad)
        : _pipeline(pipeline), _output(output), _decoded(std::move(decoded)), _bad(std::move(bad))
    {}

    void decode(quint32 timestampMs, const QByteArray& body)
    {
        const auto parsed = flv::parseAudioBody(body);
        if (!parsed || parsed->soundFormat != flv::SOUND_SPEEX || parsed->payload.isEmpty()) {
            QMetaObject::invokeMethod(_pipeline, _bad, Qt::QueuedConnection);
            return;
        }
        const auto samples = _decoder.decode(parsed->payload);
        if (!samples) {
            QMetaObject::invokeMethod(_pipeline, _bad, Qt::QueuedConnection);
            return;
        }
        // Called directly on the audio thread. Without an output the sound is still decoded and
        // counted.
        if (_output)
            _output->play({*samples, qint32(timestampMs)});
        QMetaObject::invokeMethod(
            _pipeline, [d = _decoded, n = quint64(samples->size())] { d(n); }, Qt::QueuedConnection);
    }

private:
    PlayPipeline* _pipeline;
    SoundOutput* _output;
    std::function<void(quint64)> _decoded;
    std::function<void()> _bad;
    SpeexDecoder _decoder;
};

// The order matters: the workers are moved to their threads and made receivers before the threads
// start and before the source is connected. A queue without a receiver discards what is pushed, so
// connecting last means no message is lost that way. The workers have no parent, as an object with
// one cannot change threads; each is deleted when its thread finishes.
PlayPipeline::PlayPipeline(runtime::Runtime& runtime, MediaSource& source, SoundOutput* output, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _output(output),
      _video(std::make_shared<HandoffQueue<VideoMessage>>(VIDEO_QUEUE_MESSAGES)),
      _audio(std::make_shared<HandoffQueue<AudioMessage>>(AUDIO_QUEUE_MESSAGES))
{
    _videoThread.setObjectName(QStringLiteral("video decoder"));
    _audioThread.setObjectName(QStringLiteral("audio decoder"));
    const auto bad = [this] { ++_stats.badMessages; };
    _decodedPending = std::make_shared<std::atomic<int>>(0);
    _videoWorker = new VideoDecodeWorker(
        this, [this](VideoFrame f, qint64 ms, bool newer) { onDecoded(std::move(f), ms, newer); }, bad,
        _decodedPending);
    _audioWorker = new AudioDecodeWorker(
        this, output, [this](quint64 n) { _stats.audioSamplesDecoded += n; }, bad);
    _videoWorker->moveToThread(&_videoThread);
    _audioWorker->moveToThread(&_audioThread);
    connect(&_videoThread, &QThread::finished, _videoWorker, &QObject::deleteLater);
    connect(&_audioThread, &QThread::finished, _audioWorker, &QObject::deleteLater);
    _video->setReceiver(_videoWorker, [w = _videoWorker, q = _video.get(), seenDropped = quint64(0)]() mutable {
        // Messages dropped while the decoder was behind leave a gap: wait for a key frame.
        const quint64 dropped = q->dropped();
        // If the queue had dropped 3 messages at the last wake-up and 5 now, two are missing. The
        // queue drops its oldest, so the hole lies before the first message of this batch and only
        // that one is marked.
        bool gap = dropped != seenDropped;
        seenDropped = dropped;
        const std::vector<VideoMessage> messages = q->takeAll();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // The queue is asked as well, since messages may have come in after takeAll.
            w->decode(messages[i].streamMs, messages[i].body, gap, i + 1 < messages.size() || q->size() > 0);
            gap = false;
        }
    });
    _audio->setReceiver(_audioWorker, [w = _audioWorker, q = _audio.get()] {
        for (const AudioMessage& m : q->takeAll())
            w->decode(m.timestampMs, m.body);
    });
    _videoThread.start();
    _audioThread.start();
    connect(&source, &MediaSource::videoMessage, this, &PlayPipeline::onVideoMessage);
    connect(&source, &MediaSource::audioMessage, this, &PlayPipeline::onAudioMessage);
}

// Closing the queues first stops new wake-ups to the workers. Both threads are told to quit before
// either is waited for, so they wind down side by side, and the waits keep the pipeline alive
// until no worker can post to it or use the counter.
PlayPipeline::~PlayPipeline()
{
    _video->close();
    _audio->close();
    _videoThread.quit();
    _audioThread.quit();
    _videoThread.wait();
    _audioThread.wait();
}

qint64 PlayPipeline::localNow() { return _local.extend(quint32(_runtime.clock().millisSinceStart())); }

void PlayPipeline::onVideoMessage(quint32 timestampMs, const QByteArray& body)
{
    ++_stats.videoMessages;
    _stats.videoBytes += quint64(body.size());
    // Extended to 64 bits here, in order of arrival, so that stream times keep rising when the
    // 32-bit timestamp wraps.
    _video->push({_streamTime.extend(timestampMs), body});
    const quint64 dropped = _video->dropped();
    // One signal for each message dropped since the last look: a count going from 4 to 6 emits
    // two.
    for (; _droppedSeen < dropped; ++_droppedSeen)
        Q_EMIT pictureJudged(PictureFate::Dropped);
}

void PlayPipeline::onAudioMessage(quint32 timestampMs, const QByteArray& body)
{
    ++_stats.audioMessages;
    _stats.audioBytes += quint64(body.size());
    _audio->push({timestampMs, body});
}

void PlayPipeline::onDecoded(VideoFrame frame, qint64 streamMs, bool newerReady)
{
    const qint64 now = localNow();
    ++_stats.decodedFrames;
    _decodedAt.push_back(now);
    // fetch_sub returns the count before the subtraction, with this picture in it: 1 means no
    // other is waiting, 3 means two more are.
    const bool newerPending = _decodedPending->fetch_sub(1) > 1;

    const rtmp::PictureLateness::Verdict verdict = _lateness.judge(now, streamMs, newerReady || newerPending);
    if (!rtmp::PictureLateness::shown(verdict)) {
        ++_stats.lostFrames;
        Q_EMIT pictureJudged(PictureFate::Skipped);
        return;
    }
    const bool late = verdict == rtmp::PictureLateness::Verdict::Late;
    if (late) {
        // A late picture is still shown, yet it counts as lost and not among shownFrames.
        ++_stats.lostFrames;
        ++_stats.lateShownFrames;
    } else {
        ++_stats.shownFrames;
    }
    // The new size is announced before the first frame that has it.
    if (frame.width() != _width || frame.height() != _height) {
        _width = frame.width();
        _height = frame.height();
        Q_EMIT videoSizeChanged(_width, _height);
    }
    _lastFrame = frame;
    Q_EMIT pictureJudged(late ? PictureFate::Late : PictureFate::Shown);
    Q_EMIT frameReady(frame);
}

int PlayPipeline::currentFps()
{
    const qint64 now = localNow();
    // At 5000 entries before 4000 go and one at exactly 4000 stays. Skipped pictures count too, so
    // this is the decoding rate, not the display rate.
    while (!_decodedAt.empty() && _decodedAt.front() < now - 1000)
        _decodedAt.pop_front();
    return int(_decodedAt.size());
}

PlayPipeline::Statistics PlayPipeline::statistics() const
{
    Statistics s = _stats;
    // Queue drops are kept by the queue and added to the copy only, so repeated calls do not add
    // them twice.
    s.lostFrames += _video->dropped();
    return s;
}

} // namespace kivora::media
