// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

#include <deque>
#include <limits>
#include <vector>

namespace kivora::rtmp {

// What a player does with each decoded picture of a live stream, and which
// pictures count as lost video.
//
// A picture's lateness is how much longer it took to be ready than the
// stream's pace: its delay (local time minus stream time) less the smallest
// delay of the last PACE_WINDOW_MS. The stream plays with no buffer, so a
// picture is ready as soon as it arrives and is decoded.
//
// - On time: lateness within the threshold. Shown, not lost. Over TCP nothing
//   is lost on the wire; a segment lost on the link comes again a round trip
//   or a retransmission time-out later, and the pictures behind it arrive
//   late, in a burst. On a lossy link such spikes recur, and what they cost
//   is jitter, not loss.
// - Late: lateness beyond the threshold. Lost: the picture is not where it
//   belongs in time, because the delay grew (a queue builds on the way: the
//   link narrowed, congestion) or a stall came that the stream's recent
//   jitter does not explain. The newest late picture is still shown — a
//   late picture is better than a frozen one — and the player catches up.
// - Skipped: late, and a newer picture is ready behind it. Not shown, and
//   lost: showing pictures that are already superseded would only keep the
//   delay. On-time pictures are shown even when newer ones are ready, since
//   they are no later than the link's usual jitter.
// - Superseded: older than a picture already shown (out of order). Lost.
//
// The threshold follows the jitter the stream has shown lately:
// JITTER_MARGIN times the JITTER_QUANTILE of the lateness of the pictures
// of the last JITTER_WINDOW_MS, leaving out the newest RECENT_MS, within
// MIN_THRESHOLD_MS and MAX_THRESHOLD_MS. Recurring retransmission spikes
// raise it until they pass as on time, while a delay that grows now is
// judged against the jitter from before it and counts as lost; past
// MAX_THRESHOLD_MS a picture is late whatever the jitter was.
//
// A picture more than RESTART_STEP_MS before the last one shown starts the
// stream's timeline over (a new publisher of the name counts its timestamps
// from 0 again): pace and jitter are learned anew.
class PictureLateness {
public:
    static constexpr int PACE_WINDOW_MS = 5000;
    static constexpr int JITTER_WINDOW_MS = 20000;
    static constexpr int RECENT_MS = 2000;
    static constexpr double JITTER_QUANTILE = 0.95;
    static constexpr double JITTER_MARGIN = 1.5;
    static constexpr int MIN_THRESHOLD_MS = 150;
    static constexpr int MAX_THRESHOLD_MS = 600;
    static constexpr int RESTART_STEP_MS = 1000;

    enum class Verdict { OnTime, Late, Skipped, Superseded };
    static bool shown(Verdict v) { return v == Verdict::OnTime || v == Verdict::Late; }
    static bool lost(Verdict v) { return v != Verdict::OnTime; }

    // A picture of stream time streamMs ready at localMs (a clock that does
    // not wrap); newerReady: a newer picture of the stream is ready too.
    Verdict judge(qint64 localMs, qint64 streamMs, bool newerReady);
    // The lateness beyond which a picture ready at localMs is late.
    qint64 thresholdMs(qint64 localMs) const;

private:
    std::deque<std::pair<qint64, qint64>> _delays; // (local ms, delay), the window's rising minima
    std::deque<std::pair<qint64, qint64>> _lateness; // (local ms, lateness) over JITTER_WINDOW_MS
    qint64 _lastShownStreamMs = std::numeric_limits<qint64>::min();
    mutable std::vector<qint64> _scratch;
};

} // namespace kivora::rtmp
