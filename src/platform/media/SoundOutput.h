// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"
#include "platform/media/EchoReference.h"
#include "platform/media/SoundPlayout.h"
#include "platform/media/SoundStamp.h"
#include "platform/runtime/Runtime.h"

#include <QAudioDevice>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace kivora::media {

class SoundOutputWorker;

// The speaker: plays 16 kHz mono speech with an overall volume (1 is full) and
// a left-right pan (-1 left, 0 centre, 1 right). Sound waits in a playout
// queue sized from the jitter it arrives with (SoundPlayout). A device plays
// it on a thread of its own, and what it played feeds the echo reference.
// The clocked output of synthetic devices plays nowhere but takes the sound
// at its real rate on the runtime's timers, inserting silence when there is
// none, and reads the synthetic microphone's timing signal (SoundStamp) in
// what it plays; it feeds no echo reference, as no room hears it. An output
// with neither counts the sound and drops it. Volume and pan always read back.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    // How often the clocked output takes its sound.
    static constexpr int CLOCK_INTERVAL_MS = 10;
    // Of a longer stall of the event loop, only this much is played.
    static constexpr int MAX_TICK_MS = 1000;
    // Timing signals heard and not yet taken beyond this are forgotten.
    static constexpr size_t MAX_HEARD = 1000;

    struct Statistics {
        qint64 silenceInsertedMs = 0; // underruns: silence played where the stream went on
        qint64 droppedMs = 0; // sound dropped to catch up with the queue's limit
        qint64 playedMs = 0;
        int queuedMs = 0;
        int limitMs = 0;
        int jitterMs = 0;
        int holdMs = 0; // the delay held to keep in step with the picture
    };

    // A device, or a null one: no playback.
    explicit SoundOutput(const QAudioDevice& device, QObject* parent = nullptr);
    // The clocked output on the runtime's clock and timers; runtime must outlive it.
    explicit SoundOutput(runtime::Runtime& runtime, QObject* parent = nullptr);
    ~SoundOutput() override;

    bool hasDevice() const { return _thread.isRunning(); }
    bool isClocked() const { return _clockTimer != nullptr; }
    QString deviceName() const { return _deviceName; }

    double volume() const { return _volume.load(); }
    double pan() const { return _pan.load(); }
    // Volume is held at 0 or more, pan within -1 to 1.
    void setVolume(double volume);
    void setPan(double pan);

    // Any thread: queues sound to play; the block's time is its stream time.
    void play(const AudioBlock& block);
    quint64 samplesReceived() const { return _received.load(); }
    // Any thread.
    Statistics statistics() const;
    // The timing signals the clocked output played since the last take.
    std::vector<SoundStampReader::Heard> takeHeard();
    // Any thread: delays the sound on purpose (SoundPlayout::setHoldMs).
    void setHoldMs(int ms);
    // The stream time of what the clocked output plays now, when it plays
    // sound; for a device, whose own buffer is not known, none.
    std::optional<qint64> playingStreamMs() const;

    const std::shared_ptr<EchoReference>& echoReference() const { return _echo; }

    // Mono samples to interleaved stereo with volume and pan (a balance: the
    // far side is turned down, the near side stays).
    static std::vector<qint16> toStereo(const std::vector<qint16>& mono, double volume, double pan);

private:
    friend class SoundOutputWorker;
    // The playout's side of play(), for the device's worker and the clock.
    // arrivalMs: a wrapping reading of the arrival clock.
    void queue(const AudioBlock& block, quint32 arrivalMs);
    std::vector<qint16> takeQueued(int most);
    void clockTick();

    QString _deviceName;
    runtime::Runtime* _runtime = nullptr; // observed; the clocked output's
    std::unique_ptr<runtime::Timer> _clockTimer;
    qint64 _lastTickMs = 0;
    runtime::Unwrapper _clockTime;
    SoundStampReader _stamps;
    std::vector<SoundStampReader::Heard> _heard;
    mutable std::mutex _mutex; // guards the playout, its time readers and the heard stamps
    SoundPlayout _playout;
    runtime::Unwrapper _streamTime;
    runtime::Unwrapper _arrival;
    std::atomic<double> _volume{1.0};
    std::atomic<double> _pan{0.0};
    std::atomic<quint64> _received{0};
    std::shared_ptr<EchoReference> _echo = std::make_shared<EchoReference>();
    QThread _thread;
    SoundOutputWorker* _worker = nullptr; // lives on _thread
};

} // namespace kivora::media
