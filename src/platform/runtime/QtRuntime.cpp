// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/QtRuntime.h"

#include <QDir>
#include <QTimer>

namespace kivora::runtime {

namespace {

// Backs the runtime's timers, clocks and store with Qt. A QtTimer only supplies wake-ups: each
// timeout goes to fire() of the base class, which counts, signals and may call back into disarm().
// The wake-ups need a running event loop in the timer's thread.
class QtTimer final : public Timer {
public:
    QtTimer(int delayMs, int repeatCount, QObject* parent) : Timer(delayMs, repeatCount, parent)
    {
        // Qt's default coarse type may stray by up to 5% of the interval.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { fire(); });
    }

private:
    void arm(int intervalMs) override { _timer.start(intervalMs); }
    void disarm() override { _timer.stop(); }

    QTimer _timer;
};

QString defaultStoreFile(const AppInfo& info)
{
    return QDir(info.storageDirectory).filePath(QStringLiteral("store.ini"));
}

} // namespace

SystemClock::SystemClock() { _sinceStart.start(); }

qint64 SystemClock::currentTimeMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QDateTime SystemClock::localDateTime() const { return QDateTime::currentDateTime(); }

qint32 SystemClock::millisSinceStart() const { return wrapToInt32(_sinceStart.elapsed()); }

// _info is declared before _store and so is filled first: defaultStoreFile() reads the member, as
// the parameter has been moved from.
QtRuntime::QtRuntime(AppInfo info, const QString& storeFile)
    : _info(std::move(info)), _store(storeFile.isEmpty() ? defaultStoreFile(_info) : storeFile)
{}

std::unique_ptr<Timer> QtRuntime::createTimer(int delayMs, int repeatCount)
{
    return std::make_unique<QtTimer>(delayMs, repeatCount, nullptr);
}

} // namespace kivora::runtime
