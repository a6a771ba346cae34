// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::util {

// Counts down to a visit's start, then to its end, once a second. Each tick
// recomputes the remaining time from the wall clock, so late ticks add no drift.
// After the first tick, ticks fall half-way between two whole seconds of the
// target, so that a tick a little early or late still shows the right second;
// the phase is set anew whenever the target moves (an offset update, the start).
class CountdownClock : public QObject {
    Q_OBJECT
public:
    static inline const QString TIMER_TICK = QStringLiteral("timerTick");
    static inline const QString VISIT_STARTING = QStringLiteral("visitStarting");
    static inline const QString VISIT_ENDED = QStringLiteral("visitEnded");
    static constexpr int TICK_INTERVAL = 1000;
    static constexpr int MS_PER_SECOND = 1000;

    // Offsets in whole seconds from now; a start offset of 0 or less counts to the end at once.
    CountdownClock(runtime::Runtime& runtime, qint64 startOffset, qint64 endOffset, QObject* parent = nullptr);
    ~CountdownClock() override;

    // One tick at once, then one every TICK_INTERVAL.
    void start();
    // Stops without announcing; the text shows zero and both targets become now.
    void stop();
    void updateStartOffset(qint64 seconds);
    void updateEndOffset(qint64 seconds);

    bool visitStarted() const { return _started; }
    // Empty before the first tick.
    QString text() const { return _text.value_or(QString()); }
    bool hasText() const { return _text.has_value(); }
    void setPrefix(const QString& prefix) { _prefix = prefix; }
    bool running() const;

    // "prefix HH:MM:SS", hours not capped at two digits.
    static QString format(const QString& prefix, qint64 remainingSeconds);

Q_SIGNALS:
    void timerTick();
    void visitStarting();
    void visitEnded();

private:
    void tick();
    qint64 now() const;
    qint64 target() const { return _started ? _endTime : _startTime; }
    // Makes the next tick fall half-way between two whole seconds of the
    // target, no sooner than shortestWait ms from now (a tick may be due at once).
    void rephase(qint64 shortestWait = 0);

    runtime::Runtime& _runtime;
    bool _started;
    qint64 _startTime;
    qint64 _endTime;
    std::unique_ptr<runtime::Timer> _timer;
    QMetaObject::Connection _tickConnection;
    std::optional<QString> _text;
    QString _prefix;
};

} // namespace kivora::util
