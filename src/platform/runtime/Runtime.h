// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/AppInfo.h"
#include "platform/runtime/AppLifecycle.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/KeyValueStore.h"
#include "platform/runtime/Timer.h"

#include <memory>

namespace kivora::runtime {

// The runtime context handed to every object that reads time, makes timers,
// persists values or asks for the application's facts. Production runs on Qt's
// event loop (QtRuntime); tests run on simulated time (SimulatedRuntime).
class Runtime {
public:
    virtual ~Runtime() = default;

    virtual const Clock& clock() const = 0;
    // A stopped timer, owned by the caller.
    virtual std::unique_ptr<Timer> createTimer(int delayMs, int repeatCount = 0) = 0;
    virtual KeyValueStore& store() = 0;
    virtual const AppInfo& appInfo() const = 0;
    virtual AppLifecycle& lifecycle() = 0;
};

} // namespace kivora::runtime
