// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "views/ScreenTrace.h"

#include "KivoraVideo.h"
#include "platform/media/VideoItem.h"
#include "platform/runtime/Runtime.h"
#include "videovisit/bulletin/Bulletin.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QRegularExpression>

namespace kivora::views {

namespace {

// Reads the view, the dialog box and the window into a JSON state on each drawn frame and appends
// it to the trace file if it differs from the last one written. For pictures the state is reduced
// further to a sight, and each new sight restarts a one-tick timer; when that fires, the state is
// read again and the window is grabbed only if the sight still holds. Three remembered objects
// drive this: the last state written, the last sight seen and the last sight pictured. open() must
// succeed first, since it connects the frame signal.
QJsonObject rectObject(const QRectF& rect)
{
    return {{QStringLiteral("x"), qRound(rect.x())},
            {QStringLiteral("y"), qRound(rect.y())},
            {QStringLiteral("width"), qRound(rect.width())},
            {QStringLiteral("height"), qRound(rect.height())}};
}

// The other party's picture: the video display the media placed in the video area.
const media::VideoItem* remoteDisplay(const VideoVisitView& view)
{
    // Without a video area, or without a display in it, state() writes remoteVideo as JSON null.
    // Only direct children are searched, and the first display found wins.
    if (view.videoArea() == nullptr)
        return nullptr;
    for (QQuickItem* child : view.videoArea()->childItems())
        if (auto* display = qobject_cast<const media::VideoItem*>(child))
            return display;
    return nullptr;
}

// "system" and "quality" for the group's current static bulletins, "static"
// for one they replaced (fading out), "timed" for the rest.
QString bulletinKind(const videovisit::BulletinGroup& group, const videovisit::Bulletin* bulletin)
{
    // The group's current bulletins are matched by identity before the type is tested; otherwise a
    // current one that is a StaticBulletin would be reported as "static".
    if (bulletin == group.systemBulletin())
        return QStringLiteral("system");
    if (bulletin == group.qualityBulletin())
        return QStringLiteral("quality");
    if (qobject_cast<const videovisit::StaticBulletin*>(bulletin) != nullptr)
        return QStringLiteral("static");
    return QStringLiteral("timed");
}

} // namespace

ScreenTrace::ScreenTrace(KivoraVideo& application, QQuickWindow& window, runtime::Runtime& runtime, QObject* parent)
    : QObject(parent),
      _application(application),
      _window(&window),
      _runtime(runtime),
      _settleTimer(runtime.createTimer(SETTLE_MS, 1))
{
    connect(_settleTimer.get(), &runtime::Timer::tick, this, &ScreenTrace::takePictureWhenSettled);
}

ScreenTrace::~ScreenTrace() = default;

bool ScreenTrace::open(const QString& traceFile, const std::optional<QString>& pictureFolder, QString* error)
{
    // The folder comes before the file, so a failure here leaves an existing trace file unemptied.
    // A folder that already exists counts as success.
    if (pictureFolder && !QDir().mkpath(*pictureFolder)) {
        *error = QStringLiteral("cannot make the picture folder %1").arg(*pictureFolder);
        return false;
    }
    _file.setFileName(traceFile);
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(traceFile, _file.errorString());
        return false;
    }
    // Reached only with the file open, so no frame can come to writeLine() without one.
    _pictureFolder = pictureFolder;
    // The render thread signals its frames; they are handled here, on the application's thread.
    connect(_window, &QQuickWindow::frameSwapped, this, &ScreenTrace::frameDrawn);
    return true;
}

