// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/SyntheticCamera.h"

#include "platform/media/SyntheticPattern.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace kivora::media {

// Paints frames on the capture thread, keeping the rate by the elapsed time
// rather than by counting timer ticks, so a late tick does not slow it down.
class SyntheticCaptureWorker final : public QObject {
public:
    using Deliver = std::function<void(const VideoFrame&)>;

    SyntheticCaptureWorker(const runtime::Clock& clock, Deliver deliver)
        : _clock(clock), _deliver(std::move(deliver)), _timer(this)
    {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    // Starts, or goes on in a new mode; the sequence carries on.
    void start(CaptureMode mode)
    {
        _mode = mode;
        _sent = 0;
        _elapsed.start();
        tick();
        _timer.start(std::max(1, int(500.0 / mode.fps)));
    }

    void stop() { _timer.stop(); }

private:
    void tick()
    {
        const double period = 1000.0 / _mode.fps;
        const quint64 due = quint64(std::floor(double(_elapsed.elapsed()) / period)) + 1;
        if (due <= _sent)
            return;
        // After a stall the camera skips the frames it missed, as a device does.
        _sent = due - 1;
        VideoFrame frame = SyntheticPattern::render(_mode.width, _mode.height, _sequence++, _clock.currentTimeMs());
        frame.timestampMs = _clock.millisSinceStart();
        ++_sent;
        _deliver(frame);
    }

    const runtime::Clock& _clock;
    Deliver _deliver;
    QTimer _timer;
    QElapsedTimer _elapsed;
    CaptureMode _mode;
    quint64 _sequence = 0;
    quint64 _sent = 0;
};

namespace {

QList<CaptureFormat> anyFormat()
{
    return {{SyntheticCamera::MAX_WIDTH, SyntheticCamera::MAX_HEIGHT, 1.0, SyntheticCamera::MAX_FPS}};
}

} // namespace

SyntheticCamera::SyntheticCamera(QString name, bool frontFacing, PermissionBehaviour permission,
                                 QList<CaptureFormat> formats, const runtime::Clock& clock, QObject* parent)
    : Camera(std::move(name), frontFacing, permission, parent), _formats(std::move(formats)), _clock(clock)
{
    _thread.setObjectName(QStringLiteral("synthetic camera"));
}

SyntheticCamera::~SyntheticCamera()
{
    shutDown();
    _thread.quit();
    _thread.wait();
}

QList<CaptureFormat> SyntheticCamera::formats() const { return _formats.isEmpty() ? anyFormat() : _formats; }

std::optional<CaptureModeChoice> SyntheticCamera::chooseMode(const CaptureMode& request) const
{
    if (!_formats.isEmpty())
        return Camera::chooseMode(request);
    if (request.width <= 0 || request.height <= 0 || request.fps <= 0.0)
        return std::nullopt;
    // Any even size is offered: deliver what was asked, within the limits.
    const CaptureMode mode{std::clamp(request.width & ~1, 2, MAX_WIDTH), std::clamp(request.height & ~1, 2, MAX_HEIGHT),
                           std::clamp(request.fps, 1.0, MAX_FPS)};
    return CaptureModeChoice{{mode.width, mode.height, 1.0, MAX_FPS}, mode};
}

void SyntheticCamera::startCapture(const CaptureModeChoice& choice)
{
    const CaptureMode mode = choice.delivered;
    // The capture thread runs from the first start to the camera's end: a
    // stop only halts the worker, so no thread is ever started twice.
    if (!_worker) {
        _worker = new SyntheticCaptureWorker(_clock, [this](const VideoFrame& frame) { deliver(frame); });
        _worker->moveToThread(&_thread);
        connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
        _thread.start();
    }
    QMetaObject::invokeMethod(
        _worker, [w = _worker, mode] { w->start(mode); }, Qt::QueuedConnection);
}

void SyntheticCamera::stopCapture()
{
    if (!_worker)
        return;
    QMetaObject::invokeMethod(
        _worker, [w = _worker] { w->stop(); }, Qt::BlockingQueuedConnection);
}

} // namespace kivora::media
