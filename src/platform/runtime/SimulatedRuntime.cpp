// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/SimulatedRuntime.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>

namespace kivora::runtime {

// Runs timers against a clock that stands still between calls of advance(). Arming a timer puts it
// in a map sorted by deadline, and advance() takes the earliest entry off, sets the clocks to its
// deadline and lets the timer expire, which queues its next wake-up. The map holds plain pointers,
// so a timer must not outlive the SimulatedTime it came from.
class SimulatedTimer final : public Timer {
public:
    SimulatedTimer(SimulatedTime& time, int delayMs, int repeatCount)
        : Timer(delayMs, repeatCount, nullptr), _time(time)
    {}
    // Takes the entry off the queue, which would otherwise point at a dead timer. The base
    // destructor cannot do it, as disarm() is pure virtual there.
    ~SimulatedTimer() override { disarm(); }

    // Called by SimulatedTime at the deadline; schedules the next one first so
    // that the tick's handlers may stop or restart the timer.
    void expire()
    {
        // Counted from the old deadline: armed at 7200000 with 250 ms, it expires at 7200250, then
        // at 7200500.
        _key = _time.schedule(this, _key->first + _interval);
        fire();
    }

private:
    void arm(int intervalMs) override
    {
        _interval = intervalMs;
        _key = _time.schedule(this, _time._monotonicMs + intervalMs);
    }
    void disarm() override
    {
        if (_key) {
            _time.cancel(*_key);
            _key.reset();
        }
    }

    SimulatedTime& _time;
    int _interval = 0;
    std::optional<SimulatedTime::Key> _key;
};

SimulatedTime::SimulatedTime(qint64 monotonicStartMs, QDateTime wallStart, QTimeZone zone)
    : _monotonicMs(monotonicStartMs), _zone(std::move(zone))
{
    if (!wallStart.isValid())
        wallStart = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3, 7), _zone);
    _wallMs = wallStart.toMSecsSinceEpoch();
}

SimulatedTime::~SimulatedTime() = default;

QDateTime SimulatedTime::localDateTime() const { return QDateTime::fromMSecsSinceEpoch(_wallMs, _zone); }

std::unique_ptr<Timer> SimulatedTime::createTimer(int delayMs, int repeatCount)
{
    return std::make_unique<SimulatedTimer>(*this, delayMs, repeatCount);
}

SimulatedTime::Key SimulatedTime::schedule(SimulatedTimer* timer, qint64 deadline)
{
    // The sequence number keeps keys unique; without it, emplace() would drop the second of two
    // timers with the same deadline.
    const Key key{deadline, _sequence++};
    _queue.emplace(key, timer);
    return key;
}

void SimulatedTime::cancel(const Key& key) { _queue.erase(key); }

void SimulatedTime::moveTo(qint64 monotonicMs)
{
    // Adds the distance moved, so a wall clock set by hand keeps its offset. It must come before
    // _monotonicMs is overwritten.
    _wallMs += monotonicMs - _monotonicMs;
    _monotonicMs = monotonicMs;
}

void SimulatedTime::runPending()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::sendPostedEvents();
    // Asked for by type, as a plain sendPostedEvents() may hold deferred deletions back for an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SimulatedTime::advance(qint64 ms)
{
    const qint64 target = _monotonicMs + std::max<qint64>(ms, 0);
    runPending();
    // The queue is looked at afresh on each pass, since handlers may arm or cancel timers. With a
    // 100 ms timer just armed, advance(250) fires at +100 and +200, then moves on to +250.
    while (!_queue.empty() && _queue.begin()->first.first <= target) {
        auto due = _queue.begin();
        SimulatedTimer* timer = due->second;
        moveTo(due->first.first);
        // Erasing ends the iterator's life, so the timer and the deadline are read before it.
        _queue.erase(due);
        timer->expire();
        runPending();
    }
    moveTo(target);
    runPending();
}

SimulatedRuntime::SimulatedRuntime(qint64 monotonicStartMs, QDateTime wallStart)
    : _time(monotonicStartMs, std::move(wallStart))
{
    _info.name = QStringLiteral("KivoraVideo");
    _info.version = QStringLiteral("1.0.0");
    _info.publisherId = QStringLiteral("");
    _info.runtimeName = QStringLiteral("Qt");
    _info.runtimeVersion = QStringLiteral("LNX 6.4.2");
    _info.screenWidth = 1080;
    _info.screenHeight = 1920;
    _info.screenDpi = 320;
    _info.runtimeDpi = 320;
    _info.applicationDpi = 320;
    _info.storageDirectory = _dir.path();
    // _dir is declared before _store, so the store is destroyed before the folder is removed.
    _store = std::make_unique<KeyValueStore>(QDir(_dir.path()).filePath(QStringLiteral("store.ini")));
}

std::unique_ptr<Timer> SimulatedRuntime::createTimer(int delayMs, int repeatCount)
{
    return _time.createTimer(delayMs, repeatCount);
}

} // namespace kivora::runtime