QJsonObject ScreenTrace::state() const
{
    VideoVisitView& view = *_application.view();
    QJsonArray bulletins;
    for (const videovisit::Bulletin* bulletin : view.bulletinGroup()->bulletins())
        bulletins.append(QJsonObject{{QStringLiteral("text"), bulletin->text()},
                                     {QStringLiteral("kind"), bulletinKind(*view.bulletinGroup(), bulletin)},
                                     {QStringLiteral("shown"), bulletin->shown()}});
    const videovisit::PIPComponent& pip = *view.pipDisplay();
    QJsonObject selfView = rectObject(QRectF(pip.x(), pip.y(), pip.width(), pip.height()));
    selfView.insert(QStringLiteral("shown"), pip.shown());
    const components::DialogBox& dialog = *_application.dialogBox();

    QJsonValue remote = QJsonValue::Null;
    if (const media::VideoItem* display = remoteDisplay(view)) {
        // Mapped to scene coordinates, so the place is relative to the window's content and not to
        // the video area that holds the display.
        QJsonObject picture = rectObject(display->mapRectToScene(QRectF(0, 0, display->width(), display->height())));
        picture.insert(QStringLiteral("visible"), display->isVisible());
        picture.insert(QStringLiteral("videoWidth"), display->videoWidth());
        picture.insert(QStringLiteral("videoHeight"), display->videoHeight());
        picture.insert(QStringLiteral("frames"), qint64(display->framesPresented()));
        remote = picture;
    }
    // _window is a QPointer: a window already destroyed is written as 0 by 0.
    return {
        {QStringLiteral("window"), QJsonObject{{QStringLiteral("width"), _window ? _window->width() : 0},
                                               {QStringLiteral("height"), _window ? _window->height() : 0}}},
        {QStringLiteral("title"), view.title()},
        {QStringLiteral("info"), view.txtVisitationInfo()},
        {QStringLiteral("countdown"), view.countdownClock()},
        {QStringLiteral("countdownVisible"), view.countdownClockVisible()},
        {QStringLiteral("cameraButton"), view.cameraButtonVisible()},
        {QStringLiteral("bulletins"), bulletins},
        {QStringLiteral("qualityIcon"), QJsonObject{{QStringLiteral("shown"), view.qualityIcon()->shown()},
                                                    {QStringLiteral("blinking"), view.qualityIcon()->blinking()}}},
        {QStringLiteral("selfView"), selfView},
        {QStringLiteral("remoteVideo"), remote},
        {QStringLiteral("dialog"), QJsonObject{{QStringLiteral("open"), dialog.isOpen()},
                                               {QStringLiteral("title"), dialog.title()},
                                               {QStringLiteral("text"), dialog.content()},
                                               {QStringLiteral("confirm"), dialog.confirmLabel()}}},
        {QStringLiteral("busy"), _application.busy()},
        {QStringLiteral("enabled"), _application.enabled()},
    };
}

QJsonObject ScreenTrace::sight(const QJsonObject& state)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    QJsonObject sight = state;
    // "12:34" and "12:33" both become ":", so a running countdown does not restart the wait for a
    // picture, while a change in the text around the digits does.
    sight.insert(QStringLiteral("countdown"), state.value(QStringLiteral("countdown")).toString().remove(digits));
    QJsonArray shown;
    for (const QJsonValue bulletin : state.value(QStringLiteral("bulletins")).toArray())
        if (bulletin.toObject().value(QStringLiteral("shown")).toBool())
            shown.append(bulletin);
    sight.insert(QStringLiteral("bulletins"), shown);
    const QJsonObject icon = state.value(QStringLiteral("qualityIcon")).toObject();
    // The icon's object is replaced by a single flag. During a blink shown alternates but blinking
    // holds the flag true, so the flashes do not count as new sights.
    sight.insert(QStringLiteral("qualityIcon"),
                 icon.value(QStringLiteral("shown")).toBool() || icon.value(QStringLiteral("blinking")).toBool());
    QJsonValue remote = state.value(QStringLiteral("remoteVideo"));
    if (remote.isObject()) {
        QJsonObject picture = remote.toObject();
        // 0 frames gives false, 1 or 5000 give true: only the arrival of the first frame makes a
        // new sight.
        picture.insert(QStringLiteral("frames"), picture.value(QStringLiteral("frames")).toInteger() > 0);
        remote = picture;
    }
    sight.insert(QStringLiteral("remoteVideo"), remote);
    return sight;
}

