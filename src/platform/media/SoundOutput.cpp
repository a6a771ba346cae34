// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundOutput.h"

#include "platform/media/Resampler.h"

#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

// Plays queued speech in one of two ways. With a device, a worker on its own thread wakes on a
// timer, takes as many samples as the sink has room for, applies volume and pan, and copies the
// sound to the echo reference. With a runtime, a clock timer takes sound by elapsed time and
// searches it for stamps. Both are fed by play() through one playout queue, which is guarded by a
// mutex because the threads share it; volume and pan are atomics and need no lock.
Q_LOGGING_CATEGORY(lcSound, "kivora.media.sound")

namespace kivora::media {

namespace {

// Well under the sink's 100 ms buffer, so a late wake-up does not at once run it dry.
constexpr int WRITE_INTERVAL_MS = 10;

} // namespace

// Owns the audio sink on the playback thread and feeds it from the queue.
class SoundOutputWorker final : public QObject {
public:
    SoundOutputWorker(QAudioDevice device, SoundOutput& output) : _device(std::move(device)), _output(output)
    {
        // Started before the worker is handed out, so enqueue() has a running clock from the first
        // block.
        _since.start();
    }

    void start()
    {
        QAudioFormat format;
        format.setSampleRate(AUDIO_SAMPLE_RATE);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!_device.isFormatSupported(format))
            format = _device.preferredFormat();
        _resampler = std::make_unique<Resampler>(format, Resampler::Direction::FromSpeech);
        if (!_resampler->isValid()) {
            qCWarning(lcSound) << "cannot convert to the output format" << format;
            return;
        }
        _sink = new QAudioSink(_device, format, this);
        _sink->setBufferSize(format.bytesForDuration(100'000));
        _io = _sink->start();
        // Created here rather than in the constructor, so that the timer belongs to the playback
        // thread that starts it.
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { pump(); });
        _timer->start(WRITE_INTERVAL_MS);
    }

    // Any thread.
    void enqueue(const AudioBlock& block) { _output.queue(block, quint32(_since.elapsed())); }

private:
    void pump()
    {
        if (!_io || !_sink)
            return;
        const qsizetype free = _sink->bytesFree();
        const int deviceFrameBytes = std::max(1, _sink->format().bytesPerFrame());
        const double ratio = double(_sink->format().sampleRate()) / AUDIO_SAMPLE_RATE;
        // Converts free device bytes to speech samples. With 9600 bytes free at 48 kHz, 16-bit
        // stereo, that is 2400 frames, and a ratio of 3 gives 800 samples.
        const size_t want = size_t(double(free / deviceFrameBytes) / ratio);
        std::vector<qint16> mono = _output.takeQueued(int(want));
        if (mono.empty())
            return;
        // Read once, so the device and the echo reference get the same gain even if the volume
        // changes meanwhile.
        const double volume = _output.volume();
        const std::vector<qint16> stereo = SoundOutput::toStereo(mono, volume, _output.pan());
        _io->write(_resampler->fromStereoSpeech(stereo));
        // The echo reference is mono, so it gets the volume but not the pan.
        for (qint16& s : mono)
            s = qint16(std::clamp(std::lround(s * volume), -32768L, 32767L));
        _output.echoReference()->write(mono.data(), mono.size());
    }

