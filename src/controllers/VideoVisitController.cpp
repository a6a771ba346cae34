// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "controllers/VideoVisitController.h"

#include "KivoraVideo.h"
#include "platform/media/DeviceCatalog.h"
#include "services/kivoramobilesettingsservice/beans/KivoraMobileSettings.h"
#include "util/VisitParameters.h"
#include "videovisit/settings/DefaultAudioVideoSettings.h"
#include "views/VideoVisitView.h"

namespace kivora::controllers {

using services::AsyncToken;
using services::KivoraMobileSettings;
using videovisit::QualityLevels;

namespace {
bool nonBlank(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }
} // namespace

// Construction only stores its partners and the camera names. The work starts in
// viewActivateHandler(), goes through the first web service result to initVisit(), and is from
// then on driven by events.
VideoVisitController::VideoVisitController(views::VideoVisitView& view, KivoraVideo& application,
                                           media::DeviceCatalog& devices, QObject* parent)
    : QObject(parent),
      _view(view),
      _application(application),
      _devices(devices),
      _log(application.logFacade(), QStringLiteral("VideoVisitController")),
      _cameraNames(devices.cameraNames())
{}

// Defaulted here, where util::VisitParameters is a complete type, as destroying the owned
// _parameters needs it.
VideoVisitController::~VideoVisitController() = default;

// Checks in turn that a visit can be requested and that there is a camera, asks for missing
// permissions without waiting for the answers, and sends the first request. Either failed check
// ends in a popup, and only the one about the camera exits when confirmed.
void VideoVisitController::viewActivateHandler()
{
    _log.debug(QStringLiteral("viewActivateHandler"));
    components::DialogBox& dialog = *_application.dialogBox();
    if (dialog.isOpen())
        dialog.close();
    if (!_application.isReadyForWebServiceRequest()) {
        showPopup(NO_VISIT_TEXT, QStringLiteral("Info"), false);
        return;
    }
    if (_cameraNames.isEmpty()) {
        showPopup(NO_CAMERA_TEXT, QStringLiteral("Error"), true);
        return;
    }
    const bool cameraGranted = isCameraEnalbed();
    const bool microphoneGranted = isMicrophoneEnalbed();
    if (!cameraGranted || !microphoneGranted)
        turnonCamera();
    if (_cameraNames.size() > 1)
        _view.setCameraButtonVisible(true);
    // Connected before the request is sent, so its result cannot be missed. The test keeps a
    // second activation, before the first result, from connecting again: the member can hold and
    // release just one connection.
    if (!_firstResultSubscription)
        _firstResultSubscription = connect(&_application.webServiceResponse(), &WebServiceResponse::result, this,
                                           &VideoVisitController::firstResultHandler);
    _application.initialWebServiceRequest();
}

// Disconnects itself before anything else, so the results of the polling that initVisit() starts
// do not begin the visit anew. Clearing the handle lets a later activation connect again.
void VideoVisitController::firstResultHandler(const QVariant& value)
{
    disconnect(_firstResultSubscription);
    _firstResultSubscription = {};
    const auto settings = AsyncToken::record<KivoraMobileSettings>(value);
    if (!settings || !settings->currentVisit()) {
        showPopup(NO_VISIT_TEXT, QStringLiteral("Info"), false);
        return;
    }
    // A visit without its audio and video settings runs on the media's defaults.
    const auto audioVideo =
        settings->audioVideoSettings() ? settings->audioVideoSettings() : videovisit::defaultAudioVideoSettings();
    _parameters = std::make_unique<util::VisitParameters>(*settings->currentVisit(), *audioVideo);
    initVisit();
}

// initClock() has to precede subscribeToClock() and showInitialMessage(), which dereference the
// clock without a test. The two flags are set before showInitialMessage(), which chooses by them.
// Polling starts last, when clock, message and media are set up.
void VideoVisitController::initVisit()
{
    _log.debug(QStringLiteral("initVisit"));
    const util::VisitParameters& parameters = *_parameters;
    _checkedIn = parameters.checkedIn();
    _suspended = parameters.suspended();
    setVisitTitle(parameters.startTimeString().value_or(QString()) + QStringLiteral(" - ") +
                  parameters.endTimeString().value_or(QString()));
    _application.initClock(parameters.startOffset(), parameters.endOffset());
    subscribeToClock(*_application.visitClock());
    showInitialMessage();
    if (videovisit::VisitMedia* media = _view.visitVideo())
        media->startup(parameters);
    _application.startWebServicePolling();
}

// The first state that holds wins: not checked in, not yet started, suspended, running. A visit
// suspended before its start thus gets the start message and the countdown prefix, not the
// suspension text. The start message is a system bulletin before the start and a timed one
// afterwards.
void VideoVisitController::showInitialMessage()
{
    util::CountdownClock& clock = *_application.visitClock();
    videovisit::BulletinGroup& bulletins = *_view.bulletinGroup();
    const std::optional<QString>& startMessage = _parameters->startMessage();
    if (!_checkedIn) {
        bulletins.showSystemBulletin(QUEUE_TEXT);
    } else if (!clock.visitStarted()) {
        if (nonBlank(startMessage))
            bulletins.showSystemBulletin(*startMessage);
        clock.setPrefix(STARTS_IN_PREFIX);
    } else if (_suspended) {
        suspendEventHandler();
    } else if (nonBlank(startMessage)) {
        bulletins.addTimed(*startMessage, MESSAGE_DURATION);
    }
}

// On iOS the text goes to the information field, elsewhere to the title; the other one is emptied
// so that the text appears once.
void VideoVisitController::setVisitTitle(const QString& text)
{
    if (_application.device().isIOS()) {
        _view.setTitle(QString());
        _view.setTxtVisitationInfo(text);
    } else {
        _view.setTitle(text);
        _view.setTxtVisitationInfo(QString());
    }
}

// Old connections go first, so a repeated initVisit() does not make each tick count twice.
void VideoVisitController::subscribeToClock(util::CountdownClock& clock)
{
    unsubscribeFromClock();
    _clockSubscriptions << connect(&clock, &util::CountdownClock::timerTick, this, &VideoVisitController::copyClockText)
                        << connect(&clock, &util::CountdownClock::visitStarting, this,
                                   &VideoVisitController::visitStartingHandler)
                        << connect(&clock, &util::CountdownClock::visitEnded, this,
                                   &VideoVisitController::visitEndHandler);
}

void VideoVisitController::unsubscribeFromClock()
{
    for (const QMetaObject::Connection& connection : std::as_const(_clockSubscriptions))
        disconnect(connection);
    _clockSubscriptions.clear();
}

void VideoVisitController::copyClockText()
{
    if (util::CountdownClock* clock = _application.visitClock()) {
        _view.setCountdownClockVisible(true);
        _view.setCountdownClock(clock->text());
    }
}

void VideoVisitController::visitStartingHandler()
{
    _log.debug(QStringLiteral("visitStartingHandler"));
    if (util::CountdownClock* clock = _application.visitClock())
        clock->setPrefix(QString());
}

// The event's seconds count from now; they are not added to the old end. With 900 seconds at a
// local time of 14:50 the end is 15:05, so the title ends in "3:05 PM", and the clock gets the
// same 900 as its end offset.
void VideoVisitController::extendEventHandler(const videovisit::ExtendEvent& event)
{
    const qint32 seconds = event.secondsRemaining();
    _log.debug(QStringLiteral("extending by {0}s"), {log::outside(seconds)});
    const QDateTime end = _application.runtimeContext().clock().localDateTime().addSecs(seconds);
    const QString start = _parameters ? _parameters->startTimeString().value_or(QString()) : QString();
    setVisitTitle(start + QStringLiteral(" - ") + getClockTime(end.time().hour(), end.time().minute()));
    if (util::CountdownClock* clock = _application.visitClock())
        clock->updateEndOffset(seconds);
    _view.bulletinGroup()->addTimed(EXTENDED_TEXT, MESSAGE_DURATION);
}

QString VideoVisitController::getClockTime(int hour, int minute)
{
    // Hours 0 and 12 leave no remainder and are shown as 12: hour 0, minute 5 gives "12:05 AM" and
    // hour 12, minute 5 gives "12:05 PM".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    const QString suffix = hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return QString::number(shown) + QLatin1Char(':') + doubleDigitFormat(minute) + QLatin1Char(' ') + suffix;
}

QString VideoVisitController::doubleDigitFormat(int value)
{
    return value < 10 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

void VideoVisitController::checkedInEventHandler()
{
    _checkedIn = true;
    _view.bulletinGroup()->showSystemBulletin(CHECKED_IN_TEXT);
    util::CountdownClock* clock = _application.visitClock();
    // Someone checked in after the start gets no prefix, as there is no start left to wait for.
    if (clock && !clock->visitStarted())
        clock->setPrefix(STARTS_IN_PREFIX);
}

void VideoVisitController::messageEventHandler(const videovisit::MessageEvent& event)
{
    if (event.message().isEmpty())
        _view.bulletinGroup()->hideSystemBulletin();
    else
        _view.bulletinGroup()->showSystemBulletin(event.message());
}

void VideoVisitController::suspendEventHandler()
{
    _suspended = true;
    _view.bulletinGroup()->showSystemBulletin(SUSPENDED_TEXT);
}

void VideoVisitController::visitResumedHandler() { _suspended = false; }

void VideoVisitController::pipChangedHandler(const videovisit::PIPChangedEvent& event)
{
    _view.pipDisplay()->updateDisplay(event.position(), event.relativeHeight(), event.camera());
}

void VideoVisitController::internalErrorMessageHandler()
{
    showPopup(INTERNAL_ERROR_TEXT, QStringLiteral("Error"), true);
}

void VideoVisitController::leaveVisitHandler() { _application.exit(); }

void VideoVisitController::switchCameraHandler()
{
    videovisit::VisitMedia* media = _view.visitVideo();
    if (media && media->nextCamera())
        _view.bulletinGroup()->addTimed(CAMERA_CHANGED_TEXT, FLASH_DURATION);
}

// Quality counts only while the visit is running: a clock exists, the start has passed, the
// visitor is checked in and the visit is not suspended.
bool VideoVisitController::qualityIgnored() const
{
    const util::CountdownClock* clock = _application.visitClock();
    return clock == nullptr || !clock->visitStarted() || _suspended || !_checkedIn;
}

void VideoVisitController::remoteVideoQualityEventHandler(const videovisit::VideoQualityEvent& event)
{
    if (qualityIgnored())
        return;
    // The level is tested before the kind of change, so an improvement that only reaches
    // LOW_QUALITY blinks the icon and leaves the bulletin alone. An improvement to a level other
    // than these two resets the icon and hides the bulletin.
    if (event.qualityLevel() == QualityLevels::NONEXISTENT) {
        _view.bulletinGroup()->showQualityBulletin(QUALITY_TEXT);
    } else if (event.qualityLevel() == QualityLevels::LOW_QUALITY) {
        _view.qualityIcon()->blink();
    } else if (event.changeType() == QualityLevels::IMPROVEMENT) {
        _view.qualityIcon()->reset();
        _view.bulletinGroup()->hideQualityBulletin();
    }
}

void VideoVisitController::publishVideoQualityEventHandler(const videovisit::VideoQualityEvent& event)
{
    if (qualityIgnored())
        return;
    if (event.qualityLevel() == QualityLevels::NONEXISTENT)
        _view.bulletinGroup()->showQualityBulletin(QUALITY_TEXT);
}

void VideoVisitController::visitEndHandler()
{
    _log.debug(QStringLiteral("visitEndHandler"));
    // Disconnected before stop(), so nothing the clock emits from here on reaches this controller
    // through these connections; the final text is therefore copied by hand.
    unsubscribeFromClock();
    if (util::CountdownClock* clock = _application.visitClock()) {
        clock->stop();
        copyClockText();
    }
    // viewDeactivateHandler() makes the same media and picture calls when the view is left
    // afterwards, so shutdown() and close() have to bear being called again.
    if (videovisit::VisitMedia* media = _view.visitVideo())
        media->shutdown();
    _view.pipDisplay()->close();
    showPopup(_application.device().isIOS() ? VISIT_END_IOS_TEXT : VISIT_END_TEXT, QStringLiteral("Info"), true);
}

void VideoVisitController::viewDeactivateHandler()
{
    _log.debug(QStringLiteral("viewDeactivateHandler"));
    if (_application.visitClock())
        unsubscribeFromClock();
    if (videovisit::VisitMedia* media = _view.visitVideo())
        media->shutdown();
    _view.pipDisplay()->close();
    _application.logViewExit();
}

// Without exits the action stays empty and the button just closes the box; with it, confirming
// goes on to leaveVisitHandler().
void VideoVisitController::showPopup(const QString& text, const QString& title, bool exits)
{
    components::DialogBox::Action action;
    if (exits)
        action = [this] { leaveVisitHandler(); };
    _application.dialogBox()->displayPopup(&_view, text, title, std::move(action));
}

// Opens the camera on first use and keeps it, so the permission test and the permission request
// act on the same object. If opening gives null, the next call tries again.
media::Camera* VideoVisitController::defaultCamera()
{
    if (!_camera) {
        _cameraIndex = _devices.defaultCameraIndex();
        _camera = _devices.openCamera(_cameraIndex);
    }
    return _camera.get();
}

media::Microphone* VideoVisitController::defaultMicrophone()
{
    if (!_microphone)
        _microphone = _devices.openDefaultMicrophone();
    return _microphone.get();
}

// Where cameras are not supported there is no permission to ask for, so the answer is true. A
// camera that could not be opened counts as not enabled.
bool VideoVisitController::isCameraEnalbed()
{
    if (!_devices.camerasSupported())
        return true;
    const media::Camera* camera = defaultCamera();
    return camera && camera->permission() == media::Permission::Granted;
}

bool VideoVisitController::isMicrophoneEnalbed()
{
    const media::Microphone* microphone = defaultMicrophone();
    return microphone && microphone->permission() == media::Permission::Granted;
}

// Returns whether the request was made, not whether it was granted; the answer comes through the
// signal and is only logged. The connection is made first so that an early answer is caught. It is
// removed when the request fails, or it would also log the answer to a later one.
bool VideoVisitController::requestPermission(media::CaptureDevice* device, const QString& grantedLine,
                                             const QString& deniedLine)
{
    if (device == nullptr)
        return false;
    const QMetaObject::Connection answer = connect(
        device, &media::CaptureDevice::permissionAnswered, this,
        [this, grantedLine, deniedLine](bool granted) { _log.debug(granted ? grantedLine : deniedLine); },
        Qt::SingleShotConnection);
    if (device->requestPermission())
        return true;
    disconnect(answer);
    return false;
}

// Tests each device again, because the caller knows only that at least one lacks permission; a
// granted device is not asked. A null device makes requestPermission() return false, which leads
// to the error line.
void VideoVisitController::turnonCamera()
{
    if (_devices.camerasSupported() && !isCameraEnalbed()) {
        if (!requestPermission(defaultCamera(), QStringLiteral("get permit to truen oncamera"),
                               QStringLiteral("user deny to get permit to truen on camera")))
            _log.debug(QStringLiteral("get permit to truen oncamera has error"));
    }
    if (!isMicrophoneEnalbed()) {
        if (!requestPermission(defaultMicrophone(), QStringLiteral("get permit to truen on microphone"),
                               QStringLiteral("user deny to get permit to truen on microphone")))
            _log.debug(QStringLiteral("get permit to truen on microphone has error"));
    }
}

} // namespace kivora::controllers
