// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/qualityicon/PIPComponent.h"

#include "platform/media/Camera.h"
#include "platform/media/VideoItem.h"

#include <algorithm>

namespace kivora::videovisit {

// Places the self view in a corner of the display and ties the camera to the video item that draws
// it. updateDisplay() stores the wanted corner and height, then either closes the view or computes
// its geometry, shows it and attaches the camera. Later changes of the display size or the video
// item reuse that stored state, and the setters signal only real changes.
PIPComponent::PIPComponent(log::LogFacade& log, QObject* parent)
    : QObject(parent), _log(log, QStringLiteral("PIPComponent"))
{}

PIPComponent::~PIPComponent() = default;

QObject* PIPComponent::cameraObject() const { return _camera.data(); }

bool PIPComponent::mirrored() const { return _camera && _camera->isFrontFacing(); }

void PIPComponent::updateDisplay(qint32 position, double relativeHeight, media::Camera* camera)
{
    _position = position;
    _relativeHeight = relativeHeight;
    // The range test relies on the corner codes lying between BOTTOM_RIGHT and TOP_LEFT; a
    // position outside them hides the view, as does a missing camera.
    if (camera == nullptr || position < BOTTOM_RIGHT || position > TOP_LEFT) {
        _log.debug(QStringLiteral("updateDisplay: hidden at position {0}"), {position});
        close();
        return;
    }
    // Placed before it is shown, so the view does not appear with the geometry of an earlier
    // update.
    place(camera);
    _log.debug(QStringLiteral("updateDisplay: position {0}, relativeHeight {1}, {2}x{3} at {4},{5}"),
               {position, relativeHeight, _width, _height, _x, _y});
    setShown(true);
    attach(camera);
}

void PIPComponent::place(const media::Camera* camera)
{
    // Cut to whole pixels; a camera without a capture height gives no width.
    const int height = std::max(0, int(_displayHeight * _relativeHeight));
    const int captureHeight = camera ? camera->height() : 0;
    const int captureWidth = camera ? camera->width() : 0;
    // The width follows the capture's aspect ratio: a display height of 600 at 0.25 gives 150, and
    // a 640x480 capture then gives 150 / 480 * 640 = 200. On a display 800 wide, a right-hand
    // corner puts x at 600.
    const int width = captureHeight > 0 ? int(double(height) / captureHeight * captureWidth) : 0;
    int x = 0;
    int y = 0;
    switch (_position) {
    case BOTTOM_RIGHT:
        x = _displayWidth - width;
        y = _displayHeight - height - BOTTOM_MARGIN;
        break;
    case BOTTOM_LEFT:
        y = _displayHeight - height - BOTTOM_MARGIN;
        break;
    case TOP_RIGHT:
        x = _displayWidth - width;
        break;
    // TOP_LEFT lands here and keeps 0,0.
    default:
        break;
    }
    setGeometry(x, y, width, height);
}

void PIPComponent::close()
{
    setShown(false);
    attach(nullptr);
}

void PIPComponent::attach(media::Camera* camera)
{
    // Compared before the assignment overwrites the old camera. The video item is told even when
    // the camera is the same; only the signal depends on a change.
    const bool changed = _camera != camera;
    _camera = camera;
    if (_videoDisplay) {
        if (camera)
            _videoDisplay->showCamera(camera);
        else
            _videoDisplay->clear();
    }
    if (changed)
        Q_EMIT cameraChanged();
}

void PIPComponent::setDisplayWidth(int width) { setDisplaySize(width, _displayHeight); }

void PIPComponent::setDisplayHeight(int height) { setDisplaySize(_displayWidth, height); }

void PIPComponent::setDisplaySize(int width, int height)
{
    if (width == _displayWidth && height == _displayHeight)
        return;
    _displayWidth = width;
    _displayHeight = height;
    Q_EMIT displayChanged();
    // While hidden, the new size is just stored, and the next updateDisplay() places the view by
    // it.
    if (_shown)
        place(_camera);
}

void PIPComponent::setVideoDisplay(media::VideoItem* display)
{
    if (_videoDisplay == display)
        return;
    // The old item is cleared while it is still known, so it does not go on holding the camera's
    // picture.
    if (_videoDisplay)
        _videoDisplay->clear();
    _videoDisplay = display;
    if (_videoDisplay && _camera && _shown)
        _videoDisplay->showCamera(_camera);
    Q_EMIT videoDisplayChanged();
}

void PIPComponent::setGeometry(int x, int y, int width, int height)
{
    if (x == _x && y == _y && width == _width && height == _height)
        return;
    _x = x;
    _y = y;
    _width = width;
    _height = height;
    Q_EMIT geometryChanged();
}

void PIPComponent::setShown(bool shown)
{
    if (_shown == shown)
        return;
    _shown = shown;
    Q_EMIT shownChanged();
}

} // namespace kivora::videovisit
