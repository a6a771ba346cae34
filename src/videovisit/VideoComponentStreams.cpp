// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's streams: names, publishing, playing, dropping, the
// stream statuses, the messages to the other party and the remote display.

#include "videovisit/VideoComponent.h"

#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/VideoItem.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"
#include "util/Device.h"
#include "util/TimeoutUtil.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/PublishStreamClient.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/RemoteStreamClient.h"

#include <QQuickItem>

namespace kivora::videovisit {

namespace {

// The three codes are compared in stream_netStatus beside the standard NetStream ones. This one
// ends playing like a standard play stop, but the grace time after a start does not hold it back.
const QString TOLMAK_PLAY_STOPPED = QStringLiteral("Tolmak.Play.StoppedByServer");
const QString TOLMAK_PUBLISH_NOTIFY = QStringLiteral("Tolmak.Publish.Notify");
const QString TOLMAK_PUBLISH_STOPPED = QStringLiteral("Tolmak.Publish.StoppedByServer");

// An empty name counts as none, so a caller may dereference the optional once this returns true.
bool remembered(const std::optional<QString>& name) { return name && !name->isEmpty(); }

// Live, without buffering, late video and audio may be dropped.
void applyStreamSettings(rtmp::Stream& stream)
{
    stream.setBufferTime(0);
    stream.setMaxBufferTime(0);
    stream.setBackBufferTime(0);
    stream.setMaxPauseBufferTime(0);
    stream.setInBufferSeek(false);
    stream.setVideoReliable(false);
    stream.setAudioReliable(false);
}

} // namespace

// A negative cap means no video at all; a cap of 0 does not count as such here.
bool VideoComponent::noVideoBudget() const { return _settings.videoMaxBandwidth() < 0; }

bool VideoComponent::videoMuted() const { return _settings.callSettings() && _settings.callSettings()->videoMuted; }

// --- Publishing --------------------------------------------------------------

void VideoComponent::publishStream(const QString& name)
{
    // The name may be a reference to _publishStreamName itself, as in republish(), so that member
    // must not be changed before the name has been mapped.
    if (!_connection || !_connection->isConnected())
        return;
    // Dropping the old stream can reset the call settings, so the mute flags are read after this
    // step.
    disconnectPublishStream();
    // Every name has a form for publishing.
    const QString mapped = getMP4Name(name, StreamDirection::Publish, _device.isIOS()).value();
    std::unique_ptr<rtmp::Stream> stream = _connection->createStream();
    // Returning here leaves _publishStreamName as it was, so an earlier name can still be
    // republished.
    if (!stream) {
        logFailure(Failure::NotConnected, QStringLiteral("the connection gives no stream to publish %1 on").arg(mapped),
                   QStringLiteral("VideoComponent.publishStream"));
        return;
    }
    rtmp::Stream* s = stream.get();
    // No pointer is kept: publishStart() and requestVideoMuteIfDue() find this object again
    // through PublishStreamClient::of().
    new PublishStreamClient(*s, mapped);
    // The lambda captures the stream, so that a status is handled together with the stream it came
    // from.
    connect(s, &rtmp::Stream::status, this, [this, s](const rtmp::Status& status) { stream_netStatus(s, status); });
    applyStreamSettings(*s);
    _publishStream = std::move(stream);
    _publisher = new media::StreamPublisher(*s, s);
    _publishCameraAttached = false;
    // A muted camera or microphone stays off the new stream from the start.
    if (!noVideoBudget() && !videoMuted())
        attachCamera(true);
    // Missing call settings count as not muted. Without a sound output the echo reference is an
    // empty pointer.
    if (!(_settings.callSettings() && _settings.callSettings()->microphoneMuted))
        _publisher->attachMicrophone(_microphone.get(), _soundOutput ? _soundOutput->echoReference()
                                                                     : std::shared_ptr<media::EchoReference>());
    s->publish(mapped, QStringLiteral("live"));
    // The mapped name is what is remembered, so republish() sends it through getMP4Name() a second
    // time; the mapping has to accept its own result.
    _publishStreamName = mapped;
    if (_qualityMonitor)
        _qualityMonitor->setPublishStream(s);
    if (_bitrateAdapter)
        _bitrateAdapter->setPublishStream(s);
}

media::PublishPipeline* VideoComponent::publishPipeline() const
{
    return _publisher ? &_publisher->pipeline() : nullptr;
}

media::PlayPipeline* VideoComponent::remotePlayback() const { return _player ? &_player->pipeline() : nullptr; }

// Works because dropping the stream keeps _publishStreamName.
void VideoComponent::republish()
{
    // publishStream() would drop the stream too, but returns early when there is no connection;
    // dropping it here covers that case.
    disconnectPublishStream();
    if (remembered(_publishStreamName))
        publishStream(*_publishStreamName);
}

void VideoComponent::attachCamera(bool attach)
{
    if (!_publisher)
        return;
    // With no camera present, a request to attach ends up as a detach, and _publishCameraAttached
    // becomes false.
    media::Camera* wanted = attach ? _camera.get() : nullptr;
    if (_publisher->pipeline().camera() != wanted)
        _publisher->attachCamera(wanted);
    _publishCameraAttached = wanted != nullptr;
}

void VideoComponent::disconnectPublishStream()
{
    if (!_publishStream)
        return;
    rtmp::Stream* s = _publishStream.get();
    // Cut off before close(), so that a status raised by the closing does not come back into
    // stream_netStatus.
    disconnect(s, nullptr, this, nullptr);
    if (_publisher) {
        _publisher->attachCamera(nullptr);
        _publisher->attachMicrophone(nullptr);
        _publisher = nullptr;
    }
    s->close();
    // This can run inside the stream's own status signal, by way of publishStreamStop(), so the
    // stream is retired instead of being deleted on the spot.
    retire(_publishStream.release());
    _publishCameraAttached = false;
    // Both directions share the call settings. They survive as long as the other direction has a
    // remembered name, even if it has no stream at that moment.
    if (!remembered(_remoteStreamName))
        _settings.callSettings().reset();
    raisePipChanged();
}

// Unlike receiveStreamStop(), this keeps the remembered name.
void VideoComponent::publishStreamStop() { disconnectPublishStream(); }

// --- Playing -----------------------------------------------------------------

void VideoComponent::receiveStream(const QString& name)
{
    if (!_connection || !_connection->isConnected())
        return;
    // Keeps _remoteStreamName, which the name parameter may refer to when a status handler asks
    // for the same stream again. Clearing that member before the mapping below would pull the text
    // away.
    disconnectRemoteStream();
    const auto mapped = getMP4Name(name, StreamDirection::Receive, _device.isIOS());
    if (!mapped) {
        // A name without a usable form is forgotten, so later statuses do not try it again. A
        // connection that gives no stream, further down, leaves the remembered name alone.
        _remoteStreamName.reset();
        logFailure(Failure::NoIosForm, mapped.error(), QStringLiteral("VideoComponent.receiveStream"));
        return;
    }
    std::unique_ptr<rtmp::Stream> stream = _connection->createStream();
    if (!stream) {
        logFailure(Failure::NotConnected,
                   QStringLiteral("the connection gives no stream to play %1 on").arg(mapped.value()),
                   QStringLiteral("VideoComponent.receiveStream"));
        return;
    }
    rtmp::Stream* s = stream.get();
    new RemoteStreamClient(*s, *this);
    connect(s, &rtmp::Stream::status, this, [this, s](const rtmp::Status& status) { stream_netStatus(s, status); });
    applyStreamSettings(*s);
    // Made before play(): the codec headers come with the answer.
    _player = new media::StreamPlayer(_runtime, *s, _soundOutput.get(), s);
    _remoteStream = std::move(stream);
    s->play(mapped.value());
    _remoteStreamName = mapped.value();
    // This hands over the stream; the measuring itself starts in playStart(), once the server
    // reports that playing has begun.
    if (_qualityMonitor)
        _qualityMonitor->setRemoteStream(s, mapped.value());
}

// Drops the stream but not its name, so that the same name can be played again. A caller that
// wants playing to end for good clears the name first, as receiveStreamStop() does.
void VideoComponent::disconnectRemoteStream()
{
    if (!_remoteStream)
        return;
    rtmp::Stream* s = _remoteStream.get();
    disconnect(s, nullptr, this, nullptr);
    s->close();
    // The next remote stream has to ask for the other party's mute state again.
    _remoteStreamVideoMuteRequested = false;
    // The display lets go of the player's pipeline here, so this has to come before the player is
    // forgotten and the stream retired.
    remoteStreamUnpublished();
    if (!remembered(_publishStreamName))
        _settings.callSettings().reset();
    _player = nullptr;
    retire(_remoteStream.release());
}

void VideoComponent::receiveStreamStop()
{
    if (!remembered(_remoteStreamName))
        return;
    // Cleared before the stream is dropped, so that a late play start finds no name and is not
    // taken up.
    _remoteStreamName.reset();
    disconnectRemoteStream();
}

void VideoComponent::handleTolmakSetPlayStream(const QString& name)
{
    _log.debug(QStringLiteral("handleTolmakSetPlayStream({0})"), {log::outside(name)});
    // receiveStream() drops the old stream as well, but not without a connection. Monitoring stops
    // here and starts again with the play start of the new stream.
    disconnectRemoteStream();
    stopMonitoringQuality();
    receiveStream(name);
}

// --- Stream statuses ---------------------------------------------------------

void VideoComponent::handleTolmakStreamStatus(rtmp::Stream* stream, const rtmp::Status& info)
{
    stream_netStatus(stream, info);
}

// Statuses of both the published and the played stream arrive here. The order of the two play stop
// branches matters: the one with the time check must come first, or the general one would take
// every stop.
void VideoComponent::stream_netStatus(rtmp::Stream* stream, const rtmp::Status& status)
{
    _log.info(QStringLiteral("Stream: {0}: {1}"), {log::outside(status.code), log::outside(status.description)});
    const QString& code = status.code;
    if (code == rtmp::codes::PLAY_START) {
        // Without a remembered name playing was ended in the meantime, so a start that still
        // arrives drops the stream, provided it is the current one.
        if (remembered(_remoteStreamName))
            playStart(stream);
        else if (stream != nullptr && stream == _remoteStream.get())
            disconnectRemoteStream();
    } else if (code == rtmp::codes::PLAY_PUBLISH_NOTIFY) {
        Q_EMIT visitResumedEvent(VisitResumedEvent(VisitResumedEvent::name));
    } else if (code == rtmp::codes::PLAY_UNPUBLISH_NOTIFY) {
        if (remembered(_remoteStreamName)) {
            // The name outlives the drop, so it can be played again on a fresh stream, ready for
            // the other party's return.
            disconnectRemoteStream();
            stopMonitoringQuality();
            receiveStream(*_remoteStreamName);
        }
    } else if (code == rtmp::codes::PLAY_STOP &&
               util::TimeoutUtil::getRemainingTimeout(_runtime.clock(), _startTime, START_STOP_TIMEOUT) > 0) {
        // playStart() records _startTime; a stop that comes before START_STOP_TIMEOUT has run out
        // since then does not end the new playback.
        _log.debug(QStringLiteral("NetStream.Play.Stop ignored"));
    } else if (code == rtmp::codes::PLAY_STOP || code == TOLMAK_PLAY_STOPPED) {
        receiveStreamStop();
        stopMonitoringQuality();
    } else if (code == rtmp::codes::PLAY_FAILED) {
        receiveStreamStop();
        stopMonitoringQuality();
        Q_EMIT internalErrorEvent(InternalErrorEvent(InternalErrorEvent::name));
    } else if (code == rtmp::codes::PUBLISH_BAD_NAME) {
        publishStreamStop();
        Q_EMIT internalErrorEvent(InternalErrorEvent(InternalErrorEvent::name));
    } else if (code == rtmp::codes::PUBLISH_START) {
        if (remembered(_publishStreamName))
            publishStart();
        else
            publishStreamStop();
    } else if (code == TOLMAK_PUBLISH_NOTIFY) {
        // The description carries the visit command as text.
        dispatchNotificationEvent(status.description);
    } else if (code == TOLMAK_PUBLISH_STOPPED) {
        publishStreamStop();
    }
}

void VideoComponent::playStart(rtmp::Stream* stream)
{
    if (!_settings.callSettings())
        _settings.callSettings() = CallSettings{};
    // remoteWidth() and remoteHeight() prefer the remembered size, so an old one left here would
    // be fitted in place of the new video's own.
    _settings.setRemoteVideoSize(std::nullopt);
    remoteStreamChanged(_remoteStream.get());
    setMuteSpeakers(_settings.callSettings() && _settings.callSettings()->speakersMuted);
    if (RemoteStreamClient* client = RemoteStreamClient::of(stream))
        client->setPlaybackStarted(true);
    else if (PublishStreamClient* holder = PublishStreamClient::of(stream))
        holder->setPlaybackStarted(true);
    startMonitoringQuality();
    // publishStart() makes the same call; whichever direction starts second finds both running and
    // sends the request.
    requestVideoMuteIfDue();
    _startTime = _runtime.clock().millisSinceStart();
}

void VideoComponent::publishStart()
{
    if (!_settings.callSettings())
        _settings.callSettings() = CallSettings{};
    raisePipChanged();
    if (_camera)
        fireOnResolutionChanged();
    // A copy, so that nothing setMuteMicrophone() does can alter the video flag read after it.
    const CallSettings mutes = _settings.callSettings().value_or(CallSettings{});
    setMuteMicrophone(mutes.microphoneMuted);
    setMuteVideo(mutes.videoMuted);
    if (PublishStreamClient* holder = PublishStreamClient::of(_publishStream.get()))
        holder->setPlaybackStarted(true);
    requestVideoMuteIfDue();
}

// Needs both streams present and both marked as started, and passes once for each remote stream,
// since disconnectRemoteStream() clears the flag.
void VideoComponent::requestVideoMuteIfDue()
{
    if (!_publishStream || !_remoteStream || _remoteStreamVideoMuteRequested)
        return;
    const PublishStreamClient* published = PublishStreamClient::of(_publishStream.get());
    const RemoteStreamClient* played = RemoteStreamClient::of(_remoteStream.get());
    if (!published || !played || !published->playbackStarted() || !played->playbackStarted())
        return;
    // Set on iOS too, where nothing is sent.
    _remoteStreamVideoMuteRequested = true;
    if (!_device.isIOS())
        _publishStream->send(ON_REQUEST_VIDEO_MUTED);
}

// --- Messages to the other party ---------------------------------------------

void VideoComponent::fireOnVideoMuted(bool mute)
{
    if (_publishStream)
        _publishStream->send(ON_VIDEO_MUTED, {rtmp::AmfValue::boolean(mute)});
}

void VideoComponent::fireOnResolutionChanged()
{
    if (_publishStream && _camera)
        _publishStream->send(ON_RESOLUTION_CHANGED,
                             {rtmp::AmfValue::number(_camera->width()), rtmp::AmfValue::number(_camera->height())});
}

void VideoComponent::remoteVideoMuteChanged(bool mute)
{
    // Only the picture is hidden; the stream plays on.
    _log.debug(QStringLiteral("remoteVideoMuteChanged mute={0}"), {log::outside(mute)});
    if (_remoteVideo)
        _remoteVideo->setVisible(!mute);
}

// --- The remote display ------------------------------------------------------

void VideoComponent::setDisplayArea(QQuickItem* area)
{
    // The old area must no longer cause refits of a picture that has moved elsewhere.
    for (const QMetaObject::Connection& c : _areaSizeConnections)
        disconnect(c);
    _area = area;
    if (area != nullptr) {
        // A new size of the area refits the picture with the remembered size.
        const auto refit = [this] {
            if (_remoteVideo)
                resizeRemoteVideo(FitCause::AreaSize);
        };
        _areaSizeConnections = {connect(area, &QQuickItem::widthChanged, this, refit),
                                connect(area, &QQuickItem::heightChanged, this, refit)};
    }
    // A null area leaves the display without a parent item. A display made later takes _area as
    // its parent in remoteStreamChanged().
    if (_remoteVideo)
        _remoteVideo->setParentItem(area);
}

int VideoComponent::areaWidth() const { return _area ? static_cast<int>(_area->width()) : 0; }

int VideoComponent::areaHeight() const { return _area ? static_cast<int>(_area->height()) : 0; }

int VideoComponent::remoteWidth() const
{
    // The remembered size is that of the fitted picture, not of the video as sent; it serves for
    // its proportions.
    if (const auto& size = _settings.remoteVideoSize())
        return size->width();
    return _remoteVideo ? _remoteVideo->videoWidth() : 0;
}

int VideoComponent::remoteHeight() const
{
    if (const auto& size = _settings.remoteVideoSize())
        return size->height();
    return _remoteVideo ? _remoteVideo->videoHeight() : 0;
}

void VideoComponent::remoteStreamChanged(rtmp::Stream* stream)
{
    // A stream that has been dropped, whose messages still come in, shows nothing.
    if (!_remoteStream || !_player || (stream != nullptr && stream != _remoteStream.get()))
        return;
    if (!_remoteVideo) {
        auto* display = new media::VideoItem(_area);
        display->setParent(this);
        display->setSmooth(true);
        _remoteVideo = display;
        Q_EMIT remoteVideoChanged();
    }
    _remoteVideo->showStream(&_player->pipeline());
    // The size is often unknown until a picture has been decoded; until then a timer keeps
    // looking.
    if (_remoteVideo->videoWidth() != 0 && _remoteVideo->videoHeight() != 0) {
        resizeRemoteVideo();
        return;
    }
    // Polls that have fitted the display are done.
    _sizePolls.erase(std::remove_if(_sizePolls.begin(), _sizePolls.end(),
                                    [](const std::unique_ptr<runtime::Timer>& t) { return !t->running(); }),
                     _sizePolls.end());
    auto poll = _runtime.createTimer(REMOTE_SIZE_POLL_MS, 0);
    runtime::Timer* timer = poll.get();
    connect(timer, &runtime::Timer::tick, this, [this, timer] {
        if (remoteWidth() == 0 || remoteHeight() == 0)
            return;
        // Stopped but not destroyed, since this runs inside the timer's own tick. The next call
        // that needs a poll, or endSizePolls(), removes it.
        timer->stop();
        resizeRemoteVideo();
    });
    timer->start();
    _sizePolls.push_back(std::move(poll));
}

void VideoComponent::endSizePolls()
{
    for (auto& poll : _sizePolls) {
        poll->reset();
        disconnect(poll.get(), nullptr, this, nullptr);
        // Releasing leaves null pointers in the list, so it has to be cleared right after the
        // loop.
        retire(poll.release());
    }
    _sizePolls.clear();
}

// Finds the largest centred picture that keeps the proportions. A 1000x500 video in an 800x600
// area has aspect 2; 2 * 600 = 1200 exceeds 800, so the width rules: 800x400 at 0,100. A 500x500
// video gives 600 against 800, so the height rules: 600x600 at 100,0.
std::optional<VideoComponent::Fit> VideoComponent::fitInto(int videoWidth, int videoHeight, int areaWidth,
                                                           int areaHeight)
{
    if (videoWidth == 0 || videoHeight == 0 || areaWidth <= 0 || areaHeight <= 0)
        return std::nullopt;
    const double aspect = static_cast<double>(videoWidth) / videoHeight;
    Fit fit;
    if (aspect * areaHeight > areaWidth) {
        fit.width = areaWidth;
        fit.height = static_cast<int>(fit.width * (1 / aspect));
    } else {
        fit.height = areaHeight;
        fit.width = static_cast<int>(fit.height * aspect);
    }
    fit.x = (areaWidth - fit.width) / 2;
    fit.y = (areaHeight - fit.height) / 2;
    return fit;
}

void VideoComponent::resizeRemoteVideo(FitCause cause)
{
    // An area without a size yet fits nothing, and nothing is remembered.
    const auto fit = fitInto(remoteWidth(), remoteHeight(), areaWidth(), areaHeight());
    if (!fit)
        return;
    // A refit for a new area size does not overwrite the remembered size, so the cut-off fractions
    // do not add up while the area is being resized.
    if (cause == FitCause::VideoSize)
        _settings.setRemoteVideoSize(QSize(fit->width, fit->height));
    if (_remoteVideo) {
        _remoteVideo->setSize(QSizeF(fit->width, fit->height));
        _remoteVideo->setPosition(QPointF(fit->x, fit->y));
    }
    _log.debug(QStringLiteral("resizeRemoteVideo wxh @ x,y,z: {0}x{1} @ {2},{3},{4}"),
               {fit->width, fit->height, fit->x, fit->y, 0});
}

void VideoComponent::remoteStreamUnpublished()
{
    endSizePolls();
    if (media::VideoItem* display = _remoteVideo) {
        display->setVisible(false);
        display->clear();
        display->setParentItem(nullptr);
        // Forgotten before the signal goes out, so that listeners already find no display.
        _remoteVideo = nullptr;
        retire(display);
        Q_EMIT remoteVideoChanged();
    }
    _settings.setRemoteVideoSize(std::nullopt);
    raisePipChanged();
}

} // namespace kivora::videovisit
