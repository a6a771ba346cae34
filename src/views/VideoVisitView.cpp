// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/VideoVisitView.h"

#include "KivoraVideo.h"
#include "controllers/VideoVisitController.h"
#include "platform/runtime/AppInfo.h"

namespace kivora::views {

// Holds what the visit screen displays and links it to the controller and the media. Media events
// go straight to the controller's handlers, and clicks and activation reach it through this view.
// Property setters store a value and signal only real changes. The controller is created before
// the media because routeMediaEvents() needs both, and the destructor takes them down in that same
// order, controller first.
VideoVisitView::VideoVisitView(KivoraVideo& application, media::DeviceCatalog& devices,
                               const videovisit::VisitMediaFactory& makeMedia, QObject* parent)
    : QObject(parent),
      _switchCameraIcon(
          QStringLiteral("switchCamera_%1").arg(buttonIconSize(application.runtimeContext().appInfo().applicationDpi))),
      _leaveVisitIcon(
          QStringLiteral("leaveVisit_%1").arg(buttonIconSize(application.runtimeContext().appInfo().applicationDpi))),
      _pipDisplay(application.logFacade()),
      _bulletinGroup(application.runtimeContext()),
      _qualityIcon(application.runtimeContext(), application.runtimeContext().appInfo().applicationDpi)
{
    _controller = std::make_unique<controllers::VideoVisitController>(*this, application, devices);
    // An empty factory leaves _visitVideo null; routeMediaEvents() and setVideoArea() then pass
    // over the media.
    if (makeMedia)
        _visitVideo = makeMedia(application);
    routeMediaEvents();
}

// The controller is the context object of each connection, so Qt drops them all when it is
// destroyed. To be called once both objects exist; a second call would make every handler run
// twice per event.
void VideoVisitView::routeMediaEvents()
{
    using controllers::VideoVisitController;
    using videovisit::VisitMedia;
    VisitMedia* media = _visitVideo.get();
    VideoVisitController* c = _controller.get();
    if (media == nullptr)
        return;
    connect(media, &VisitMedia::internalErrorEvent, c, [c] { c->internalErrorMessageHandler(); });
    connect(media, &VisitMedia::checkedInEvent, c, [c] { c->checkedInEventHandler(); });
    connect(media, &VisitMedia::messageEvent, c, &VideoVisitController::messageEventHandler);
    connect(media, &VisitMedia::visitResumedEvent, c, [c] { c->visitResumedHandler(); });
    connect(media, &VisitMedia::visitEndedEvent, c, [c] { c->visitEndHandler(); });
    connect(media, &VisitMedia::extendEvent, c, &VideoVisitController::extendEventHandler);
    connect(media, &VisitMedia::suspendEvent, c, [c] { c->suspendEventHandler(); });
    // A stop is handled just like visitEndedEvent.
    connect(media, &VisitMedia::stopEvent, c, [c] { c->visitEndHandler(); });
    connect(media, &VisitMedia::pipChangedEvent, c, &VideoVisitController::pipChangedHandler);
    connect(media, &VisitMedia::remoteVideoQualityEvent, c, &VideoVisitController::remoteVideoQualityEventHandler);
    connect(media, &VisitMedia::publishVideoQualityEvent, c, &VideoVisitController::publishVideoQualityEventHandler);
}

VideoVisitView::~VideoVisitView()
{
    // The controller goes first: it observes the media and the parts.
    _controller.reset();
    // The controller's connections went with it, so events the media emits while being destroyed
    // reach no handler.
    _visitVideo.reset();
}

// A density class of 240 gives 48, and so the icon names switchCamera_48 and leaveVisit_48.
int VideoVisitView::buttonIconSize(int densityClass) { return runtime::forDensity(densityClass, 32, 48, 64); }

namespace {
// Shared by the property setters. The field is stored before the signal, so a slot that reads the
// getter sees the new value; an equal value emits nothing, which keeps bindings from being
// evaluated for no change.
template <typename T, typename Signal>
void assign(VideoVisitView* view, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(view->*changed)();
}
} // namespace

void VideoVisitView::setTitle(const QString& title) { assign(this, _title, title, &VideoVisitView::titleChanged); }

void VideoVisitView::setTxtVisitationInfo(const QString& text)
{
    assign(this, _txtVisitationInfo, text, &VideoVisitView::txtVisitationInfoChanged);
}

void VideoVisitView::setCountdownClock(const QString& text)
{
    assign(this, _countdownClock, text, &VideoVisitView::countdownClockChanged);
}

void VideoVisitView::setCountdownClockVisible(bool visible)
{
    assign(this, _countdownClockVisible, visible, &VideoVisitView::countdownClockVisibleChanged);
}

void VideoVisitView::setCameraButtonVisible(bool visible)
{
    assign(this, _cameraButtonVisible, visible, &VideoVisitView::cameraButtonVisibleChanged);
}

void VideoVisitView::setVideoArea(QQuickItem* area)
{
    if (_videoArea == area)
        return;
    // Stored and passed to the media before the signal, so listeners find both up to date. A null
    // area is passed on as well.
    _videoArea = area;
    if (_visitVideo)
        _visitVideo->setDisplayArea(area);
    Q_EMIT videoAreaChanged();
}

void VideoVisitView::setActive(bool active)
{
    if (_active == active)
        return;
    // The flag and its signal come before the handler, so code the controller runs already sees
    // the new state. The check above makes each handler run once per change, however often the
    // same value is set.
    _active = active;
    Q_EMIT activeChanged();
    if (active)
        _controller->viewActivateHandler();
    else
        _controller->viewDeactivateHandler();
}

void VideoVisitView::cameraButtonClicked() { _controller->switchCameraHandler(); }

void VideoVisitView::leaveButtonClicked() { _controller->leaveVisitHandler(); }

} // namespace kivora::views
