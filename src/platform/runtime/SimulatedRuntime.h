// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/runtime/Runtime.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <map>
#include <memory>
#include <utility>

namespace kivora::runtime {

class SimulatedTimer;

// Simulated time: nothing moves until advance(). Clocks start away from zero.
class SimulatedTime final : public Clock {
public:
    static constexpr qint64 DEFAULT_MONOTONIC_START_MS = 7'200'000;

    // wallStart defaults to 2026-03-14 09:05:03.007 in zone.
    explicit SimulatedTime(qint64 monotonicStartMs = DEFAULT_MONOTONIC_START_MS, QDateTime wallStart = {},
                           QTimeZone zone = QTimeZone(3600));
    ~SimulatedTime() override;

    qint64 currentTimeMs() const override { return _wallMs; }
    QDateTime localDateTime() const override;
    qint32 millisSinceStart() const override { return wrapToInt32(_monotonicMs); }

    // Moves time forward by ms, deadline by deadline: at each due deadline the
    // clocks are set to it, the timers due fire in deadline order (ties in the
    // order they were armed), and posted events are drained between firings.
    void advance(qint64 ms);
    // Drains posted events without moving time.
    void runPending();
    // Sets the wall clock, as when the device's clock is changed; timers keep their waits.
    void setWallClock(qint64 msSinceEpoch) { _wallMs = msSinceEpoch; }

    std::unique_ptr<Timer> createTimer(int delayMs, int repeatCount);

private:
    friend class SimulatedTimer;
    using Key = std::pair<qint64, quint64>; // deadline, arming sequence
    Key schedule(SimulatedTimer* timer, qint64 deadline);
    void cancel(const Key& key);
    void moveTo(qint64 monotonicMs);

    qint64 _monotonicMs;
    qint64 _wallMs;
    QTimeZone _zone;
    quint64 _sequence = 0;
    std::map<Key, SimulatedTimer*> _queue;
};

// A runtime for tests: simulated time, a store in a temporary folder, fixed facts.
class SimulatedRuntime final : public Runtime {
public:
    explicit SimulatedRuntime(qint64 monotonicStartMs = SimulatedTime::DEFAULT_MONOTONIC_START_MS,
                              QDateTime wallStart = {});

    SimulatedTime& time() { return _time; }
    const Clock& clock() const override { return _time; }
    std::unique_ptr<Timer> createTimer(int delayMs, int repeatCount) override;
    KeyValueStore& store() override { return *_store; }
    // An empty store in memory in place of the file, for runs that must touch
    // no disk (fuzzing); before anything holds the store.
    void keepStoreInMemory() { _store = std::make_unique<KeyValueStore>(KeyValueStore::inMemory()); }
    const AppInfo& appInfo() const override { return _info; }
    AppInfo& mutableAppInfo() { return _info; }
    AppLifecycle& lifecycle() override { return _lifecycle; }
    // A temporary folder that lives as long as the runtime.
    QString storageDirectory() const { return _dir.path(); }

    void advance(qint64 ms) { _time.advance(ms); }

private:
    QTemporaryDir _dir;
    SimulatedTime _time;
    AppInfo _info;
    std::unique_ptr<KeyValueStore> _store;
    AppLifecycle _lifecycle;
};

} // namespace kivora::runtime
