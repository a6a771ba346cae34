// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/PublishPipeline.h"

#include "platform/media/FlvMedia.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/SpeechProcessor.h"
#include "platform/media/SpeexCodec.h"

#include <QLoggingCategory>

// Takes camera frames and sound blocks from two shared queues, codes them on two worker threads
// and hands the results to a media sink. A worker's drain empties its queue and codes each item,
// then posts the result back to the pipeline, whose handlers stamp it, wrap it as an FLV body and
// send it. Settings, resets and key frame requests travel the other way as queued calls, so a
// coder is used on its own thread only. Counters, stream times and the sent configuration belong
// to the pipeline's thread and therefore need no lock.
Q_LOGGING_CATEGORY(lcPublish, "kivora.media.publish")

namespace kivora::media {

// Codes camera frames on the video thread and posts the results to the pipeline.
class VideoEncodeWorker final : public QObject {
public:
    using Coded = std::function<void(qint32, QByteArray, QByteArray, bool)>;
    using Make = std::function<std::unique_ptr<VideoCoder>()>;

    VideoEncodeWorker(std::shared_ptr<FrameQueue> frames, PublishPipeline* pipeline, Make make, Coded coded,
                      std::function<void()> failed)
        : _frames(std::move(frames)),
          _pipeline(pipeline),
          _make(std::move(make)),
          _coded(std::move(coded)),
          _failed(std::move(failed))
    {}

    // Only stores the values. The next encode() compares them with the open encoder's settings and
    // reconfigures it if they differ.
    void setSettings(double fps, VideoEncoding encoding)
    {
        _fps = fps;
        _encoding = encoding;
    }

    // The next frame opens the encoder afresh: sequence header and key frame.
    void reset() { _encoder.reset(); }
    // The next frame is coded as a key frame (a new encoder starts with one anyway).
    void forceKeyFrame()
    {
        // Without an encoder there is nothing to force, because the one made for the next frame
        // begins with a key frame.
        if (_encoder)
            _encoder->forceKeyFrame();
    }

    void drain()
    {
        for (const VideoFrame& frame : _frames->takeAll())
            encode(frame);
    }

private:
    void encode(const VideoFrame& frame)
    {
        // Made here rather than in the constructor, so that it is created on the video thread. It
        // is null at the start, after reset() and after a failed configure().
        if (!_encoder)
            _encoder = _make();
        // The size comes from the frame itself, so a camera that changes its mode reconfigures the
        // encoder with the first frame of the new size. Until a positive rate has been set, 15 is
        // used.
        const H264Settings settings{frame.width(), frame.height(), _fps > 0 ? _fps : 15.0, _encoding};
        if (!_encoder->isOpen() || !(_encoder->settings() == settings)) {
            const auto configured = _encoder->configure(settings);
            if (!configured) {
                if (!_failing)
                    qCWarning(lcPublish) << "cannot configure the video encoder:" << configured.error();
                // Dropping the encoder makes the next frame start over with a new one. The warning
                // is not repeated until a frame has been coded in between.
                _encoder.reset();
                fail();
                return;
            }
        }
        const qint32 captureMs = frame.timestampMs;
        // Taken once and kept across reset(), like _lastPts, so timestamps go on rising when the
        // encoder is replaced.
        if (!_firstMs)
            _firstMs = captureMs;
        // x264 wants timestamps that strictly rise; a device may deliver two in one millisecond.
        const qint64 pts = std::max(qint64(quint32(captureMs) - quint32(*_firstMs)), _lastPts + 1);
        // With a first capture at 1000, frames at 1000, 1000 and 1033 get 0, 1 and 33: the second
        // would repeat 0 and is moved to _lastPts + 1.
        _lastPts = pts;
        const auto coded = _encoder->encode(frame, pts);
        if (!coded) {
            if (!_failing)
                qCWarning(lcPublish) << "video encoding failed:" << coded.error();
            // Unlike a failed configure(), this keeps the encoder, and the next frame is tried on
            // it.
            fail();
            return;
        }
        _failing = false;
        // Travels with each picture, so that onVideoCoded() can tell when the stream needs a new
        // sequence header.
        const QByteArray configuration = _encoder->decoderConfiguration();
        for (const EncodedVideo& picture : *coded) {
            // Pictures come out in order without delay (zerolatency), so the capture time is this frame's.
            QMetaObject::invokeMethod(
                _pipeline,
                [c = _coded, captureMs, configuration, data = picture.data, key = picture.key] {
                    // Runs on the pipeline's thread with its own copies of the data, so it never
                    // reads the worker's state.
                    c(captureMs, configuration, data, key);
                },
                Qt::QueuedConnection);
        }
    }

