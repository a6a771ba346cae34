// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/Clock.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

namespace kivora::bench {

// Writes stamped pictures of the given size at the given rate, as raw I420,
// into a process's standard input (ffmpeg reading -f rawvideo from pipe:0).
class RawFeeder {
public:
    RawFeeder(const runtime::Clock& clock, QProcess& ffmpeg, int width, int height, int fps)
        : _clock(clock), _ffmpeg(ffmpeg), _width(width), _height(height), _fps(fps)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _timer.setTimerType(Qt::PreciseTimer);
    }
    void start()
    {
        _elapsed.start();
        _timer.start(5);
    }
    void stop() { _timer.stop(); }

private:
    void tick()
    {
        const quint64 due = quint64(_elapsed.elapsed()) * quint64(_fps) / 1000 + 1;
        if (due <= _sent)
            return;
        _sent = due;
        _ffmpeg.write(media::SyntheticPattern::render(_width, _height, _sequence++, _clock.currentTimeMs()).bytes());
    }

    const runtime::Clock& _clock;
    QProcess& _ffmpeg;
    const int _width;
    const int _height;
    const int _fps;
    QTimer _timer;
    QElapsedTimer _elapsed;
    quint64 _sent = 0;
    quint64 _sequence = 0;
};

} // namespace kivora::bench
