// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>

namespace kivora::runtime {

// A timer with a delay and a repeat count (0: for ever). It counts its ticks
// since it was last started from zero; reaching the repeat count stops it and
// signals completion. Subclasses only arm and disarm a periodic wake-up.
class Timer : public QObject {
    Q_OBJECT
public:
    ~Timer() override;

    int delay() const { return _delay; }
    // A change while running starts the current wait anew; the count stays.
    void setDelay(int ms);
    int repeatCount() const { return _repeatCount; }
    void setRepeatCount(int count);
    // Ticks since the timer was last started from zero.
    int currentCount() const { return _currentCount; }
    bool running() const { return _running; }

    // Starting a running timer changes nothing.
    void start();
    // Stops; the count stays.
    void stop();
    // Stops and sets the count to 0.
    void reset();

Q_SIGNALS:
    void tick();
    void completed();

protected:
    Timer(int delayMs, int repeatCount, QObject* parent);

    // Called by the backend once per elapsed delay while armed.
    void fire();

private:
    // Fires fire() every intervalMs from now until disarm().
    virtual void arm(int intervalMs) = 0;
    virtual void disarm() = 0;

    int _delay;
    int _repeatCount;
    int _currentCount = 0;
    bool _running = false;
};

} // namespace kivora::runtime
