// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/EchoReference.h"

#include <QAudioDevice>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace kivora::media {

class SoundOutputWorker;

// The speaker: plays 16 kHz mono speech with an overall volume (1 is full) and
// a left-right pan (-1 left, 0 centre, 1 right). Playback runs on its own
// thread; what is played feeds the echo reference. Without an output device
// the sound is counted and dropped, and volume and pan still read back.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    // Sound queued beyond this is dropped, oldest first, to keep latency low.
    static constexpr int MAX_QUEUED_MS = 300;

    // A null device: no playback.
    explicit SoundOutput(const QAudioDevice& device, QObject* parent = nullptr);
    ~SoundOutput() override;

    bool hasDevice() const { return _thread.isRunning(); }
    QString deviceName() const { return _deviceName; }

    double volume() const { return _volume.load(); }
    double pan() const { return _pan.load(); }
    // Volume is held at 0 or more, pan within -1 to 1.
    void setVolume(double volume);
    void setPan(double pan);

    // Any thread: queues sound to play.
    void play(const AudioBlock& block);
    quint64 samplesReceived() const { return _received.load(); }

    const std::shared_ptr<EchoReference>& echoReference() const { return _echo; }

    // Mono samples to interleaved stereo with volume and pan (a balance: the
    // far side is turned down, the near side stays).
    static std::vector<qint16> toStereo(const std::vector<qint16>& mono, double volume, double pan);

private:
    QString _deviceName;
    std::atomic<double> _volume{1.0};
    std::atomic<double> _pan{0.0};
    std::atomic<quint64> _received{0};
    std::shared_ptr<EchoReference> _echo = std::make_shared<EchoReference>();
    QThread _thread;
    SoundOutputWorker* _worker = nullptr; // lives on _thread
};

} // namespace kivora::media
