// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "OtherParty.h"

#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/runtime/Runtime.h"
#include "videovisit/MonitoredStream.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kivora::facility {

namespace {

// AMF numbers are doubles, so a size can arrive as a fraction, an infinity or NaN. The bounds also
// make the later casts to int exact: 640 passes, 640.5 and 0 do not.
bool isWholeSize(const rtmp::AmfValue& v)
{
    return v.isNumber() && std::isfinite(v.toNumber()) && v.toNumber() >= 1 && v.toNumber() <= 8192 &&
           v.toNumber() == std::floor(v.toNumber());
}

} // namespace

// Sets up the devices and the reporters, but opens no connection; start() does that. The loss
// reporter's callback looks at _played each time it runs and gives 0 while nothing is played.
OtherParty::OtherParty(runtime::Runtime& runtime, const runtime::Clock& deviceClock, Settings settings, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _settings(std::move(settings)),
      _camera(std::make_unique<media::SyntheticCamera>(QStringLiteral("facility camera"), true,
                                                       media::PermissionBehaviour::Granted,
                                                       QList<media::CaptureFormat>{}, deviceClock)),
      _microphone(std::make_unique<media::SyntheticMicrophone>(QStringLiteral("facility microphone"),
                                                               media::PermissionBehaviour::Granted,
                                                               media::SyntheticSound::Kind::Speech, deviceClock)),
      _speaker(std::make_unique<media::SoundOutput>(runtime)),
      _pictures(runtime.clock()),
      _lossReporter(runtime, [this] { return _played ? _played->videoLossRate() : 0.0; }),
      _bitrate(runtime, *_camera, _settings.bandwidth)
{
    _camera->setMode(_settings.width, _settings.height, _settings.fps);
    _camera->setQuality(_settings.bandwidth, _settings.quality);
    // Sound all the time, so that the visitor's played stream keeps moving
    // while the video is off.
    _microphone->setSilenceLevel(0);
    // This queue stays a consumer of the microphone until the destructor, so the microphone has
    // one even while no publisher is attached.
    _microphoneHold = std::make_shared<media::AudioQueue>(1);
    _microphone->addConsumer(_microphoneHold);
    // A change made while nothing is published is dropped by send(); announce() makes up for it
    // when the next stream starts.
    connect(_camera.get(), &media::Camera::modeChanged, this, [this] {
        send(ON_RESOLUTION_CHANGED,
             {rtmp::AmfValue::number(_camera->width()), rtmp::AmfValue::number(_camera->height())});
    });
    connect(&_lossReporter, &LossReporter::lossReport, this, [this](double loss) {
        send(ON_ADAPTIVE_QUALITY_CHANGE, {rtmp::AmfValue::string(_settings.playName), rtmp::AmfValue::number(loss)});
        Q_EMIT lossReported(loss);
    });
}

// Publishers are taken off the camera and the microphone and their streams closed here, while the
// devices and the connection still exist.
OtherParty::~OtherParty()
{
    dropLeavingStream();
    unpublish();
    _microphone->removeConsumer(_microphoneHold);
}

// The status handler is connected before connectTo(), so that no early status is lost. Publishing
// and playing follow from the success status, not from this method's result.
bool OtherParty::start()
{
    _connection = std::make_unique<rtmp::Connection>(_runtime);
    connect(_connection.get(), &rtmp::Connection::status, this, &OtherParty::onConnectionStatus);
    return _connection->connectTo(_settings.url);
}

bool OtherParty::isConnected() const { return _connection && _connection->isConnected(); }

// Success starts both streams. Every other code counts as a failure: clearing _publishing makes
// send() drop its messages from then on, and both reporters stop.
void OtherParty::onConnectionStatus(const rtmp::Status& status)
{
    Q_EMIT statusReceived(QStringLiteral("connection"), status);
    if (status.code == rtmp::codes::CONNECT_SUCCESS) {
        Q_EMIT connected();
        startPublishing();
        startPlaying();
        return;
    }
    _publishing = _playing = false;
    _lossReporter.stop();
    _bitrate.stop();
    Q_EMIT failed(QStringLiteral("%1 %2").arg(status.code, status.description));
}

// With keepRunningStream, a running stream moves aside with its publisher and goes on until the
// new one has started. If stream A runs and B, then C, are asked for before B starts, _publishing
// is false the second time, so B is closed by unpublish() and A stays until C starts.
void OtherParty::startPublishing(bool keepRunningStream)
{
    if (keepRunningStream && _publishing) {
        dropLeavingStream();
        _leaving = std::move(_published);
        _leavingPublisher = std::move(_publisher);
        _publishing = false;
    } else {
        unpublish();
    }
    if (!isConnected())
        return;
    _published = _connection->createStream();
    if (!_published)
        return;
    rtmp::Stream* stream = _published.get();
    // A stream that was moved aside can still report statuses. The comparison lets only the
    // current stream reach onPublishStatus().
    connect(stream, &rtmp::Stream::status, this, [this, stream](const rtmp::Status& status) {
        if (stream == _published.get())
            onPublishStatus(status);
    });
    _published->setVideoReliable(false);
    _published->publish(_settings.publishName);
}

// Finishes what startPublishing() began, once the server confirms the start; other codes are only
// passed on as a signal.
void OtherParty::onPublishStatus(const rtmp::Status& status)
{
    Q_EMIT statusReceived(QStringLiteral("publish"), status);
    if (status.code != rtmp::codes::PUBLISH_START)
        return;
    // Set first, because announce() and sendVideoMuted() below go through send(), which drops
    // everything while this is false.
    _publishing = true;
    _publisher = std::make_unique<media::StreamPublisher>(*_published);
    _publisher->attachMicrophone(_microphone.get());
    attachCamera(_videoOn && !_muted);
    _bitrate.start(videovisit::monitoredStream(_published.get()));
    announce();
    sendVideoMuted(_muted);
    // Emitted before the old stream is dropped, so that listeners, such as the one that moves the
    // visitors to the new name, act while the old stream still runs.
    Q_EMIT publishStarted();
    dropLeavingStream();
}

// Ends the stream that a switch moved aside, if there is one. The publisher was built on the
// stream, so it lets go of the devices and is destroyed before the stream closes.
void OtherParty::dropLeavingStream()
{
    if (_leavingPublisher) {
        _leavingPublisher->attachCamera(nullptr);
        _leavingPublisher->attachMicrophone(nullptr);
        _leavingPublisher.reset();
    }
    if (_leaving) {
        _leaving->close();
        _leaving.reset();
    }
}

// Uses _connection without a test, so it may run only after the connection has succeeded. Signals
// and handlers are in place before play(), so that nothing from the start is missed.
void OtherParty::startPlaying()
{
    _played = _connection->createStream();
    if (!_played)
        return;
    // The player first: the codec headers of a running stream come with its start.
    _player = std::make_unique<media::StreamPlayer>(_runtime, *_played, _speaker.get());
    connect(&_player->pipeline(), &media::PlayPipeline::frameReady, this,
            [this](const media::VideoFrame& frame) { _pictures.pictureShown(frame); });
    connect(_played.get(), &rtmp::Stream::status, this, &OtherParty::onPlayStatus);
    connect(_played.get(), &rtmp::Stream::videoMessage, this, &OtherParty::onPlayedMedia);
    connect(_played.get(), &rtmp::Stream::audioMessage, this, &OtherParty::onPlayedMedia);
    installHandlers(*_played);
    _played->play(_settings.playName);
}

// Both the start of playback and a new publish notice make a mute request due, so the visitor is
// asked again each time it publishes anew.
void OtherParty::onPlayStatus(const rtmp::Status& status)
{
    Q_EMIT statusReceived(QStringLiteral("play"), status);
    if (status.code == rtmp::codes::PLAY_START) {
        _playing = true;
        _requestDue = true;
        _lossReporter.start();
        Q_EMIT playStarted();
    } else if (status.code == rtmp::codes::PLAY_PUBLISH_NOTIFY) {
        _requestDue = true;
    }
}

// Runs for each audio or video message but asks once per due request. While nothing is published
// the flag stays set, and a later message tries again.
void OtherParty::onPlayedMedia()
{
    // The visitor plays before its media flows, so it hears the request.
    if (!_requestDue || !_publishing)
        return;
    _requestDue = false;
    send(ON_REQUEST_VIDEO_MUTED, {});
    Q_EMIT videoMuteRequested();
}

// Registers what the visitor may call on the played stream. Arguments are checked before use; a
// malformed call changes no state, is reported through messageIgnored and still returns null.
void OtherParty::installHandlers(rtmp::Stream& stream)
{
    rtmp::ClientObject& client = stream.client();
    client.setHandler(ON_RESOLUTION_CHANGED, [this](const rtmp::AmfValues& args) {
        if (args.size() < 2 || !isWholeSize(args[0]) || !isWholeSize(args[1])) {
            Q_EMIT messageIgnored(ON_RESOLUTION_CHANGED, QStringLiteral("wants a width and a height from 1 to 8192"));
            return rtmp::AmfValue::null();
        }
        _visitorResolution = QSize(int(args[0].toNumber()), int(args[1].toNumber()));
        Q_EMIT visitorResolutionChanged(_visitorResolution->width(), _visitorResolution->height());
        return rtmp::AmfValue::null();
    });
    client.setHandler(ON_VIDEO_MUTED, [this](const rtmp::AmfValues& args) {
        if (args.empty() || !args[0].isBoolean()) {
            Q_EMIT messageIgnored(ON_VIDEO_MUTED, QStringLiteral("wants a flag"));
            return rtmp::AmfValue::null();
        }
        _visitorMuted = args[0].toBoolean();
        Q_EMIT visitorVideoMuteChanged(*_visitorMuted);
        return rtmp::AmfValue::null();
    });
    client.setHandler(ON_REQUEST_VIDEO_MUTED, [this](const rtmp::AmfValues&) {
        // Video switched off and video muted give the same answer, true. sendVideoMuted()
        // remembers it, so that setVideo(true) can take it back later.
        const bool muted = !(_videoOn && !_muted);
        sendVideoMuted(muted);
        Q_EMIT videoMuteRequestAnswered(muted);
        return rtmp::AmfValue::null();
    });
    client.setHandler(ON_ADAPTIVE_QUALITY_CHANGE, [this](const rtmp::AmfValues& args) {
        if (args.size() < 2 || !args[0].isString() || !args[1].isNumber() || !std::isfinite(args[1].toNumber()) ||
            args[1].toNumber() < 0 || args[1].toNumber() > 1) {
            Q_EMIT messageIgnored(ON_ADAPTIVE_QUALITY_CHANGE,
                                  QStringLiteral("wants a stream name and a loss from 0 to 1"));
            return rtmp::AmfValue::null();
        }
        // publishUnder() changes this name at once, so a report that still names the former stream
        // is ignored.
        if (args[0].toString() != _settings.publishName) {
            Q_EMIT messageIgnored(ON_ADAPTIVE_QUALITY_CHANGE, QStringLiteral("names another stream"));
            return rtmp::AmfValue::null();
        }
        const double loss = args[1].toNumber();
        // The loss goes to the bitrate control first, so the bandwidth in the signal is the one
        // read after it was handled.
        _bitrate.visitorLoss(loss);
        Q_EMIT visitorLossReported(loss, _camera->bandwidth());
        return rtmp::AmfValue::null();
    });
}

// Messages travel on the published stream. Without a started one they are dropped, not queued, so
// state that must reach the visitor is sent again in onPublishStatus().
void OtherParty::send(const QString& name, const rtmp::AmfValues& arguments)
{
    if (_published && _publishing)
        _published->send(name, arguments);
}

// Remembers the flag even if send() drops the message; the next publish start sets it afresh.
void OtherParty::sendVideoMuted(bool muted)
{
    _saidMuted = muted;
    send(ON_VIDEO_MUTED, {rtmp::AmfValue::boolean(muted)});
}

// Without a publisher this does nothing; the camera is then attached when the next stream starts,
// according to the flags.
void OtherParty::attachCamera(bool attached)
{
    if (_publisher)
        _publisher->attachCamera(attached ? _camera.get() : nullptr);
}

// Closes the current stream but keeps the connection and does not touch a stream moved aside. It
// may be called with nothing published. The bitrate control stops first, since it watches the
// stream that is closed here.
void OtherParty::unpublish()
{
    _bitrate.stop();
    if (_publisher) {
        _publisher->attachCamera(nullptr);
        _publisher->attachMicrophone(nullptr);
        _publisher.reset();
    }
    if (_published) {
        _published->close();
        _published.reset();
    }
    _publishing = false;
}

// The running stream closes before the new one opens under the same name, unlike in
// publishUnder(), where the two overlap.
void OtherParty::republish() { startPublishing(); }

void OtherParty::publishUnder(const QString& name)
{
    _settings.publishName = name;
    startPublishing(true);
}

// Switching on also restores the configured bandwidth and so undoes an earlier
// setVideoBandwidth(). The camera is attached only if the video is not muted as well.
void OtherParty::setVideo(bool on)
{
    _videoOn = on;
    if (on) {
        _bitrate.setVideoBudget(_settings.bandwidth);
        _camera->setQuality(_settings.bandwidth, _camera->quality());
    }
    attachCamera(_videoOn && !_muted);
    // A visitor told that no video went out (its mute request came while the
    // video was off) hears that it goes out again, as a client says when its
    // camera comes back; otherwise it would hide the picture for good.
    if (_videoOn && !_muted && _saidMuted)
        sendVideoMuted(false);
}

// The budget follows only after the camera has accepted the rate, so a refused rate leaves the
// budget unchanged.
bool OtherParty::setVideoBandwidth(int bytesPerSecond)
{
    if (bytesPerSecond < 1 || !_camera->setQuality(bytesPerSecond, _camera->quality()))
        return false;
    _bitrate.setVideoBudget(bytesPerSecond);
    return true;
}

// Independent of setVideo(): unmuting while the video is switched off leaves the camera detached.
void OtherParty::setMuted(bool muted)
{
    _muted = muted;
    attachCamera(_videoOn && !_muted);
    sendVideoMuted(muted);
}

// Keeps the camera's frame rate and falls back on the configured one if the camera reports none.
// False means that the camera refused the size.
bool OtherParty::setResolution(int width, int height)
{
    // The new size goes out as "onResolutionChanged" once the camera delivers it.
    return _camera->setMode(width, height, _camera->fps() > 0 ? _camera->fps() : _settings.fps);
}

void OtherParty::requestKeyFrame()
{
    if (_publisher)
        _publisher->pipeline().requestKeyFrame();
}

// Tells a newly started stream the present camera size, as changes made before the start were not
// sent.
void OtherParty::announce()
{
    send(ON_RESOLUTION_CHANGED, {rtmp::AmfValue::number(_camera->width()), rtmp::AmfValue::number(_camera->height())});
}

// Null before the first start, after unpublish() and while a switch waits for its new stream. The
// pipeline belongs to the current publisher, so the pointer must not be kept across a republish.
const media::PublishPipeline* OtherParty::publishPipeline() const
{
    return _publisher ? &_publisher->pipeline() : nullptr;
}

const media::PlayPipeline* OtherParty::playPipeline() const { return _player ? &_player->pipeline() : nullptr; }

// Without a player this is a default QSize, which is invalid and so differs from a size of 0 by 0.
QSize OtherParty::visitorDecodedSize() const
{
    return _player ? QSize(_player->pipeline().videoWidth(), _player->pipeline().videoHeight()) : QSize();
}

} // namespace kivora::facility
