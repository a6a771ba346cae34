// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/QtMicrophone.h"

#include "platform/media/Resampler.h"

#include <QAudioSource>
#include <QIODevice>
#include <QLoggingCategory>

// Captures sound from an input device on a dedicated thread and delivers it as equal blocks
// stamped with their capture time. QtMicrophone stays on its owner's side and reaches the worker
// through posted calls; the worker opens the source, resamples what arrives and cuts it up.
// Samples short of a whole block wait in _pending for the next read. Blocks leave through a
// callback that runs on the worker's thread, not the owner's.
Q_LOGGING_CATEGORY(lcMicrophone, "kivora.media.microphone")

namespace kivora::media {

class QtMicrophoneWorker final : public QObject {
public:
    QtMicrophoneWorker(QAudioDevice device, const runtime::Clock& clock, std::function<void(const AudioBlock&)> deliver)
        : _device(std::move(device)), _clock(clock), _deliver(std::move(deliver))
    {}

    void start()
    {
        QAudioFormat format;
        format.setSampleRate(AUDIO_SAMPLE_RATE);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The preferred format may have another rate, channel count or sample type; the resampler
        // is built from whichever format is chosen.
        if (!_device.isFormatSupported(format))
            format = _device.preferredFormat();
        _resampler = std::make_unique<Resampler>(format, Resampler::Direction::ToSpeech);
        if (!_resampler->isValid()) {
            qCWarning(lcMicrophone) << "cannot convert from the input format" << format;
            return;
        }
        _source = new QAudioSource(_device, format, this);
        // The duration is in microseconds, so this asks for 40 ms, two blocks' worth.
        _source->setBufferSize(format.bytesForDuration(40'000));
        _io = _source->start();
        if (!_io) {
            qCWarning(lcMicrophone) << "cannot open" << _device.description();
            return;
        }
        connect(_io, &QIODevice::readyRead, this, [this] { read(); });
    }

    void stop()
    {
        if (_source) {
            _source->stop();
            delete _source;
        }
        _source = nullptr;
        _io = nullptr;
        // Leftovers would otherwise be joined to the first samples of a later capture.
        _pending.clear();
    }

private:
    void read()
    {
        const std::vector<qint16> samples = _resampler->toSpeech(_io->readAll());
        _pending.insert(_pending.end(), samples.begin(), samples.end());
        // The newest sample was captured about now; earlier ones before it.
        const qint32 now = _clock.millisSinceStart();
        size_t offset = 0;
        while (_pending.size() - offset >= size_t(AUDIO_FRAME_SAMPLES)) {
            AudioBlock block;
            block.samples.assign(_pending.begin() + qsizetype(offset),
                                 _pending.begin() + qsizetype(offset + AUDIO_FRAME_SAMPLES));
            // Counted from the block's first sample: with 800 samples pending at 16 kHz the first
            // block starts 50 ms back, and the next, with 480 left, 30 ms back.
            const qint64 behindMs = qint64(_pending.size() - offset) * 1000 / AUDIO_SAMPLE_RATE;
            // Unsigned arithmetic keeps the subtraction defined when the 32-bit clock wraps.
            block.timestampMs = qint32(quint32(now) - quint32(behindMs));
            offset += AUDIO_FRAME_SAMPLES;
            _deliver(block);
        }
        _pending.erase(_pending.begin(), _pending.begin() + qsizetype(offset));
    }

    QAudioDevice _device;
    const runtime::Clock& _clock;
    std::function<void(const AudioBlock&)> _deliver;
    std::unique_ptr<Resampler> _resampler;
    QAudioSource* _source = nullptr;
    QIODevice* _io = nullptr;
    std::vector<qint16> _pending;
};

QtMicrophone::QtMicrophone(const QAudioDevice& device, const runtime::Clock& clock, QObject* parent)
    : Microphone(device.description(), PermissionBehaviour::Granted, parent), _device(device), _clock(clock)
{
    _thread.setObjectName(QStringLiteral("microphone"));
}

QtMicrophone::~QtMicrophone()
{
    // A blocking stopCapture() needs the thread's event loop still running, so the quit must come
    // after this.
    shutDown();
    _thread.quit();
    _thread.wait();
}

void QtMicrophone::startCapture()
{
    // As SyntheticMicrophone: one run of the thread for the microphone's life,
    // since a QThread started twice breaks the objects moved to it before.
    if (!_worker) {
        _worker = new QtMicrophoneWorker(_device, _clock, [this](const AudioBlock& block) { deliver(block); });
        _worker->moveToThread(&_thread);
        connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
        _thread.start();
    }
    // Queued, so the source is created on the worker's thread, once its event loop runs.
    QMetaObject::invokeMethod(
        _worker, [w = _worker] { w->start(); }, Qt::QueuedConnection);
}

void QtMicrophone::stopCapture()
{
    // Blocks until the source is deleted, so no block is delivered after this returns. Calling it
    // from the worker's own thread would deadlock.
    if (_worker)
        QMetaObject::invokeMethod(
            _worker, [w = _worker] { w->stop(); }, Qt::BlockingQueuedConnection);
}

} // namespace kivora::media