    // Counts the frame as lost; a run of failures is logged once.
    void fail()
    {
        // Callers test the flag before they call fail(), which is why it is set here and not
        // earlier.
        _failing = true;
        QMetaObject::invokeMethod(_pipeline, _failed, Qt::QueuedConnection);
    }

    std::shared_ptr<FrameQueue> _frames;
    PublishPipeline* _pipeline;
    Make _make;
    Coded _coded;
    std::function<void()> _failed;
    std::unique_ptr<VideoCoder> _encoder;
    bool _failing = false;
    double _fps = 0;
    VideoEncoding _encoding;
    std::optional<qint32> _firstMs;
    // One below zero, so that the first frame may have timestamp 0.
    qint64 _lastPts = -1;
};

// Treats and codes microphone blocks on the audio thread.
class AudioEncodeWorker final : public QObject {
public:
    using Coded = std::function<void(qint32, QByteArray)>;
    using Make = std::function<std::unique_ptr<SpeechCoder>()>;

    AudioEncodeWorker(std::shared_ptr<AudioQueue> blocks, PublishPipeline* pipeline, Make make, Coded coded,
                      std::function<void()> held, std::function<void()> failed)
        : _blocks(std::move(blocks)),
          _pipeline(pipeline),
          _make(std::move(make)),
          _coded(std::move(coded)),
          _held(std::move(held)),
          _failed(std::move(failed))
    {}

    void setSettings(SpeechEncoding encoding, std::shared_ptr<EchoReference> echo)
    {
        // The processor is rebuilt only for a different echo reference. A mere change of encoding
        // reconfigures the existing one.
        if (!_processor || echo != _echo) {
            _echo = std::move(echo);
            _processor = std::make_unique<SpeechProcessor>(_echo);
        }
        _processor->configure(encoding);
        if (!_encoder)
            _encoder = _make();
        // A coder that will not open fails on every frame after, and each counts there.
        const auto configured = _encoder->configure(encoding.encodeQuality);
        if (!configured)
            qCWarning(lcPublish) << "cannot configure the Speex encoder:" << configured.error();
    }

    void drain()
    {
        for (const AudioBlock& block : _blocks->takeAll())
            code(block);
    }

private:
    void code(const AudioBlock& block)
    {
        // Blocks that arrive before the first setSettings() are discarded and not counted.
        if (!_processor || !_encoder)
            return;
        const SpeechProcessor::Result treated = _processor->process(block.samples);
        // A held block never reaches the encoder. It is only counted, on the pipeline's thread.
        if (!treated.send) {
            QMetaObject::invokeMethod(_pipeline, _held, Qt::QueuedConnection);
            return;
        }
        const auto packet = _encoder->encode(treated.samples);
        if (!packet) {
            // A run of failures is logged once.
            if (!_failing)
                qCWarning(lcPublish) << "speech encoding failed:" << packet.error();
            _failing = true;
            QMetaObject::invokeMethod(_pipeline, _failed, Qt::QueuedConnection);
            return;
        }
        _failing = false;
        if (packet->isEmpty())
            return; // the coder's look-ahead
        QMetaObject::invokeMethod(
            _pipeline, [c = _coded, ts = block.timestampMs, data = *packet] { c(ts, data); }, Qt::QueuedConnection);
    }

