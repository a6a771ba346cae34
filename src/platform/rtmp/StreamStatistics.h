// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/Clock.h"

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <optional>

namespace kivora::rtmp {

// The figures of one stream over the last second, fed as media goes out or
// comes in and read at any moment. Times are the runtime's milliseconds.
class StreamStatistics {
public:
    static constexpr qint64 WINDOW_MS = 1000;

    // A published stream: a video message handed to the socket, or dropped.
    void videoSent(qint64 nowMs, qsizetype bytes);
    void videoDropped(qint64 nowMs);
    // A message went out or came in with its stream timestamp.
    void mediaTimestamp(qint64 nowMs, std::uint32_t timestamp);
    // A played stream's video message. One that cannot be decoded for want
    // of an earlier key frame counts as lost.
    void videoReceived(qint64 nowMs, qsizetype bytes, std::uint32_t timestamp, bool keyFrame);
    // What the player of a played stream did with a picture (PictureLateness
    // says which pictures are late and why): shown on time, late (shown when
    // the newest), skipped, or dropped before decoding. From the first report
    // on, the frame rate counts decoded pictures (all but the dropped), and
    // late, skipped and dropped ones count as lost video beside the
    // undecodable messages.
    enum class Picture { Shown, Late, Skipped, Dropped };
    void pictureDecoded(qint64 nowMs, Picture outcome);
    // Playing starts anew (a new play, or the publisher came back).
    void restartPlay();

    double videoBytesPerSecond(qint64 nowMs) const;
    // Lost over lost and delivered video messages of the last second.
    double videoLossRate(qint64 nowMs) const;
    double videoFramesPerSecond(qint64 nowMs) const;
    // Seconds that arrival lags behind the stream's own clock, measured from
    // the earliest arrival relative to its timestamp.
    double playLiveDelay() const;
    // Seconds of stream time since the first message of this play.
    double playTime() const;

private:
    struct Sample {
        qint64 atMs;
        qsizetype bytes;
        bool lost;
    };
    struct Played {
        qint64 atMs;
        Picture outcome;
    };
    void add(Sample s);
    void track(qint64 nowMs, std::uint32_t timestamp);

    std::deque<Sample> _video;
    std::deque<Played> _played;
    bool _playerReports = false;
    // Stream time since the first message of this play.
    runtime::Unwrapper _timestamps{0};
    std::int64_t _lastRelativeTs = 0;
    std::optional<qint64> _minOffset;
    qint64 _lastOffset = 0;
    bool _sawKeyFrame = false;
};

} // namespace kivora::rtmp
