// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/AudioBlock.h"

#include <QtGlobal>

#include <deque>
#include <vector>

namespace kivora::media {

// A timing signal in sound, the audio counterpart of the pictures' stamp
// stripe: at every whole second of the wall clock a burst of tones replaces
// the sound for BURST_MS. A tone of its own marks the burst's start, then
// DATA_BITS symbols, another tone for a one and silence for a zero, carry
// the second modulo SECONDS_CODED in an extended Hamming code, so that a
// burst damaged in up to three symbols is refused, and the start tone ends
// it, where a burst cut or stretched on its way does not have it. Speex at its lowest qualities
// keeps a steady tone's pitch and the sound's level, not quick changes of
// pitch, so the code is in the level: the reader finds the start by the
// share of a 5 ms block's energy at the start's tone (on the blocks'
// analysis bin) and reads each symbol's level against the start's.
class SoundStamp {
public:
    static constexpr int PREAMBLE_MS = 60;
    static constexpr int SYMBOL_MS = 40;
    static constexpr int DATA_BITS = 8; // 4 of the second, 4 of parity
    // Latencies up to this many seconds are told apart.
    static constexpr int SECONDS_CODED = 16;
    // The start tone again after the symbols: sound cut out of the burst or
    // silence put into it (an output catching up, or running dry) moves it.
    static constexpr int END_MS = 40;
    static constexpr int BURST_MS = PREAMBLE_MS + DATA_BITS * SYMBOL_MS + END_MS;
    static constexpr int PREAMBLE_HZ = 2000;
    static constexpr int ONE_HZ = 1000;
    static constexpr double AMPLITUDE = 0.3;

    // Writes the burst into the samples that fall inside one, the first
    // sample being captured at firstSampleWallMs; other samples stay.
    static void mix(std::vector<qint16>& samples, qint64 firstSampleWallMs);
    // The symbols of the burst of a second, most significant first.
    static quint8 code(qint64 second);
    static bool codeValid(quint8 code);
};

// Finds the bursts of SoundStamp in sound as it is played, block by block.
// What it returns for each: the wall-clock time of its capture (the second
// the code names, the latest one not after the hearing) and when its start
// was heard. Damaged bursts are skipped.
class SoundStampReader {
public:
    static constexpr int BLOCK_SAMPLES = AUDIO_SAMPLE_RATE / 200; // 5 ms
    // A block counts as a tone when that tone holds at least this share of its energy.
    static constexpr double TONE_SHARE = 0.5;
    // Blocks quieter than this mean square (-40 dBFS) hold no tone.
    static constexpr double MIN_POWER = 1e-4 * 32768.0 * 32768.0;
    // A symbol is a one at this level of the start's and more, a zero at
    // ZERO_LEVEL and less; between, it is unclear.
    static constexpr double ONE_LEVEL = 0.3;
    static constexpr double ZERO_LEVEL = 0.12;

    struct Heard {
        qint64 captureWallMs = 0;
        qint64 heardWallMs = 0;
        qint64 latencyMs() const { return heardWallMs - captureWallMs; }
    };

    // firstSampleWallMs: when the first of these samples was played.
    std::vector<Heard> feed(const std::vector<qint16>& samples, qint64 firstSampleWallMs);

private:
    struct Block {
        double wallMs;
        double power; // mean square
        double preamble; // share of the energy at the start's tone
    };
    void analyse(const qint16* block, double wallMs);
    std::vector<Heard> decode();

    std::vector<qint16> _pending;
    double _pendingWallMs = 0;
    std::deque<Block> _blocks;
};

} // namespace kivora::media
