// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundOutput.h"

#include "platform/media/Resampler.h"

#include <QAudioSink>
#include <QIODevice>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

Q_LOGGING_CATEGORY(lcSound, "kivora.media.sound")

namespace kivora::media {

namespace {

constexpr int WRITE_INTERVAL_MS = 10;

} // namespace

// Owns the audio sink on the playback thread and feeds it from the queue.
class SoundOutputWorker final : public QObject {
public:
    SoundOutputWorker(QAudioDevice device, SoundOutput& output) : _device(std::move(device)), _output(output) {}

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
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { pump(); });
        _timer->start(WRITE_INTERVAL_MS);
    }

    void enqueue(const std::vector<qint16>& samples)
    {
        std::lock_guard lock(_mutex);
        _queue.insert(_queue.end(), samples.begin(), samples.end());
        const size_t limit = size_t(SoundOutput::MAX_QUEUED_MS) * AUDIO_SAMPLE_RATE / 1000;
        if (_queue.size() > limit)
            _queue.erase(_queue.begin(), _queue.begin() + qsizetype(_queue.size() - limit));
    }

private:
    void pump()
    {
        if (!_io || !_sink)
            return;
        const qsizetype free = _sink->bytesFree();
        const int deviceFrameBytes = std::max(1, _sink->format().bytesPerFrame());
        const double ratio = double(_sink->format().sampleRate()) / AUDIO_SAMPLE_RATE;
        const size_t want = size_t(double(free / deviceFrameBytes) / ratio);
        std::vector<qint16> mono;
        {
            std::lock_guard lock(_mutex);
            const size_t n = std::min(want, _queue.size());
            mono.assign(_queue.begin(), _queue.begin() + qsizetype(n));
            _queue.erase(_queue.begin(), _queue.begin() + qsizetype(n));
        }
        if (mono.empty())
            return;
        const double volume = _output.volume();
        const std::vector<qint16> stereo = SoundOutput::toStereo(mono, volume, _output.pan());
        _io->write(_resampler->fromStereoSpeech(stereo));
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
    std::mutex _mutex;
    std::deque<qint16> _queue;
};

SoundOutput::SoundOutput(const QAudioDevice& device, QObject* parent) : QObject(parent)
{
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

SoundOutput::~SoundOutput()
{
    _thread.quit();
    _thread.wait();
}

void SoundOutput::setVolume(double volume) { _volume.store(std::isfinite(volume) ? std::max(0.0, volume) : 0.0); }

void SoundOutput::setPan(double pan) { _pan.store(std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0); }

void SoundOutput::play(const AudioBlock& block)
{
    _received.fetch_add(block.samples.size());
    if (_worker)
        _worker->enqueue(block.samples);
}

std::vector<qint16> SoundOutput::toStereo(const std::vector<qint16>& mono, double volume, double pan)
{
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
