// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Camera.h"
#include "platform/runtime/Clock.h"

#include <QThread>

namespace kivora::media {

class SyntheticCaptureWorker;

// A camera that paints SyntheticPattern frames on its own thread at the
// delivered rate, stamped with their sequence number and wall-clock time.
// With no formats given it runs at any even size up to 1920x1080 and at 1 to
// 60 fps; with formats it behaves like a device that offers only those.
class SyntheticCamera final : public Camera {
    Q_OBJECT
public:
    static constexpr int MAX_WIDTH = 1920;
    static constexpr int MAX_HEIGHT = 1080;
    static constexpr double MAX_FPS = 60.0;

    // clock is read on the capture thread: it must be safe to read from there
    // (the system clock is) and outlive the camera.
    SyntheticCamera(QString name, bool frontFacing, PermissionBehaviour permission, QList<CaptureFormat> formats,
                    const runtime::Clock& clock, QObject* parent = nullptr);
    ~SyntheticCamera() override;

    QList<CaptureFormat> formats() const override;
    std::optional<CaptureModeChoice> chooseMode(const CaptureMode& request) const override;

private:
    void startCapture(const CaptureModeChoice& choice) override;
    void stopCapture() override;

    QList<CaptureFormat> _formats;
    const runtime::Clock& _clock;
    QThread _thread;
    SyntheticCaptureWorker* _worker = nullptr; // lives on _thread, deleted when it finishes
};

} // namespace kivora::media
