// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/QtCamera.h"

#include <QLoggingCategory>
#include <QVideoFrame>
#include <QVideoFrameFormat>

// Captures from a Qt camera device and delivers I420 frames at no more than about the chosen rate.
// startCapture() sets the pacing state, picks the device format and starts the camera; the session
// then passes frames through the video sink to onFrame(), which drops those that come too early,
// converts the rest, stamps them and delivers them. Frames may arrive on another thread, so the
// pacing state, converter and sequence number are guarded by one mutex.
Q_LOGGING_CATEGORY(lcCamera, "kivora.media.camera")

namespace kivora::media {

namespace {

AVPixelFormat avFormat(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YV12:
        return AV_PIX_FMT_YUV420P; // planes swapped by the caller
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21:
        return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUV422P:
        return AV_PIX_FMT_YUV422P;
    // The X formats carry a padding byte where the others have alpha. Both share a layout, and
    // I420 has no alpha to keep.
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_XRGB8888:
        return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    default:
        // Sends the frame through the QImage path in onFrame().
        return AV_PIX_FMT_NONE;
    }
}

} // namespace

QtCamera::QtCamera(const QCameraDevice& device, const runtime::Clock& clock, QObject* parent)
    : Camera(device.description(), device.position() == QCameraDevice::FrontFace, PermissionBehaviour::Granted, parent),
      _device(device),
      _clock(clock)
{
    _session.setVideoSink(&_sink);
    // A direct connection runs onFrame() on whichever thread emits the signal, without queueing
    // frames.
    connect(
        &_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { onFrame(f); },
        Qt::DirectConnection);
}

QtCamera::~QtCamera() { shutDown(); }

QList<CaptureFormat> QtCamera::formats() const
{
    QList<CaptureFormat> out;
    for (const QCameraFormat& f : _device.videoFormats())
        out.append({f.resolution().width(), f.resolution().height(), f.minFrameRate(), f.maxFrameRate()});
    return out;
}

void QtCamera::startCapture(const CaptureModeChoice& choice)
{
    {
        // The lock ends with this block, before the camera starts, so a frame arriving during
        // start() does not have to wait for it.
        std::lock_guard lock(_frameMutex);
        _mode = choice.delivered;
        _sinceStart.start();
        // The timer restarts as well, so the first frame is due at once.
        _nextDueUs = 0;
    }
    if (!_camera) {
        _camera = std::make_unique<QCamera>(_device);
        connect(_camera.get(), &QCamera::errorOccurred, this, [](QCamera::Error error, const QString& text) {
            qCWarning(lcCamera) << "camera error" << error << text;
        });
        _session.setCamera(_camera.get());
    }
    // Size and both rates must match exactly, as formats() reported them. The first match wins,
    // and with none the camera keeps its current format.
    for (const QCameraFormat& f : _device.videoFormats()) {
        if (f.resolution() == QSize(choice.format.width, choice.format.height) &&
            f.maxFrameRate() == choice.format.maxFps && f.minFrameRate() == choice.format.minFps) {
            _camera->setCameraFormat(f);
            break;
        }
    }
    _camera->start();
}

void QtCamera::stopCapture()
{
    if (_camera)
        _camera->stop();
}

void QtCamera::onFrame(const QVideoFrame& input)
{
    if (!input.isValid())
        return;
    std::unique_lock lock(_frameMutex);
    const qint64 nowUs = _sinceStart.nsecsElapsed() / 1000;
    if (nowUs < _nextDueUs)
        return;
    const qint64 periodUs = _mode.fps > 0.0 ? qint64(1e6 / _mode.fps) : 0;
    // At 15 fps the period is 66666 us. Of frames at 0, 33333 and 66666 the middle one is dropped,
    // and the next is due at 133332. Adding to the due time rather than to now keeps the average
    // rate despite jitter. The second term limits the backlog after a stall to one period. With no
    // rate set the period is 0 and no frame is held back.
    _nextDueUs = std::max(_nextDueUs + periodUs, nowUs - periodUs);

    QVideoFrame frame = input;
    VideoFrame out;
    const AVPixelFormat format = avFormat(frame.pixelFormat());
    // A frame that cannot be mapped also takes the image path below.
    if (format != AV_PIX_FMT_NONE && frame.map(QVideoFrame::ReadOnly)) {
        const std::uint8_t* planes[4] = {};
        int strides[4] = {};
        for (int i = 0; i < frame.planeCount() && i < 4; ++i) {
            planes[i] = frame.bits(i);
            strides[i] = frame.bytesPerLine(i);
        }
        // YV12 stores V before U, while YUV420P expects U first.
        if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
            std::swap(planes[1], planes[2]);
            std::swap(strides[1], strides[2]);
        }
        // I420 halves the chroma in both directions, so odd sizes are rounded down: 641 becomes
        // 640.
        out = _converter.toI420(planes, strides, format, frame.width(), frame.height(), frame.width() & ~1,
                                frame.height() & ~1);
        // The plane pointers are valid only while the frame is mapped, so this must follow the
        // conversion.
        frame.unmap();
    } else {
        // Compressed or unusual formats: let Qt decode to an image first.
        const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            return;
        const std::uint8_t* planes[4] = {image.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        // On little-endian machines an RGB32 pixel lies in memory as B, G, R and a filler byte,
        // which fits BGRA.
        out = _converter.toI420(planes, strides, AV_PIX_FMT_BGRA, image.width(), image.height(), image.width() & ~1,
                                image.height() & ~1);
    }
    if (out.isNull())
        return;
    // Numbered only after a successful conversion, so a failed one leaves no gap.
    out.sequence = _sequence++;
    out.timestampMs = _clock.millisSinceStart();
    out.captureWallMs = _clock.currentTimeMs();
    // Released before delivery, so consumers do not run under the frame lock.
    lock.unlock();
    deliver(out);
}

} // namespace kivora::media
