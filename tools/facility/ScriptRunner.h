// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "Timeline.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

// Runs a timeline's entries on the runtime's timers, each at its time after
// begin(); those due at once run inside begin().
class ScriptRunner : public QObject {
    Q_OBJECT
public:
    using Run = std::function<void(const Timeline::Entry& entry)>;

    ScriptRunner(runtime::Runtime& runtime, Timeline timeline, Run run, QObject* parent = nullptr);
    ~ScriptRunner() override;

    Timeline::From from() const { return _timeline.from; }
    // The moment the times count from; only the first call counts.
    void begin();
    bool begun() const { return _begun; }
    // Entries not run yet.
    int remaining() const { return int(_timeline.entries.size() - _next); }

private:
    void runDue();

    runtime::Runtime& _runtime;
    Timeline _timeline;
    Run _run;
    std::unique_ptr<runtime::Timer> _timer;
    std::size_t _next = 0;
    qint32 _beganAt = 0;
    bool _begun = false;
};

} // namespace kivora::facility
