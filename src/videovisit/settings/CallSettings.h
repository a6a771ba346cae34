// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::videovisit {

// The mute state of one call; everything starts unmuted.
struct CallSettings {
    bool microphoneMuted = false; // the microphone is off the published stream
    bool videoMuted = false; // the camera is off the published stream
    bool speakersMuted = false; // playback is held at volume 0

    friend bool operator==(const CallSettings&, const CallSettings&) = default;
};

} // namespace kivora::videovisit
