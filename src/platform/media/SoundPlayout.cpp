// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundPlayout.h"

#include <algorithm>
#include <cstdlib>

namespace kivora::media {

namespace {

// Queues speech between its uneven arrival and steady playback. push() appends sound, measures
// jitter from the arrival delays and trims the queue to a limit derived from it, while take() and
// takeQueued() remove sound from the front. Samples are numbered in queue order and _taken counts
// those removed, so the marks can translate the front of the queue into stream time. Nothing here
// locks, so callers on several threads must serialise their calls.
constexpr int SAMPLES_PER_MS = AUDIO_SAMPLE_RATE / 1000;

} // namespace

void SoundPlayout::push(const std::vector<qint16>& samples, qint64 streamMs, qint64 arrivalMs)
{
    if (samples.empty())
        return;
    // The two clocks need not share an origin, so a single delay means little; only the spread
    // between delays is used.
    const qint64 delay = arrivalMs - streamMs;
    if (_streamEndMs && std::llabs(streamMs - *_streamEndMs) > RESTART_STEP_MS)
        _delays.clear(); // a new timeline: its delays are not comparable
    _delays.emplace_back(arrivalMs, delay);
    while (!_delays.empty() && _delays.front().first < arrivalMs - JITTER_WINDOW_MS)
        _delays.pop_front();

    const qint64 gapMs = _streamEndMs ? streamMs - *_streamEndMs : 0;
    const bool continuous = _streamEndMs && std::llabs(gapMs) <= AUDIO_FRAME_MS;
    if (_streamEndMs && _silenceSinceSoundSamples > 0 && std::llabs(gapMs) <= RESTART_STEP_MS) {
        const qint64 silenceMs = _silenceSinceSoundSamples / SAMPLES_PER_MS;
        // Silence that the stream's own gap explains is no underrun: 60 ms of silence before a 20
        // ms gap counts as 40 ms.
        _counts.silenceInsertedMs += std::max<qint64>(0, silenceMs - std::max<qint64>(0, gapMs));
    }
    _silenceSinceSoundSamples = 0;
    // Sound resuming after a break must prefill again, and that wait is not to be counted as
    // inserted silence.
    if (!_playing && !continuous)
        _excused = true;
    _streamEndMs = streamMs + qint64(samples.size()) / SAMPLES_PER_MS;

    // The mark ties this block's first sample number to its stream time.
    _marks.push_back({size_t(_taken + _samples.size()), streamMs});
    _samples.insert(_samples.end(), samples.begin(), samples.end());
    const size_t limit = size_t(limitMs()) * SAMPLES_PER_MS;
    if (_samples.size() > limit) {
        const size_t excess = _samples.size() - limit;
        _counts.droppedMs += qint64(excess) / SAMPLES_PER_MS;
        dropOldest(excess);
    }
}

void SoundPlayout::setHoldMs(int ms)
{
    ms = std::clamp(ms, 0, MAX_HOLD_MS);
    qint64 change = qint64(ms - _holdMs) * SAMPLES_PER_MS;
    _holdMs = ms;
    if (change >= 0) {
        _holdSilenceSamples += change;
        return;
    }
    // Lowering the hold first cancels silence not yet played, then drops sound for the rest. Going
    // from 100 to 40 ms with 20 ms of silence left cancels those 20 ms and drops up to 40 ms of
    // sound.
    const qint64 unplayed = std::min(_holdSilenceSamples, -change);
    _holdSilenceSamples -= unplayed;
    change += unplayed;
    const size_t dropped = std::min(_samples.size(), size_t(-change));
    _counts.droppedMs += qint64(dropped) / SAMPLES_PER_MS;
    dropOldest(dropped);
}

std::vector<qint16> SoundPlayout::take(int count)
{
    // Hold silence goes out ahead of the sound and counts neither as played nor as an underrun.
    const size_t held = size_t(std::min<qint64>(_holdSilenceSamples, std::max(0, count)));
    _holdSilenceSamples -= qint64(held);
    std::vector<qint16> out(held, 0);
    const std::vector<qint16> rest = takeSound(count - int(held));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<qint16> SoundPlayout::takeSound(int count)
{
    // Filled with zeros, so whatever the queue cannot supply is already silence.
    std::vector<qint16> out(size_t(std::max(0, count)), 0);
    // Once the queue runs empty, playback waits for a full prefill again instead of stuttering on
    // single blocks.
    if (!_playing && _samples.size() >= size_t(PREFILL_MS) * SAMPLES_PER_MS) {
        _playing = true;
        _excused = false;
    }
    const size_t n = _playing ? std::min(out.size(), _samples.size()) : 0;
    std::copy(_samples.begin(), _samples.begin() + qsizetype(n), out.begin());
    dropOldest(n);
    _played += n;
    _counts.playedMs = qint64(_played) / SAMPLES_PER_MS;
    if (_playing && _samples.empty())
        _playing = false;
    if (_played > 0 && !(_excused && !_playing))
        _silenceSinceSoundSamples += qint64(out.size() - n);
    drainStanding(out.size());
    return out;
}

void SoundPlayout::drainStanding(size_t taken)
{
    if (!_playing) {
        _windowPlayedSamples = 0;
        _leastQueued = 0;
        return;
    }
    // The smallest queue seen over a window is sound that was never needed as a cushion. Whatever
    // part of it exceeds the prefill and the hold is dropped as needless delay.
    _leastQueued = _windowPlayedSamples == 0 ? _samples.size() : std::min(_leastQueued, _samples.size());
    _windowPlayedSamples += qint64(taken);
    if (_windowPlayedSamples < qint64(JITTER_WINDOW_MS) * SAMPLES_PER_MS)
        return;
    // The hold's sound stands on purpose.
    const size_t kept = size_t(PREFILL_MS + _holdMs) * SAMPLES_PER_MS;
    if (_leastQueued > kept) {
        const size_t standing = _leastQueued - kept;
        _counts.droppedMs += qint64(standing) / SAMPLES_PER_MS;
        dropOldest(standing);
    }
    _windowPlayedSamples = 0;
}

// Unlike take(), this neither waits for the prefill nor pads with silence, so the result may be
// shorter than asked or empty.
std::vector<qint16> SoundPlayout::takeQueued(int most)
{
    const size_t n = std::min(size_t(std::max(0, most)), _samples.size());
    std::vector<qint16> out(_samples.begin(), _samples.begin() + qsizetype(n));
    dropOldest(n);
    _played += n;
    _counts.playedMs = qint64(_played) / SAMPLES_PER_MS;
    return out;
}

void SoundPlayout::dropOldest(size_t count)
{
    // count must not exceed the queue's size; the callers limit it beforehand.
    _samples.erase(_samples.begin(), _samples.begin() + qsizetype(count));
    _taken += count;
    // Keeps the mark that covers the front sample: with marks at 0 and 320, the first goes once
    // 320 samples are taken.
    while (_marks.size() > 1 && _marks[1].sample <= _taken)
        _marks.pop_front();
    if (_samples.empty())
        _marks.clear();
}

int SoundPlayout::jitterMs() const
{
    if (_delays.empty())
        return 0;
    const auto [low, high] = std::minmax_element(_delays.begin(), _delays.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // Delays of 105, 120 and 98 ms give a jitter of 22 ms.
    return int(high->second - low->second);
}

int SoundPlayout::limitMs() const
{
    // The hold is added after the clamp, so a deliberate delay does not use up the room for
    // jitter.
    return std::clamp(jitterMs() + LIMIT_MARGIN_MS, MIN_LIMIT_MS, MAX_LIMIT_MS) + _holdMs;
}

SoundPlayout::Counts SoundPlayout::counts() const { return _counts; }

std::optional<qint64> SoundPlayout::playingStreamMs() const
{
    if (_marks.empty())
        return std::nullopt;
    const Mark& m = _marks.front();
    // With a front mark at sample 320 for 1000 ms and 480 taken, the front is at 1010 ms. Hold
    // silence still to play comes before it, so 50 ms of that gives 960 ms.
    return m.streamMs + qint64(_taken - m.sample) / SAMPLES_PER_MS - _holdSilenceSamples / SAMPLES_PER_MS;
}

} // namespace kivora::media
