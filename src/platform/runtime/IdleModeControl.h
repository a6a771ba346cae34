// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

namespace kivora::runtime {

enum class IdleMode { Normal, KeepAwake };

// The system's idle behaviour: keep-awake holds off screen dimming and
// locking; normal lets the system idle as it would.
class IdleModeControl {
public:
    virtual ~IdleModeControl() = default;

    virtual void setIdleMode(IdleMode mode) = 0;
    virtual IdleMode idleMode() const = 0;
};

} // namespace kivora::runtime
