// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/VisitMedia.h"
#include "videovisit/bulletin/BulletinGroup.h"
#include "videovisit/qualityicon/PIPComponent.h"
#include "videovisit/qualityicon/QualityIcon.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kivora {
class KivoraVideo;
}
namespace kivora::controllers {
class VideoVisitController;
}
namespace kivora::media {
class DeviceCatalog;
}

namespace kivora::views {

// The visit screen: the state that the screen's QML draws (the title, the two
// labels, the camera button's visibility, the self view, the bulletin stack,
// the quality icon and the media component's video), its controller, and the
// routing of its activation, its buttons and the media's events to the
// controller's handlers. The QML only draws it and hands clicks back through
// the invokable methods.
class VideoVisitView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the visit screen")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString txtVisitationInfo READ txtVisitationInfo NOTIFY txtVisitationInfoChanged)
    Q_PROPERTY(QString countdownClock READ countdownClock NOTIFY countdownClockChanged)
    Q_PROPERTY(bool countdownClockVisible READ countdownClockVisible NOTIFY countdownClockVisibleChanged)
    Q_PROPERTY(bool cameraButtonVisible READ cameraButtonVisible NOTIFY cameraButtonVisibleChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString switchCameraIcon READ switchCameraIcon CONSTANT)
    Q_PROPERTY(QString leaveVisitIcon READ leaveVisitIcon CONSTANT)
    Q_PROPERTY(kivora::videovisit::PIPComponent* pipDisplay READ pipDisplay CONSTANT)
    Q_PROPERTY(kivora::videovisit::BulletinGroup* bulletinGroup READ bulletinGroup CONSTANT)
    Q_PROPERTY(kivora::videovisit::QualityIcon* qualityIcon READ qualityIcon CONSTANT)
    Q_PROPERTY(QObject* visitVideo READ visitVideoObject CONSTANT)
    Q_PROPERTY(QQuickItem* videoArea READ videoArea WRITE setVideoArea NOTIFY videoAreaChanged)
public:
    static inline const QString INITIAL_TITLE = QStringLiteral("Connecting...");

    // Made with its controller and its media component, whose events it
    // routes before anything starts. The application's density class picks
    // the icon pictures.
    VideoVisitView(KivoraVideo& application, media::DeviceCatalog& devices,
                   const videovisit::VisitMediaFactory& makeMedia, QObject* parent = nullptr);
    ~VideoVisitView() override;

    const QString& title() const { return _title; }
    void setTitle(const QString& title);
    const QString& txtVisitationInfo() const { return _txtVisitationInfo; }
    void setTxtVisitationInfo(const QString& text);
    // The countdown label: hidden until the first copy of the clock's text.
    const QString& countdownClock() const { return _countdownClock; }
    void setCountdownClock(const QString& text);
    bool countdownClockVisible() const { return _countdownClockVisible; }
    void setCountdownClockVisible(bool visible);
    // Hidden, the camera button takes no space in the action bar.
    bool cameraButtonVisible() const { return _cameraButtonVisible; }
    void setCameraButtonVisible(bool visible);
    // Whether this is the active screen.
    bool active() const { return _active; }

    // "switchCamera_32", "_48" or "_64", and the same for "leaveVisit", by density.
    const QString& switchCameraIcon() const { return _switchCameraIcon; }
    const QString& leaveVisitIcon() const { return _leaveVisitIcon; }
    static int buttonIconSize(int densityClass);

    videovisit::PIPComponent* pipDisplay() { return &_pipDisplay; }
    videovisit::BulletinGroup* bulletinGroup() { return &_bulletinGroup; }
    videovisit::QualityIcon* qualityIcon() { return &_qualityIcon; }
    // Null when the application was made without media.
    videovisit::VisitMedia* visitVideo() { return _visitVideo.get(); }
    QObject* visitVideoObject() { return _visitVideo.get(); }
    controllers::VideoVisitController& controller() { return *_controller; }

    // The screen's area for the other party's video, handed over by the QML
    // (observed); the media component places and fits its display in it.
    QQuickItem* videoArea() const { return _videoArea; }
    void setVideoArea(QQuickItem* area);

    // The screen becomes the active screen, or stops being it, which starts or
    // stops the visit; repeating the current state changes nothing.
    void setActive(bool active);

    // The clicks of the action bar's buttons.
    Q_INVOKABLE void cameraButtonClicked();
    Q_INVOKABLE void leaveButtonClicked();

Q_SIGNALS:
    void titleChanged();
    void txtVisitationInfoChanged();
    void countdownClockChanged();
    void countdownClockVisibleChanged();
    void cameraButtonVisibleChanged();
    void activeChanged();
    void videoAreaChanged();

private:
    void routeMediaEvents();

    QString _title = INITIAL_TITLE;
    QString _txtVisitationInfo;
    QString _countdownClock;
    bool _countdownClockVisible = false;
    bool _cameraButtonVisible = false;
    bool _active = false;
    QString _switchCameraIcon;
    QString _leaveVisitIcon;
    videovisit::PIPComponent _pipDisplay;
    videovisit::BulletinGroup _bulletinGroup;
    videovisit::QualityIcon _qualityIcon;
    QPointer<QQuickItem> _videoArea;
    std::unique_ptr<videovisit::VisitMedia> _visitVideo;
    std::unique_ptr<controllers::VideoVisitController> _controller;
};

} // namespace kivora::views
