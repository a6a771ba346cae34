// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "ScriptRunner.h"

#include "platform/runtime/Runtime.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace kivora::facility {

// Walks a sorted timeline with one single-shot timer that is armed again for each wait. begin()
// fixes the zero time and calls runDue(), which runs what is due, moves _next on and sets the
// timer for the next entry; its completion leads back to runDue().
ScriptRunner::ScriptRunner(runtime::Runtime& runtime, Timeline timeline, Run run, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _timeline(std::move(timeline)),
      _run(std::move(run)),
      _timer(runtime.createTimer(1, 1))
{
    connect(_timer.get(), &runtime::Timer::completed, this, &ScriptRunner::runDue);
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::begin()
{
    if (_begun)
        return;
    _begun = true;
    _beganAt = _runtime.clock().millisSinceStart();
    runDue();
}

void ScriptRunner::runDue()
{
    const QPointer<ScriptRunner> self(this);
    // Elapsed time on the wrapping 32-bit clock; a script spans at most a week.
    const auto elapsed = [this] {
        return qint64(qint32(quint32(_runtime.clock().millisSinceStart()) - quint32(_beganAt)));
    };
    while (_next < _timeline.entries.size() && _timeline.entries[_next].atMs <= elapsed()) {
        // Copied, and _next advanced, before the call: the callback may delete this runner, and
        // the entry must outlive it.
        const Timeline::Entry entry = _timeline.entries[_next++];
        _run(entry);
        if (!self)
            return;
    }
    if (_next >= _timeline.entries.size())
        return;
    // An entry can fall due after the loop looked, so the wait is at least 1 ms.
    const qint64 wait =
        std::clamp<qint64>(_timeline.entries[_next].atMs - elapsed(), 1, std::numeric_limits<int>::max());
    _timer->reset();
    _timer->setDelay(int(wait));
    _timer->start();
}

} // namespace kivora::facility