    QAudioDevice _device;
    SoundOutput& _output;
    std::unique_ptr<Resampler> _resampler;
    QAudioSink* _sink = nullptr;
    QIODevice* _io = nullptr;
    QTimer* _timer = nullptr;
    QElapsedTimer _since; // arrival times for the playout
};

SoundOutput::SoundOutput(const QAudioDevice& device, QObject* parent) : QObject(parent)
{
    // Without a worker or a runtime, play() still counts samples but queues nothing.
    if (device.isNull())
        return;
    _deviceName = device.description();
    _thread.setObjectName(QStringLiteral("sound output"));
    _worker = new SoundOutputWorker(device, *this);
    _worker->moveToThread(&_thread);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
    QMetaObject::invokeMethod(
        _worker, [w = _worker] { w->start(); }, Qt::QueuedConnection);
}

SoundOutput::SoundOutput(runtime::Runtime& runtime, QObject* parent)
    : QObject(parent), _runtime(&runtime), _clockTimer(runtime.createTimer(CLOCK_INTERVAL_MS, 0))
{
    _deviceName = QStringLiteral("clocked output");
    // Taken before the timer starts, so the first tick covers only the time since construction.
    _lastTickMs = _clockTime.extend(quint32(runtime.clock().millisSinceStart()));
    connect(_clockTimer.get(), &runtime::Timer::tick, this, &SoundOutput::clockTick);
    _clockTimer->start();
}

SoundOutput::~SoundOutput()
{
    // The worker holds a reference to this object, so its thread must end before the members are
    // destroyed.
    _thread.quit();
    _thread.wait();
}

// There is no upper bound: 2.0 is kept and doubles the samples, which are clamped when mixed. NaN
// and infinities become silence.
void SoundOutput::setVolume(double volume) { _volume.store(std::isfinite(volume) ? std::max(0.0, volume) : 0.0); }

void SoundOutput::setPan(double pan) { _pan.store(std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0); }

void SoundOutput::play(const AudioBlock& block)
{
    _received.fetch_add(block.samples.size());
    if (_worker)
        _worker->enqueue(block);
    else if (_runtime)
        queue(block, quint32(_runtime->clock().millisSinceStart()));
}

void SoundOutput::queue(const AudioBlock& block, quint32 arrivalMs)
{
    std::lock_guard lock(_mutex);
    // Stream and arrival times wrap at 32 bits and run on separate clocks, so each has its own
    // unwrapper, used under the lock.
    const qint64 streamMs = _streamTime.extend(quint32(block.timestampMs));
    _playout.push(block.samples, streamMs, _arrival.extend(quint32(arrivalMs)));
}

std::vector<qint16> SoundOutput::takeQueued(int most)
{
    std::lock_guard lock(_mutex);
    return _playout.takeQueued(most);
}

void SoundOutput::clockTick()
{
    const qint64 now = _clockTime.extend(quint32(_runtime->clock().millisSinceStart()));
    // After a stall of 3500 ms, 1000 ms of sound is taken; the other 2500 ms are given up, as
    // _lastTickMs still moves to now.
    const qint64 elapsed = std::min<qint64>(now - _lastTickMs, MAX_TICK_MS);
    if (elapsed <= 0)
        return;
    _lastTickMs = now;
    std::lock_guard lock(_mutex);
    // Multiplying before dividing keeps this exact: 10 ms gives 160 samples.
    const std::vector<qint16> played = _playout.take(int(elapsed) * AUDIO_SAMPLE_RATE / 1000);
    // The sound taken now plays from now on: it was queued until now.
    const auto heard = _stamps.feed(played, _runtime->clock().currentTimeMs());
    for (const auto& h : heard)
        if (_heard.size() < MAX_HEARD)
            _heard.push_back(h);
}

SoundOutput::Statistics SoundOutput::statistics() const
{
    std::lock_guard lock(_mutex);
    const SoundPlayout::Counts c = _playout.counts();
    return {c.silenceInsertedMs, c.droppedMs,         c.playedMs,       _playout.queuedMs(),
            _playout.limitMs(),  _playout.jitterMs(), _playout.holdMs()};
}

void SoundOutput::setHoldMs(int ms)
{
    std::lock_guard lock(_mutex);
    _playout.setHoldMs(ms);
}

std::optional<qint64> SoundOutput::playingStreamMs() const
{
    if (!_clockTimer)
        return std::nullopt;
    std::lock_guard lock(_mutex);
    return _playout.playingStreamMs();
}

std::vector<SoundStampReader::Heard> SoundOutput::takeHeard()
{
    std::lock_guard lock(_mutex);
    // Emptied under the lock, so a stamp is handed out once.
    return std::exchange(_heard, {});
}

std::vector<qint16> SoundOutput::toStereo(const std::vector<qint16>& mono, double volume, double pan)
{
    // Pan lowers just the far side: at volume 1 and pan 0.5 a sample of 10000 becomes 5000 left
    // and 10000 right.
    const double left = volume * (pan > 0.0 ? 1.0 - pan : 1.0);
    const double right = volume * (pan < 0.0 ? 1.0 + pan : 1.0);
    std::vector<qint16> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        out[2 * i] = qint16(std::clamp(std::lround(mono[i] * left), -32768L, 32767L));
        out[2 * i + 1] = qint16(std::clamp(std::lround(mono[i] * right), -32768L, 32767L));
    }
    return out;
}

} // namespace kivora::media