    std::shared_ptr<AudioQueue> _blocks;
    PublishPipeline* _pipeline;
    Make _make;
    Coded _coded;
    std::function<void()> _held;
    std::function<void()> _failed;
    std::shared_ptr<EchoReference> _echo;
    std::unique_ptr<SpeechProcessor> _processor;
    std::unique_ptr<SpeechCoder> _encoder;
    bool _failing = false;
};

// Returns factories rather than coders, so that each worker can create its coder on its own
// thread.
PublishPipeline::Coders PublishPipeline::standardCoders()
{
    return {[] { return std::make_unique<H264Encoder>(); }, [] { return std::make_unique<SpeexEncoder>(); }};
}

PublishPipeline::PublishPipeline(MediaSink& sink, QObject* parent) : PublishPipeline(sink, standardCoders(), parent) {}

// Workers get no parent, since Qt does not move an object with a parent to another thread. They
// are moved and set as queue receivers before the threads start.
PublishPipeline::PublishPipeline(MediaSink& sink, Coders coders, QObject* parent)
    : QObject(parent),
      _sink(sink),
      _frames(std::make_shared<FrameQueue>(VIDEO_QUEUE_FRAMES)),
      _blocks(std::make_shared<AudioQueue>(AUDIO_QUEUE_BLOCKS))
{
    _videoThread.setObjectName(QStringLiteral("video encoder"));
    _audioThread.setObjectName(QStringLiteral("audio encoder"));
    // Shared by both workers. They post it to the pipeline, so the two threads never increment the
    // counter themselves.
    const auto failed = [this] { ++_stats.codingErrors; };
    _videoWorker = new VideoEncodeWorker(
        _frames, this, std::move(coders.video),
        [this](qint32 ts, QByteArray config, QByteArray data, bool key) { onVideoCoded(ts, config, data, key); },
        failed);
    _audioWorker = new AudioEncodeWorker(
        _blocks, this, std::move(coders.speech), [this](qint32 ts, QByteArray data) { onAudioCoded(ts, data); },
        [this] { ++_stats.audioFramesHeld; }, failed);
    _videoWorker->moveToThread(&_videoThread);
    _audioWorker->moveToThread(&_audioThread);
    // The worker is deleted through its own thread as that thread finishes, so the destructor must
    // not delete it.
    connect(&_videoThread, &QThread::finished, _videoWorker, &QObject::deleteLater);
    connect(&_audioThread, &QThread::finished, _audioWorker, &QObject::deleteLater);
    _frames->setReceiver(_videoWorker, [w = _videoWorker] { w->drain(); });
    _blocks->setReceiver(_audioWorker, [w = _audioWorker] { w->drain(); });
    _videoThread.start();
    _audioThread.start();
}

// The devices are detached first so that they stop feeding the queues, which are then closed. Both
// threads are told to quit before either is waited for, so they wind down side by side. The waits
// keep the workers from outliving the pipeline they point to.
PublishPipeline::~PublishPipeline()
{
    attachCamera(nullptr);
    attachMicrophone(nullptr);
    _frames->close();
    _blocks->close();
    _videoThread.quit();
    _audioThread.quit();
    _videoThread.wait();
    _audioThread.wait();
}

void PublishPipeline::attachCamera(Camera* camera)
{
    if (camera == _camera)
        return;
    if (_camera) {
        _camera->removeConsumer(_frames);
        for (auto& c : _cameraConnections)
            disconnect(c);
        // Posted before the settings of a new camera, and queued calls keep their order, so the
        // worker resets first and then takes those settings.
        QMetaObject::invokeMethod(
            _videoWorker, [w = _videoWorker] { w->reset(); }, Qt::QueuedConnection);
        // Forgetting it makes the sequence header go out again even if the next encoder produces
        // the same configuration.
        _sentConfiguration.clear();
    }
    _camera = camera;
    if (!camera)
        return;
    _cameraConnections[0] = connect(camera, &Camera::encodingChanged, this, [this] { pushVideoSettings(); });
    _cameraConnections[1] = connect(camera, &Camera::modeChanged, this, [this] { pushVideoSettings(); });
    pushVideoSettings();
    camera->addConsumer(_frames);
}

// Has no early return for the same microphone, unlike attachCamera(), so a repeated call can bring
// a different echo reference.
void PublishPipeline::attachMicrophone(Microphone* microphone, std::shared_ptr<EchoReference> echo)
{
    if (_microphone) {
        _microphone->removeConsumer(_blocks);
        disconnect(_microphoneConnection);
    }
    _microphone = microphone;
    if (!microphone)
        return;
    // The connection holds the echo reference, so a later change of encoding passes the same one
    // and the processor is kept.
    _microphoneConnection = connect(microphone, &Microphone::encodingChanged, this, [this, echo] {
        if (_microphone)
            QMetaObject::invokeMethod(
                _audioWorker, [w = _audioWorker, e = _microphone->encoding(), echo] { w->setSettings(e, echo); },
                Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        _audioWorker, [w = _audioWorker, e = microphone->encoding(), echo] { w->setSettings(e, echo); },
        Qt::QueuedConnection);
    microphone->addConsumer(_blocks);
}

void PublishPipeline::requestKeyFrame()
{
    QMetaObject::invokeMethod(
        _videoWorker, [w = _videoWorker] { w->forceKeyFrame(); }, Qt::QueuedConnection);
}

void PublishPipeline::pushVideoSettings()
{
    if (!_camera)
        return;
    // Rate and encoding are read here and copied into the call, so the video thread never touches
    // the camera.
    QMetaObject::invokeMethod(
        _videoWorker, [w = _videoWorker, fps = _camera->fps(), e = _camera->encoding()] { w->setSettings(fps, e); },
        Qt::QueuedConnection);
}

// Turns a capture time into a stream time. The first message of either kind sets the base for
// both, which keeps sound and pictures aligned. If sound at 5000 sets it, a picture captured at
// 4980 is 20 ms early and gets 0, and one at 5040 gets 40.
quint32 PublishPipeline::streamTime(qint32 captureMs, std::optional<quint32>& last)
{
    if (!_baseMs)
        _baseMs = captureMs;
    // Subtracting unsigned and reading the result as signed gives the right distance even when the
    // capture clock wraps, and a negative one for a capture before the base.
    const qint32 sinceBase = qint32(quint32(captureMs) - quint32(*_baseMs));
    quint32 ts = quint32(std::max(0, sinceBase));
    // Each kind of message goes out with timestamps that never step back.
    if (last && ts < *last)
        ts = *last;
    last = ts;
    return ts;
}

void PublishPipeline::onVideoCoded(qint32 captureMs, const QByteArray& configuration, const QByteArray& picture,
                                   bool key)
{
    if (!_camera)
        return; // detached while this was being coded
    const quint32 ts = streamTime(captureMs, _lastVideoTs);
    if (configuration != _sentConfiguration) {
        if (!key)
            return; // a picture of the previous encoder, before its replacement's key frame
        // The header shares its timestamp with the key frame that follows it. Decoders need it
        // before any picture coded with that configuration.
        _sink.sendVideoMessage(ts, flv::avcSequenceHeader(configuration), true);
        _sentConfiguration = configuration;
    }
    const QByteArray body = flv::avcPicture(picture, key, 0);
    _sink.sendVideoMessage(ts, body, key);
    ++_stats.videoFramesSent;
    _stats.videoKeyFramesSent += key;
    // Counts the whole FLV body. Sequence headers are not included.
    _stats.videoBytesSent += quint64(body.size());
    Q_EMIT videoSent(ts, int(body.size()), key);
}

void PublishPipeline::onAudioCoded(qint32 captureMs, const QByteArray& packet)
{
    // The microphone was detached while this packet was on its way.
    if (!_microphone)
        return;
    const QByteArray body = flv::speexAudio(packet);
    // Sound has its own last timestamp, so a picture with a later time does not push sound
    // forward.
    _sink.sendAudioMessage(streamTime(captureMs, _lastAudioTs), body);
    ++_stats.audioFramesSent;
    _stats.audioBytesSent += quint64(body.size());
}

PublishPipeline::Statistics PublishPipeline::statistics() const
{
    Statistics s = _stats;
    // The queue keeps this count itself, so it is filled in on the copy.
    s.videoFramesDropped = _frames->dropped();
    return s;
}

} // namespace kivora::media
