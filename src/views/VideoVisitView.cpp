#include "views/VideoVisitView.h"

namespace kivora::views {

VideoVisitView::VideoVisitView(runtime::Runtime& runtime, log::LogFacade& log, int densityClass, QObject* parent)
    : QObject(parent),
      _switchCameraIcon(QStringLiteral("switchCamera_%1").arg(buttonIconSize(densityClass))),
      _leaveVisitIcon(QStringLiteral("leaveVisit_%1").arg(buttonIconSize(densityClass))), _pipDisplay(log),
      _bulletinGroup(runtime), _qualityIcon(runtime, densityClass)
{
}

VideoVisitView::~VideoVisitView() = default;

int VideoVisitView::buttonIconSize(int densityClass)
{
    if (densityClass <= 160)
        return 32;
    if (densityClass <= 240)
        return 48;
    return 64;
}

namespace {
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

void VideoVisitView::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    Q_EMIT activeChanged();
    if (active)
        Q_EMIT viewActivate();
    else
        Q_EMIT viewDeactivate();
}

void VideoVisitView::cameraButtonClicked() { Q_EMIT switchCameraClicked(); }

void VideoVisitView::leaveButtonClicked() { Q_EMIT leaveVisitClicked(); }

} // namespace kivora::views
