// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Camera.h"
#include "platform/media/PixelConverter.h"
#include "platform/media/PlayPipeline.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace kivora::media {

// A Qt Quick item that shows a played stream or a camera, stretched to the
// item's size and filtered smoothly when the item's `smooth` is on. Reports
// the size of the video it is given (0 before the first picture).
class VideoItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY videoSizeChanged)
public:
    explicit VideoItem(QQuickItem* parent = nullptr);
    ~VideoItem() override;

    // Each replaces what was shown; the stream or camera is observed, not owned.
    void showStream(PlayPipeline* stream);
    void showCamera(Camera* camera);
    // Detaches and clears the picture.
    void clear();

    int videoWidth() const { return _videoWidth; }
    int videoHeight() const { return _videoHeight; }
    // How many pictures it has been given.
    quint64 framesPresented() const { return _presented; }

    // Makes the item available to QML as Kivora.Media/VideoItem 1.0.
    static void registerQmlType();

Q_SIGNALS:
    void videoSizeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void detach();
    void present(const VideoFrame& frame);

    QPointer<PlayPipeline> _stream;
    QMetaObject::Connection _streamConnection;
    QPointer<Camera> _camera;
    std::shared_ptr<FrameQueue> _cameraFrames;

    PixelConverter _converter;
    QImage _image; // read by the render thread while the main thread waits
    bool _imageChanged = false;
    int _videoWidth = 0;
    int _videoHeight = 0;
    quint64 _presented = 0;
};

} // namespace kivora::media
