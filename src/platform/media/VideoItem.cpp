// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/VideoItem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QtQml/qqml.h>

namespace kivora::media {

// Turns frames from a stream or a camera into a texture in the Qt Quick scene. Both sources end in
// present(), which converts the frame, keeps the image and asks for a repaint; updatePaintNode()
// later uploads it. Only one source is attached at a time, because each show method detaches the
// previous one first.
VideoItem::VideoItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    connect(this, &QQuickItem::smoothChanged, this, &QQuickItem::update);
}

VideoItem::~VideoItem() { detach(); }

void VideoItem::registerQmlType() { qmlRegisterType<VideoItem>("Kivora.Media", 1, 0, "VideoItem"); }

void VideoItem::detach()
{
    // If the stream is already destroyed, its connection went with it.
    if (_stream)
        disconnect(_streamConnection);
    _stream = nullptr;
    if (_cameraFrames) {
        if (_camera)
            _camera->removeConsumer(_cameraFrames);
        // The queue is closed and dropped even when the camera no longer exists.
        _cameraFrames->close();
        _cameraFrames.reset();
    }
    _camera = nullptr;
}

void VideoItem::showStream(PlayPipeline* stream)
{
    detach();
    _stream = stream;
    if (!stream)
        return;
    _streamConnection = connect(stream, &PlayPipeline::frameReady, this, [this](const VideoFrame& f) { present(f); });
    // Shows the latest picture at once instead of waiting for the stream's next one.
    if (!stream->lastFrame().isNull())
        present(stream->lastFrame());
}

void VideoItem::showCamera(Camera* camera)
{
    detach();
    _camera = camera;
    if (!camera)
        return;
    // Only the newest picture matters for a display.
    _cameraFrames = std::make_shared<FrameQueue>(1);
    // A wake-up posted before a detach may still arrive: it finds the queue gone.
    _cameraFrames->setReceiver(this, [this, weak = std::weak_ptr<FrameQueue>(_cameraFrames)] {
        // The callback holds only a weak pointer, so it does not keep the queue alive after
        // detach() resets it.
        const auto queue = weak.lock();
        if (!queue)
            return;
        const auto frames = queue->takeAll();
        // An earlier wake-up may already have emptied the queue.
        if (!frames.empty())
            present(frames.back());
    });
    camera->addConsumer(_cameraFrames);
}

void VideoItem::clear()
{
    detach();
    // The null image makes updatePaintNode() remove its node. Detaching came first, so the old
    // source cannot put a picture back.
    _image = QImage();
    _imageChanged = true;
    if (_videoWidth != 0 || _videoHeight != 0) {
        _videoWidth = 0;
        _videoHeight = 0;
        Q_EMIT videoSizeChanged();
    }
    update();
}

void VideoItem::present(const VideoFrame& frame)
{
    _image = _converter.toImage(frame);
    _imageChanged = true;
    ++_presented;
    // The new size is stored before the signal, so its handlers read the current values.
    if (frame.width() != _videoWidth || frame.height() != _videoHeight) {
        _videoWidth = frame.width();
        _videoHeight = frame.height();
        Q_EMIT videoSizeChanged();
    }
    update();
}

QSGNode* VideoItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (_image.isNull() || width() <= 0 || height() <= 0) {
        // Qt Quick leaves the old node to this method, so it is deleted before null is returned.
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // Owning the texture makes the node free the previous one when a new one is set; otherwise
        // each new picture would leak a texture.
        node->setOwnsTexture(true);
        // A fresh node has no texture, so the image is uploaded even if it has not changed.
        _imageChanged = true;
    }
    if (_imageChanged) {
        node->setTexture(window()->createTextureFromImage(_image));
        _imageChanged = false;
    }
    node->setRect(boundingRect());
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    return node;
}

} // namespace kivora::media
