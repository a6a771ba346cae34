// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/SoundOutput.h"
#include "platform/media/VideoFrame.h"
#include "platform/runtime/Runtime.h"

#include <QObject>

#include <deque>
#include <memory>
#include <optional>

namespace kivora::media {

// Keeps a played stream's sound from running ahead of its picture. The
// offset is the picture's delay (shown time minus stream time, averaged over
// the last second's pictures) minus the sound's (now minus the stream time
// playing), both on the runtime's clock: positive when the sound is ahead.
// A viewer does not notice sound up to SOUND_AHEAD_MS ahead or
// SOUND_BEHIND_MS behind. Every CHECK_INTERVAL_MS, sound further ahead is
// held back (the output's hold) to the picture, and a hold that the
// picture no longer needs is let go. Sound behind the picture is left to
// the picture's side, which would have to wait for it.
class LipSync : public QObject {
    Q_OBJECT
public:
    static constexpr int SOUND_AHEAD_MS = 45;
    static constexpr int SOUND_BEHIND_MS = 125;
    static constexpr int CHECK_INTERVAL_MS = 1000;
    static constexpr int PICTURE_WINDOW_MS = 1000;
    // An offset beyond this is picture and sound on two timelines (one of
    // them started over), not a drift: it is not judged.
    static constexpr int TIMELINE_APART_MS = 10'000;

    // The runtime and the output are observed and must outlive it.
    LipSync(runtime::Runtime& runtime, SoundOutput& output, QObject* parent = nullptr);
    ~LipSync() override;

    void pictureShown(const VideoFrame& frame);
    // The last offset judged, when both picture and sound played.
    std::optional<int> offsetMs() const { return _offset; }

private:
    void check();
    qint64 now();

    runtime::Runtime& _runtime;
    SoundOutput& _output;
    std::unique_ptr<runtime::Timer> _timer;
    runtime::Unwrapper _clock;
    runtime::Unwrapper _pictureTime;
    std::deque<std::pair<qint64, qint64>> _pictureDelays; // (shown, shown - stream time)
    std::optional<int> _offset;
    int _holdMs = 0;
};

} // namespace kivora::media