// A null remoteVideo turns into an empty object here, so the state is returned unchanged and stays
// distinct from one with a display.
QJsonObject ScreenTrace::withoutFrameCount(const QJsonObject& state)
{
    QJsonObject comparable = state;
    if (QJsonObject remote = state.value(QStringLiteral("remoteVideo")).toObject(); !remote.isEmpty()) {
        remote.remove(QStringLiteral("frames"));
        comparable.insert(QStringLiteral("remoteVideo"), remote);
    }
    return comparable;
}

void ScreenTrace::frameDrawn()
{
    const QJsonObject now = state();
    // Frame counts go into the lines but do not make one by themselves.
    if (withoutFrameCount(now) != _lastWritten)
        writeLine(now, {});
    if (!_pictureFolder)
        return;
    const QJsonObject seen = sight(now);
    // An unchanged sight leaves the timer running. Restarting it on each frame would put the
    // picture off for as long as video keeps drawing.
    if (seen != _lastSight) {
        _lastSight = seen;
        _settleTimer->reset();
        // Set anew each time because takePictureWhenSettled() may have left the delay at RETRY_MS.
        _settleTimer->setDelay(SETTLE_MS);
        _settleTimer->start();
    }
}

// Runs on the settle timer's tick and reads the state afresh, since it can change between frames.
// A sight that gave way to another and came back before that one was pictured still equals
// _pictured and gets no second picture.
void ScreenTrace::takePictureWhenSettled()
{
    const QJsonObject now = state();
    // A change since the last frame: its own frame starts the wait anew.
    if (sight(now) != _lastSight || _lastSight == _pictured || !_window)
        return;
    const QJsonObject icon = now.value(QStringLiteral("qualityIcon")).toObject();
    // The sight is the same in both phases of a blink, so the phase is checked on the full state.
    // A dark phase of 500 ms takes about ten looks at RETRY_MS, and each look repeats the checks
    // above.
    if (icon.value(QStringLiteral("blinking")).toBool() && !icon.value(QStringLiteral("shown")).toBool()) {
        _settleTimer->reset();
        _settleTimer->setDelay(RETRY_MS);
        _settleTimer->start();
        return;
    }
    const QImage image = _window->grabWindow();
    // Two digits at least: 01.png, 02.png, and 100.png after 99. The number is used up even when
    // saving fails.
    const QString name = QStringLiteral("%1.png").arg(++_pictures, 2, 10, QLatin1Char('0'));
    // Marked before the save, so a failed save is reported once and not tried again for the same
    // sight.
    _pictured = _lastSight;
    if (image.isNull() || !image.save(QDir(*_pictureFolder).filePath(name))) {
        writeLine(now, {}, QStringLiteral("cannot save %1").arg(name));
        return;
    }
    // Written even if the state equals the last line's, because this line carries the picture's
    // name.
    writeLine(now, name);
}

void ScreenTrace::writeLine(const QJsonObject& state, const QString& picture, const QString& pictureError)
{
    // Kept without the frame count, the time and the picture, the same form frameDrawn() compares
    // with. As picture lines update it too, the next unchanged frame adds no line.
    _lastWritten = withoutFrameCount(state);
    QJsonObject line = state;
    line.insert(QStringLiteral("wallMs"), _runtime.clock().currentTimeMs());
    if (!picture.isEmpty())
        line.insert(QStringLiteral("picture"), picture);
    if (!pictureError.isEmpty())
        line.insert(QStringLiteral("pictureError"), pictureError);
    // Compact JSON holds no raw line breaks, as those within strings are escaped, so each line is
    // one whole object. The flush lets a program that follows the file see it at once.
    _file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    _file.flush();
}

} // namespace kivora::views
