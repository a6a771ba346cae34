// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SoundStamp.h"

#include <cmath>
#include <numbers>

namespace kivora::media {

namespace {

// Marks each whole wall-clock second in sound with a burst of tones and, on the playing side,
// works out from those bursts how late the sound is. Writing keeps no state: mix derives each
// burst sample from its own wall time. Reading does: feed cuts the sound into 5 ms blocks, analyse
// reduces each block to a level and a tone share, and decode searches the queued blocks for whole
// bursts. Both sides use the same timing constants and code(), so they must change together.
constexpr int SAMPLES_PER_MS = AUDIO_SAMPLE_RATE / 1000;
constexpr int BLOCK_MS = SoundStampReader::BLOCK_SAMPLES / SAMPLES_PER_MS;
constexpr int PREAMBLE_BLOCKS = SoundStamp::PREAMBLE_MS / BLOCK_MS;
constexpr int SYMBOL_BLOCKS = SoundStamp::SYMBOL_MS / BLOCK_MS;
constexpr int BURST_BLOCKS = SoundStamp::BURST_MS / BLOCK_MS;
constexpr int END_BLOCKS = SoundStamp::END_MS / BLOCK_MS;
// Of the preamble's blocks, this many must carry its tone (the edges may be smeared).
constexpr int PREAMBLE_NEEDED = PREAMBLE_BLOCKS - 2;
// A symbol is judged by its inner blocks: coding smears its edges by up to 10 ms.
constexpr int SYMBOL_EDGE_BLOCKS = 2;

// Rounds down for a negative a too, where plain division rounds towards zero: -1 over 1000 gives
// -1, not 0. b must be positive.
qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

double toneAt(int burstSample, quint8 code)
{
    const int ms = burstSample / SAMPLES_PER_MS;
    int hz = SoundStamp::PREAMBLE_HZ;
    if (ms >= SoundStamp::PREAMBLE_MS && ms < SoundStamp::BURST_MS - SoundStamp::END_MS) {
        const int symbol = (ms - SoundStamp::PREAMBLE_MS) / SoundStamp::SYMBOL_MS;
        if (((code >> (SoundStamp::DATA_BITS - 1 - symbol)) & 1) == 0)
            return 0.0;
        hz = SoundStamp::ONE_HZ;
    }
    // The phase runs from the burst's start, so a burst split over two buffers joins without a
    // jump. Both tones make whole cycles in a millisecond, so each symbol starts at a zero
    // crossing.
    return SoundStamp::AMPLITUDE * std::sin(2.0 * std::numbers::pi * hz * burstSample / AUDIO_SAMPLE_RATE);
}

// The share of a block's energy at one frequency (1 for a pure tone on the bin).
double share(const qint16* x, int n, int hz, double energy)
{
    if (energy <= 0)
        return 0;
    // Goertzel's recurrence, which yields a single DFT bin. With 80 samples at 16 kHz the bins are
    // 200 Hz apart, so 1000 and 2000 Hz each sit on their own and a one is not taken for the start
    // tone.
    const double w = 2.0 * std::numbers::pi * hz / AUDIO_SAMPLE_RATE;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2.0 * power / (n * energy);
}

} // namespace

quint8 SoundStamp::code(qint64 second)
{
    // Extended Hamming (8, 4): four bits of the second, three parity bits and
    // the parity of all seven; any two codes differ in at least four bits.
    const int v = int(((second % SECONDS_CODED) + SECONDS_CODED) % SECONDS_CODED);
    const int d1 = (v >> 3) & 1, d2 = (v >> 2) & 1, d3 = (v >> 1) & 1, d4 = v & 1;
    const int p1 = d1 ^ d2 ^ d4, p2 = d1 ^ d3 ^ d4, p3 = d2 ^ d3 ^ d4;
    const int p0 = d1 ^ d2 ^ d3 ^ d4 ^ p1 ^ p2 ^ p3;
    return quint8((v << 4) | (p1 << 3) | (p2 << 2) | (p3 << 1) | p0);
}

bool SoundStamp::codeValid(quint8 c) { return code(c >> 4) == c; }

void SoundStamp::mix(std::vector<qint16>& samples, qint64 firstSampleWallMs)
{
    const qint64 first = firstSampleWallMs * SAMPLES_PER_MS;
    for (size_t i = 0; i < samples.size(); ++i) {
        const qint64 at = first + qint64(i);
        const qint64 second = floorDiv(at, AUDIO_SAMPLE_RATE);
        const int inBurst = int(at - second * AUDIO_SAMPLE_RATE);
        if (inBurst >= BURST_MS * SAMPLES_PER_MS)
            continue;
        samples[i] = qint16(std::lround(toneAt(inBurst, code(second)) * 32767.0));
    }
}

std::vector<SoundStampReader::Heard> SoundStampReader::feed(const std::vector<qint16>& samples,
                                                            qint64 firstSampleWallMs)
{
    // The caller's time counts only when nothing is left over; otherwise time runs on by sample
    // count. After 100 samples, 80 are analysed and 20 wait with a start time 5 ms later.
    if (_pending.empty())
        _pendingWallMs = double(firstSampleWallMs);
    _pending.insert(_pending.end(), samples.begin(), samples.end());
    size_t used = 0;
    for (; used + BLOCK_SAMPLES <= _pending.size(); used += BLOCK_SAMPLES)
        analyse(_pending.data() + used, _pendingWallMs + double(used) / SAMPLES_PER_MS);
    _pending.erase(_pending.begin(), _pending.begin() + qsizetype(used));
    _pendingWallMs += double(used) / SAMPLES_PER_MS;
    return decode();
}

void SoundStampReader::analyse(const qint16* x, double wallMs)
{
    double energy = 0;
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        energy += double(x[i]) * x[i];
    const double power = energy / BLOCK_SAMPLES;
    _blocks.push_back(
        {wallMs, power, power >= MIN_POWER ? share(x, BLOCK_SAMPLES, SoundStamp::PREAMBLE_HZ, energy) : 0.0});
}

std::vector<SoundStampReader::Heard> SoundStampReader::decode()
{
    std::vector<Heard> heard;
    while (!_blocks.empty()) {
        if (_blocks.front().preamble < TONE_SHARE) {
            _blocks.pop_front();
            continue;
        }
        // A possible start stays queued until later calls to feed complete its 84 blocks (420 ms).
        if (int(_blocks.size()) < BURST_BLOCKS)
            break;
        int preamble = 0;
        double reference = 0;
        for (int i = 0; i < PREAMBLE_BLOCKS; ++i)
            if (_blocks[size_t(i)].preamble >= TONE_SHARE) {
                ++preamble;
                reference += _blocks[size_t(i)].power;
            }
        reference /= std::max(1, preamble);
        quint8 code = 0;
        bool clear = preamble >= PREAMBLE_NEEDED;
        for (int bit = 0; clear && bit < SoundStamp::DATA_BITS; ++bit) {
            double power = 0;
            const int start = PREAMBLE_BLOCKS + bit * SYMBOL_BLOCKS;
            // Reads blocks 2 to 5 of the symbol's 8, so a start found up to two blocks early or
            // late still reads inside the right symbol.
            for (int i = start + SYMBOL_EDGE_BLOCKS; i < start + SYMBOL_BLOCKS - SYMBOL_EDGE_BLOCKS; ++i) {
                power += _blocks[size_t(i)].power;
            }
            const double inner = SYMBOL_BLOCKS - 2 * SYMBOL_EDGE_BLOCKS;
            // Measured against the burst's own start tone, so the playing volume cancels out.
            const double level = power / inner / reference;
            const bool one = level >= ONE_LEVEL;
            clear = one || level <= ZERO_LEVEL;
            code = quint8((code << 1) | (one ? 1 : 0));
        }
        // The end tone's inner blocks, where it is whatever the coding smeared.
        for (int i = BURST_BLOCKS - END_BLOCKS + SYMBOL_EDGE_BLOCKS; clear && i < BURST_BLOCKS - SYMBOL_EDGE_BLOCKS;
             ++i)
            clear = _blocks[size_t(i)].preamble >= TONE_SHARE;
        // Moves on by one block, not a whole burst, since the real start may lie just behind a
        // false one.
        if (!clear || !SoundStamp::codeValid(code)) {
            _blocks.pop_front();
            continue;
        }
        const qint64 heardMs = qint64(std::llround(_blocks.front().wallMs));
        const qint64 value = code >> 4;
        qint64 second = floorDiv(heardMs, 1000);
        // Steps back to the latest second with the coded value. Heard at 100250 ms with value 3,
        // second 100 (4 modulo 16) becomes 99, a latency of 1250 ms.
        second -=
            ((second - value) % SoundStamp::SECONDS_CODED + SoundStamp::SECONDS_CODED) % SoundStamp::SECONDS_CODED;
        heard.push_back({second * 1000, heardMs});
        // Removes the end tone as well, which has the start's pitch and would otherwise begin a
        // new search.
        _blocks.erase(_blocks.begin(), _blocks.begin() + BURST_BLOCKS);
    }
    return heard;
}

} // namespace kivora::media
