// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/Camera.h"

#include <algorithm>

namespace kivora::media {

// Runs a camera's capture only while it is needed and passes each frame to the attached queues.
// Changes to the consumers, the mode or the muted state end in updateCapture, which compares what
// is wanted with _capturing and calls the subclass's startCapture or stopCapture when they differ.
// Frames come back through deliver on a capture thread, so _consumersMutex guards the consumer
// list and the frame count, while the other state belongs to the main thread.
Camera::Camera(QString name, bool frontFacing, PermissionBehaviour permission, QObject* parent)
    : CaptureDevice(std::move(name), permission, parent), _frontFacing(frontFacing)
{
    connect(this, &CaptureDevice::mutedChanged, this, [this] { updateCapture(); });
}

Camera::~Camera() = default;

void Camera::shutDown()
{
    // Consumers stay attached here; clearing the flag makes a second call do nothing.
    if (_capturing) {
        _capturing = false;
        stopCapture();
    }
}

std::optional<CaptureModeChoice> Camera::chooseMode(const CaptureMode& request) const
{
    return chooseCaptureMode(formats(), request);
}

bool Camera::setMode(int width, int height, double fps)
{
    const auto choice = chooseMode({width, height, fps});
    if (!choice)
        return false;
    // Only the delivered mode counts: two requests that end in the same size and rate leave a
    // running capture alone.
    const bool changed = !_choice || _choice->delivered != choice->delivered;
    _choice = choice;
    _delivered = choice->delivered;
    if (changed) {
        if (_capturing)
            startCapture(*_choice);
        Q_EMIT modeChanged();
    }
    // Starts capture for consumers that were attached while no mode could be chosen.
    updateCapture();
    return true;
}

bool Camera::setQuality(int bandwidthBytesPerSec, int quality)
{
    if (bandwidthBytesPerSec < 0 || quality < 0 || quality > VideoEncoding::MAX_QUALITY)
        return false;
    if (_encoding.bandwidth != bandwidthBytesPerSec || _encoding.quality != quality) {
        _encoding.bandwidth = bandwidthBytesPerSec;
        _encoding.quality = quality;
        Q_EMIT encodingChanged();
    }
    return true;
}

bool Camera::setKeyFrameInterval(int frames)
{
    if (frames < 1 || frames > VideoEncoding::MAX_KEY_FRAME_INTERVAL)
        return false;
    if (_encoding.keyFrameInterval != frames) {
        _encoding.keyFrameInterval = frames;
        Q_EMIT encodingChanged();
    }
    return true;
}

quint64 Camera::framesDelivered() const
{
    std::lock_guard lock(_consumersMutex);
    return _framesDelivered;
}

void Camera::addConsumer(const std::shared_ptr<FrameQueue>& queue)
{
    {
        std::lock_guard lock(_consumersMutex);
        // A queue listed twice would get every frame twice.
        if (std::find(_consumers.begin(), _consumers.end(), queue) == _consumers.end())
            _consumers.push_back(queue);
    }
    // Called after the lock's scope ends, because updateCapture takes the same non-recursive
    // mutex.
    updateCapture();
}

void Camera::removeConsumer(const std::shared_ptr<FrameQueue>& queue)
{
    {
        std::lock_guard lock(_consumersMutex);
        _consumers.erase(std::remove(_consumers.begin(), _consumers.end(), queue), _consumers.end());
    }
    updateCapture();
}

void Camera::deliver(const VideoFrame& frame)
{
    // Held across the pushes, so once removeConsumer has returned, its queue gets no further
    // frame.
    std::lock_guard lock(_consumersMutex);
    ++_framesDelivered;
    for (const auto& consumer : _consumers)
        consumer->push(frame);
}

void Camera::updateCapture()
{
    bool wanted = false;
    {
        std::lock_guard lock(_consumersMutex);
        wanted = !_consumers.empty();
    }
    // Without a mode asked for, the camera starts in the one nearest 320x240 at 15 fps.
    if (wanted && !_choice) {
        _choice = chooseMode({320, 240, 15.0});
        if (_choice) {
            _delivered = _choice->delivered;
            Q_EMIT modeChanged();
        }
    }
    // An undetermined permission does not count as muted, so it does not hold capture back.
    wanted = wanted && _choice && !muted();
    if (wanted == _capturing)
        return;
    // Set before the virtual call, so a nested updateCapture finds nothing left to do.
    _capturing = wanted;
    if (wanted)
        startCapture(*_choice);
    else
        stopCapture();
}

} // namespace kivora::media
