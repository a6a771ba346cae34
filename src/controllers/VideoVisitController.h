// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "videovisit/VisitMedia.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace kivora {
class KivoraVideo;
}
namespace kivora::media {
class Camera;
class CaptureDevice;
class DeviceCatalog;
class Microphone;
} // namespace kivora::media
namespace kivora::util {
class CountdownClock;
class VisitParameters;
} // namespace kivora::util
namespace kivora::views {
class VideoVisitView;
}

namespace kivora::controllers {

// The visit logic of the visit screen: it starts the visit when the screen
// becomes active (credentials, a camera, permissions, the first settings
// result), sets up title, clock, first bulletin and media, turns every visit
// event and clock event into what the screen shows, and ends the visit.
class VideoVisitController : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 FLASH_DURATION = 5;
    static constexpr qint32 MESSAGE_DURATION = 15;

    static inline const QString NO_CAMERA_TEXT = QStringLiteral("You don't seem to have a camera on your device.");
    static inline const QString NO_VISIT_TEXT =
        QStringLiteral("No upcoming visit found. You can schedule visits from our scheduling app, Pellary.");
    static inline const QString INTERNAL_ERROR_TEXT = QStringLiteral(
        "There was a problem with your visit; please contact Drevan Visitor Support at 800-555-0172 if you require "
        "assistance.");
    static inline const QString VISIT_END_IOS_TEXT = QStringLiteral(
        "Thank you for your visit. Please click on 'Back to Safari' button to go back to the Main Page.");
    static inline const QString VISIT_END_TEXT =
        QStringLiteral("Thank you for your visit. You will now be redirected back to Pellary.");
    static inline const QString QUEUE_TEXT =
        QStringLiteral("You have been placed in the queue for an officer to check you in. Please stand by.");
    static inline const QString CHECKED_IN_TEXT =
        QStringLiteral("You have been checked in, so your visit will start soon. Please stand by.");
    static inline const QString SUSPENDED_TEXT = QStringLiteral("Your visit has been suspended.");
    static inline const QString EXTENDED_TEXT = QStringLiteral("Your visit has been extended.");
    static inline const QString CAMERA_CHANGED_TEXT = QStringLiteral("Camera changed.");
    static inline const QString QUALITY_TEXT =
        QStringLiteral("Your visit is experiencing network connectivity issues.");
    static inline const QString STARTS_IN_PREFIX = QStringLiteral("Visit starts in:");

    // The camera names are read from devices once, here.
    VideoVisitController(views::VideoVisitView& view, KivoraVideo& application, media::DeviceCatalog& devices,
                         QObject* parent = nullptr);
    ~VideoVisitController() override;

    // Handlers the screen routes to.
    void viewActivateHandler();
    void viewDeactivateHandler();
    void leaveVisitHandler();
    void internalErrorMessageHandler();
    void checkedInEventHandler();
    void messageEventHandler(const videovisit::MessageEvent& event);
    void visitResumedHandler();
    void extendEventHandler(const videovisit::ExtendEvent& event);
    void suspendEventHandler();
    void visitEndHandler();
    void switchCameraHandler();
    void pipChangedHandler(const videovisit::PIPChangedEvent& event);
    void remoteVideoQualityEventHandler(const videovisit::VideoQualityEvent& event);
    void publishVideoQualityEventHandler(const videovisit::VideoQualityEvent& event);

    // Permission checks. Each takes the default device when it needs it.
    bool isCameraEnalbed();
    bool isMicrophoneEnalbed();
    // Asks for the camera and microphone permissions that are not granted; the
    // answers are only logged.
    void turnonCamera();

    // "h:mm AM" or "h:mm PM" of an hour 0-23 and a minute.
    static QString getClockTime(int hour, int minute);
    static QString doubleDigitFormat(int value);

    bool checkedIn() const { return _checkedIn; }
    bool suspended() const { return _suspended; }
    const util::VisitParameters* visitParameters() const { return _parameters.get(); }

private:
    void firstResultHandler(const QVariant& value);
    void initVisit();
    void showInitialMessage();
    void setVisitTitle(const QString& text);
    void copyClockText();
    void visitStartingHandler();
    void subscribeToClock(util::CountdownClock& clock);
    void unsubscribeFromClock();
    bool qualityIgnored() const;
    void showPopup(const QString& text, const QString& title, bool exits);
    media::Camera* defaultCamera();
    media::Microphone* defaultMicrophone();
    // Asks device for its permission and logs the answer when it comes;
    // false when there is no device or the request itself failed.
    bool requestPermission(media::CaptureDevice* device, const QString& grantedLine, const QString& deniedLine);

    views::VideoVisitView& _view;
    KivoraVideo& _application;
    media::DeviceCatalog& _devices;
    log::Logger _log;
    QStringList _cameraNames;
    int _cameraIndex = -1;
    std::unique_ptr<media::Camera> _camera;
    std::unique_ptr<media::Microphone> _microphone;
    std::unique_ptr<util::VisitParameters> _parameters;
    bool _checkedIn = false;
    bool _suspended = false;
    QMetaObject::Connection _firstResultSubscription;
    QList<QMetaObject::Connection> _clockSubscriptions;
};

} // namespace kivora::controllers
