// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <optional>

namespace kivora::videovisit {

// The camera in use, as the bitrate adapter reads it. The media component
// answers for whichever camera it uses at the moment of asking.
class CameraBandwidth {
public:
    virtual ~CameraBandwidth() = default;
    // The camera's bandwidth limit in bytes per second (0: no limit), or
    // nothing when there is no camera.
    virtual std::optional<int> cameraBandwidth() const = 0;
};

} // namespace kivora::videovisit
