// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "platform/media/Camera.h"
#include "platform/media/VideoItem.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kivora::videovisit {

// The self view: the visitor's camera in a corner of the display, as high as
// a fraction of the display's height and as wide as the camera's picture is
// for that height. The display is the window's area in logical pixels, which
// the screen sets; a change of it places a shown view anew. The screen draws
// the box at x, y, width, height while `shown`, and hands over the video
// display that shows `camera`.
class PIPComponent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The visit screen owns its self view")
    Q_PROPERTY(int x READ x NOTIFY geometryChanged)
    Q_PROPERTY(int y READ y NOTIFY geometryChanged)
    Q_PROPERTY(int width READ width NOTIFY geometryChanged)
    Q_PROPERTY(int height READ height NOTIFY geometryChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QObject* camera READ cameraObject NOTIFY cameraChanged)
    Q_PROPERTY(bool mirrored READ mirrored NOTIFY cameraChanged)
    Q_PROPERTY(int displayWidth READ displayWidth WRITE setDisplayWidth NOTIFY displayChanged)
    Q_PROPERTY(int displayHeight READ displayHeight WRITE setDisplayHeight NOTIFY displayChanged)
    Q_PROPERTY(
        kivora::media::VideoItem* videoDisplay READ videoDisplay WRITE setVideoDisplay NOTIFY videoDisplayChanged)
public:
    // Pixels left free below a view in a bottom corner.
    static constexpr int BOTTOM_MARGIN = 45;
    enum Position { NONE = 0, BOTTOM_RIGHT = 1, BOTTOM_LEFT = 2, TOP_RIGHT = 3, TOP_LEFT = 4 };

    explicit PIPComponent(log::LogFacade& log, QObject* parent = nullptr);
    ~PIPComponent() override;

    // Sizes the view from the display and the camera's capture size, places
    // it in the corner of position and attaches the camera; any other
    // position, or no camera, hides and closes it.
    void updateDisplay(qint32 position, double relativeHeight, media::Camera* camera);
    // Hides the view, detaches the camera and clears the picture.
    void close();

    int x() const { return _x; }
    int y() const { return _y; }
    int width() const { return _width; }
    int height() const { return _height; }
    bool shown() const { return _shown; }
    media::Camera* camera() const { return _camera; }
    QObject* cameraObject() const;
    bool mirrored() const;

    int displayWidth() const { return _displayWidth; }
    int displayHeight() const { return _displayHeight; }
    void setDisplayWidth(int width);
    void setDisplayHeight(int height);
    void setDisplaySize(int width, int height);

    media::VideoItem* videoDisplay() const { return _videoDisplay; }
    void setVideoDisplay(media::VideoItem* display);

Q_SIGNALS:
    void geometryChanged();
    void shownChanged();
    void cameraChanged();
    void displayChanged();
    void videoDisplayChanged();

private:
    void place(const media::Camera* camera);
    void setGeometry(int x, int y, int width, int height);
    void setShown(bool shown);
    void attach(media::Camera* camera);

    log::Logger _log;
    int _displayWidth = 0;
    int _displayHeight = 0;
    int _x = 0;
    int _y = 0;
    int _width = 0;
    int _height = 0;
    bool _shown = false;
    qint32 _position = NONE;
    double _relativeHeight = 0;
    QPointer<media::Camera> _camera;
    QPointer<media::VideoItem> _videoDisplay;
};

} // namespace kivora::videovisit
