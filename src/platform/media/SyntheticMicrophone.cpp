// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SyntheticMicrophone.h"

#include "platform/media/SoundStamp.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kivora::media {

// Emits as many 20 ms blocks as the elapsed time calls for at each tick: a
// block once its last sample is due, as a device hands over what it captured.
class SyntheticSoundWorker final : public QObject {
public:
    SyntheticSoundWorker(SyntheticSound::Kind kind, const runtime::Clock& clock,
                         std::function<void(const AudioBlock&)> deliver)
        : _sound(kind), _clock(clock), _deliver(std::move(deliver)), _timer(this)
    {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    // On the capture thread.
    void start()
    {
        _elapsed.start();
        _start = _clock.millisSinceStart();
        _startWallMs = _clock.currentTimeMs();
        _sent = 0;
        _timer.start(AUDIO_FRAME_MS / 2);
    }
    void stop() { _timer.stop(); }

private:
    void tick()
    {
        const qint64 due = _elapsed.elapsed() / AUDIO_FRAME_MS;
        // After a stall of more than a second the lost sound is skipped.
        if (due - _sent > 50)
            _sent = due - 1;
        while (_sent < due) {
            AudioBlock block;
            block.samples = _sound.next(AUDIO_FRAME_SAMPLES);
            if (_sound.kind() != SyntheticSound::Kind::Silence)
                SoundStamp::mix(block.samples, _startWallMs + _sent * AUDIO_FRAME_MS);
            block.timestampMs = qint32(quint32(_start) + quint32(_sent * AUDIO_FRAME_MS));
            ++_sent;
            _deliver(block);
        }
    }

    SyntheticSound _sound;
    const runtime::Clock& _clock;
    std::function<void(const AudioBlock&)> _deliver;
    QTimer _timer;
    QElapsedTimer _elapsed;
    qint32 _start = 0;
    qint64 _startWallMs = 0;
    qint64 _sent = 0;
};

SyntheticMicrophone::SyntheticMicrophone(QString name, PermissionBehaviour permission, SyntheticSound::Kind kind,
                                         const runtime::Clock& clock, QObject* parent)
    : Microphone(std::move(name), permission, parent), _kind(kind), _clock(clock)
{
    _thread.setObjectName(QStringLiteral("synthetic microphone"));
}

SyntheticMicrophone::~SyntheticMicrophone()
{
    shutDown();
    _thread.quit();
    _thread.wait();
}

void SyntheticMicrophone::startCapture()
{
    // The capture thread runs from the first start to the microphone's end: a
    // stop only halts the worker. Qt 6.4 leaves an object moved to a thread
    // before a second start() with the first run's binding status, which is
    // gone with that run's thread (QTimer::start then reads freed memory).
    if (!_worker) {
        _worker = new SyntheticSoundWorker(_kind, _clock, [this](const AudioBlock& block) { deliver(block); });
        _worker->moveToThread(&_thread);
        connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
        _thread.start();
    }
    QMetaObject::invokeMethod(
        _worker, [w = _worker] { w->start(); }, Qt::QueuedConnection);
}

void SyntheticMicrophone::stopCapture()
{
    if (_worker)
        QMetaObject::invokeMethod(
            _worker, [w = _worker] { w->stop(); }, Qt::BlockingQueuedConnection);
}

} // namespace kivora::media
