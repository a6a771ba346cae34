// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's quality wiring: the three quality objects of each
// connection and what becomes of their reports.

#include "videovisit/VideoComponent.h"

#include "platform/media/Camera.h"
#include "platform/rtmp/Connection.h"
#include "util/NumberText.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"

namespace kivora::videovisit {

// These accessors give null before prepareQualityMonitors() and after discardQualityMonitors().
QualityMonitor* VideoComponent::qualityMonitor() const { return _qualityMonitor; }

BitrateAdapter* VideoComponent::bitrateAdapter() const { return _bitrateAdapter; }

BandwidthTester* VideoComponent::bandwidthTester() const { return _bwtest; }

void VideoComponent::prepareQualityMonitors()
{
    _log.debug(QStringLiteral("prepareQualityMonitors"));
    // A repeated success (the server's status call may send one) replaces
    // the objects of the earlier one, which must not go on running.
    if (_bwtest || _qualityMonitor || _bitrateAdapter) {
        stopMonitoringQuality();
        discardQualityMonitors();
    }
    _bwtest = new BandwidthTester(_runtime, _logFacade, _connection.get(), {}, this);
    connect(_bwtest, &BandwidthTester::averageUpstreamBandwidthChanged, this,
            [this](int, int kbps) { onAvailableUpstreamBandwidthChange(kbps); });
    connect(_bwtest, &BandwidthTester::connectionLostEvent, this, &VideoComponent::onConnectionLost);

    _qualityMonitor = new QualityMonitor(_runtime, _logFacade, this);
    connect(_qualityMonitor, &QualityMonitor::publishStreamVideoLoss, this,
            &VideoComponent::localUpdateAdaptiveQuality);
    connect(_qualityMonitor, &QualityMonitor::remoteStreamQuality, this, &VideoComponent::onRemoteVideoQuality);

    // The adapter reads the bandwidth of whichever camera is in use when it asks.
    _bitrateAdapter = new BitrateAdapter(_runtime, _logFacade, &_settings, this, this);
    connect(_bitrateAdapter, &BitrateAdapter::bandwidthTestNeeded, this, &VideoComponent::onBandwidthTestNeeded);
    connect(_bitrateAdapter, &BitrateAdapter::bitrateUpdateNeeded, this, &VideoComponent::onVideoBitrateChanged);
}

// Called from playStart(), so each started playback begins monitoring. It does nothing until the
// monitor and the adapter exist. With a connection it also sends the bandwidth check command.
void VideoComponent::startMonitoringQuality()
{
    if (!_qualityMonitor || !_bitrateAdapter)
        return;
    _log.debug(QStringLiteral("startMonitoringQuality"));
    _qualityMonitor->start();
    _bitrateAdapter->start();
    if (_connection)
        _connection->call(CHECK_BANDWIDTH_CMD, std::nullopt, {});
}

// Stops the work but keeps the objects and their signal connections, so startMonitoringQuality()
// can resume with them.
void VideoComponent::stopMonitoringQuality()
{
    _log.debug(QStringLiteral("stopMonitoringQuality"));
    if (_bitrateAdapter)
        _bitrateAdapter->stop();
    if (_qualityMonitor)
        _qualityMonitor->stop();
}

void VideoComponent::discardQualityMonitors()
{
    _log.debug(QStringLiteral("discardQualityMonitors"));
    // They may be reporting at this moment: forgotten now, deleted later.
    for (QObject* object : {static_cast<QObject*>(_bitrateAdapter.data()),
                            static_cast<QObject*>(_qualityMonitor.data()), static_cast<QObject*>(_bwtest.data())}) {
        if (object) {
            disconnect(object, nullptr, this, nullptr);
            retire(object);
        }
    }
    _bitrateAdapter = nullptr;
    _qualityMonitor = nullptr;
    _bwtest = nullptr;
}

// Uses a measured upstream rate to raise the camera's limit. A budget that is not above the
// present limit is ignored here; reductions come through onVideoBitrateChanged().
void VideoComponent::onAvailableUpstreamBandwidthChange(int kbps)
{
    _log.info(QStringLiteral("avail bw up={0}Kbps; using {1}%"), {kbps, BANDWIDTH_USE_PERCENTAGE});
    // Converts Kbps to bytes per second and takes the configured share. 800 Kbps is 800 * 1024 / 8
    // = 102400 Bps, of which a share of 50 % would be 51200.
    const int budget = util::toInt32(kbps * 1024.0 / 8.0 * (BANDWIDTH_USE_PERCENTAGE / 100.0));
    if (_camera && budget > _camera->bandwidth())
        updateCameraQuality(budget, 0);
}

void VideoComponent::localUpdateAdaptiveQuality(const PublishStreamVideoLossEvent& event)
{
    _log.info(QStringLiteral("publish stream reports loss of {0}%"), {util::shorten(event.videoLossRate() * 100)});
    if (!event.noVideo()) {
        if (_bitrateAdapter)
            _bitrateAdapter->adapt(event.videoLossRate(), true);
        return;
    }
    // A cap that leaves no room for video makes the stream sound only by design.
    if (noVideoBudget()) {
        _log.debug(QStringLiteral("No video budget; the published stream carries sound only"));
        return;
    }
    if (!_camera || _camera->muted()) {
        _log.warn(QStringLiteral("Camera is muted"));
        return;
    }
    _log.warn(QStringLiteral("No outgoing video; republishing."));
    const QPointer<VideoComponent> self(this);
    Q_EMIT publishVideoQualityEvent(VideoQualityEvent(VideoQualityEvent::PUBLISH_VIDEO_QUALITY_EVENT,
                                                      QualityLevels::DEGRADATION, QualityLevels::NONEXISTENT));
    if (!self)
        return;
    checkServerConnection();
    republish();
}

void VideoComponent::remoteUpdateAdaptiveQuality(double lossRate)
{
    _log.info(QStringLiteral("remote stream reports loss of {0}%"), {log::outside(util::shorten(lossRate * 100))});
    if (_bitrateAdapter)
        _bitrateAdapter->adapt(lossRate, false);
}

void VideoComponent::onRemoteVideoQuality(const RemoteStreamQualityEvent& event)
{
    _log.debug(QStringLiteral("onRemoteVideoQuality: {0}"), {event.toString()});
    // When the remote video is gone, the same stream name is played anew. receiveStream() drops
    // the old stream first. The event goes out afterwards for every level.
    if (event.qualityLevel() == QualityLevels::NONEXISTENT && _remoteStreamName && !_remoteStreamName->isEmpty())
        receiveStream(*_remoteStreamName);
    Q_EMIT remoteVideoQualityEvent(
        VideoQualityEvent::buildFromRemoteStreamQualityEvent(VideoQualityEvent::REMOTE_VIDEO_QUALITY_EVENT, event));
}

void VideoComponent::onVideoBitrateChanged(const BitrateUpdateNeededEvent& event)
{
    int bandwidth = util::toInt32(event.bitrate());
    // A suggestion of nothing at all (a loss of 100 % or more) holds the floor
    // rather than lifting the camera's limit.
    if (bandwidth <= 0) {
        _log.info(QStringLiteral("requested bitrate ({0}Bps) is below min ({1}), so holding"),
                  {bandwidth, MIN_VIDEO_BANDWIDTH});
        bandwidth = MIN_VIDEO_BANDWIDTH;
    }
    // Quality 0 goes with the bandwidth limit. updateCameraQuality() still applies the video
    // budget to the suggestion.
    updateCameraQuality(bandwidth, 0);
}

// The result returns through averageUpstreamBandwidthChanged to
// onAvailableUpstreamBandwidthChange(), which may then raise the camera's limit.
void VideoComponent::onBandwidthTestNeeded()
{
    if (_bwtest)
        _bwtest->start();
}

} // namespace kivora::videovisit
