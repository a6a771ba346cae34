// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/Runtime.h"

#include <QElapsedTimer>

namespace kivora::runtime {

// The wall clock and the steady clock of the machine.
class SystemClock final : public Clock {
public:
    SystemClock();
    qint64 currentTimeMs() const override;
    QDateTime localDateTime() const override;
    qint32 millisSinceStart() const override;

private:
    QElapsedTimer _sinceStart;
};

// The production runtime: timers on Qt's event loop, the system clock, the
// store in the application's storage directory.
class QtRuntime final : public Runtime {
public:
    // storeFile empty: "store.ini" in the application's storage directory.
    explicit QtRuntime(AppInfo info, const QString& storeFile = {});

    const Clock& clock() const override { return _clock; }
    std::unique_ptr<Timer> createTimer(int delayMs, int repeatCount) override;
    KeyValueStore& store() override { return _store; }
    const AppInfo& appInfo() const override { return _info; }
    AppLifecycle& lifecycle() override { return _lifecycle; }

private:
    AppInfo _info;
    SystemClock _clock;
    KeyValueStore _store;
    AppLifecycle _lifecycle;
};

} // namespace kivora::runtime
