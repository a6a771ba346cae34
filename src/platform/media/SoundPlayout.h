// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"

#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

namespace kivora::media {

// The queue between the sound decoder and a clocked output. Sound is pushed
// as it arrives, with its stream time; the output takes it at its own rate
// and gets silence when there is none (an underrun). Playing starts, and
// starts again after an underrun, once PREFILL_MS is queued, so that sound
// arriving a frame at a time is not cut by the phase of the output's clock
// against the sender's. The queue holds at most
// limitMs(): what arrives beyond is dropped, oldest first, so the delay
// catches up. The limit follows the arrival jitter of the last
// JITTER_WINDOW_MS (the spread of arrival time minus stream time) plus a
// margin, within MIN_LIMIT_MS and MAX_LIMIT_MS: a stream whose packets come
// late in bursts (retransmissions) keeps what the burst brings and plays it,
// and the delay that bought is given up once the jitter has gone. Sound
// that stayed queued for a whole JITTER_WINDOW_MS of a clocked output's
// playing (the least the queue held over that time, above the prefill and
// the hold) was not needed to ride out anything then, and is dropped.
//
// Silence counts as inserted only where the stream went on: when sound
// resumes with a stream time that continues what was played, the silence
// played meanwhile beyond the stream's own gap (a sender that held back
// quiet frames) was an underrun; the prefill after such a gap, or before the
// first sound, is not. A hold (setHoldMs) delays the sound on purpose, to
// keep it in step with the picture: its silence is no underrun, and the
// limit grows by it. Times are milliseconds of one local clock.
class SoundPlayout {
public:
    static constexpr int PREFILL_MS = 2 * AUDIO_FRAME_MS;
    static constexpr int MIN_LIMIT_MS = 120;
    static constexpr int MAX_LIMIT_MS = 600;
    static constexpr int LIMIT_MARGIN_MS = 60;
    static constexpr int JITTER_WINDOW_MS = 10'000;
    // A stream time further than this from what follows the last sound is a
    // new timeline (a new publisher), not a gap in this one.
    static constexpr int RESTART_STEP_MS = 5000;
    static constexpr int MAX_HOLD_MS = 400;

    struct Counts {
        qint64 silenceInsertedMs = 0;
        qint64 droppedMs = 0; // sound dropped to keep within the limit, to drain what stood, or to shorten the hold
        qint64 playedMs = 0;
    };

    void push(const std::vector<qint16>& samples, qint64 streamMs, qint64 arrivalMs);
    // The next count samples for a clocked output: sound while there is
    // some, then silence.
    std::vector<qint16> take(int count);
    // For a device with a buffer of its own, whose underruns are its own: up
    // to most samples of what is queued, without waiting for the prefill.
    std::vector<qint16> takeQueued(int most);

    // Delays the sound by ms (0 to MAX_HOLD_MS) in all: a longer hold plays
    // silence before what is queued, a shorter one drops queued sound.
    void setHoldMs(int ms);
    int holdMs() const { return _holdMs; }

    int queuedMs() const { return int(_samples.size() * 1000 / AUDIO_SAMPLE_RATE); }
    int limitMs() const;
    // The spread of arrival delays over the window.
    int jitterMs() const;
    Counts counts() const;
    // The stream time of the sound a clocked output plays now (the next
    // sample queued, less the hold's silence still to play), when one is queued.
    std::optional<qint64> playingStreamMs() const;

private:
    struct Mark {
        size_t sample; // index into the queue's run of samples since the start
        qint64 streamMs;
    };
    std::vector<qint16> takeSound(int count);
    // Drops what stayed queued through a whole window of playing.
    void drainStanding(size_t taken);
    void dropOldest(size_t count);

    std::deque<qint16> _samples;
    quint64 _taken = 0; // samples taken or dropped from the front so far
    quint64 _played = 0;
    std::deque<Mark> _marks; // stream times of the queued blocks' first samples
    std::deque<std::pair<qint64, qint64>> _delays; // (arrival, arrival - stream)
    std::optional<qint64> _streamEndMs; // stream time just after the last sound pushed
    qint64 _silenceSinceSoundSamples = 0; // silence played since the queue ran dry
    size_t _leastQueued = 0; // over the current window of playing
    qint64 _windowPlayedSamples = 0;
    int _holdMs = 0;
    qint64 _holdSilenceSamples = 0; // the hold's silence still to play
    bool _playing = false; // false: waiting for the prefill
    bool _excused = true; // the wait for the prefill is no underrun (first sound, or after a gap)
    Counts _counts;
};

} // namespace kivora::media
