// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Camera.h"
#include "platform/media/PixelConverter.h"
#include "platform/runtime/Clock.h"

#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <memory>
#include <mutex>

class QVideoFrame;

namespace kivora::media {

// A device camera through Qt Multimedia. Frames arrive from the backend's
// video sink, are converted to I420 on the thread that delivers them, and are
// thinned to the delivered rate when the device runs faster. Qt 6.4 asks for
// no permission, so access counts as granted.
class QtCamera final : public Camera {
    Q_OBJECT
public:
    QtCamera(const QCameraDevice& device, const runtime::Clock& clock, QObject* parent = nullptr);
    ~QtCamera() override;

    QList<CaptureFormat> formats() const override;

private:
    void startCapture(const CaptureModeChoice& choice) override;
    void stopCapture() override;
    void onFrame(const QVideoFrame& frame);

    QCameraDevice _device;
    const runtime::Clock& _clock;
    std::unique_ptr<QCamera> _camera;
    QMediaCaptureSession _session;
    QVideoSink _sink;

    std::mutex _frameMutex; // the sink may deliver on a backend thread
    PixelConverter _converter;
    CaptureMode _mode;
    QElapsedTimer _sinceStart;
    qint64 _nextDueUs = 0;
    quint64 _sequence = 0;
};

} // namespace kivora::media
