// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "platform/media/VideoItem.h"
#include "platform/rtmp/Status.h"
#include "util/Device.h"
#include "videovisit/CameraBandwidth.h"
#include "videovisit/RemoteStreamComponent.h"
#include "videovisit/ServerCalls.h"
#include "videovisit/StreamNames.h"
#include "videovisit/VisitMedia.h"
#include "videovisit/events/BitrateUpdateNeededEvent.h"
#include "videovisit/events/PublishStreamVideoLossEvent.h"
#include "videovisit/events/RemoteStreamQualityEvent.h"
#include "videovisit/settings/SwfSettings.h"

#include <QPointer>
#include <QSize>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QQuickItem;

namespace kivora::media {
class Camera;
class PlayPipeline;
class PublishPipeline;
class DeviceCatalog;
class Microphone;
class SoundOutput;
class StreamPlayer;
class StreamPublisher;
} // namespace kivora::media
namespace kivora::rtmp {
class Connection;
class Stream;
} // namespace kivora::rtmp
namespace kivora::runtime {
class KeyValueStore;
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

class BandwidthTester;
class BitrateAdapter;
class QualityMonitor;
class ServerPing;

// The media side of a visit: connects to the media server over RTMP,
// publishes the visitor's camera and microphone, plays the other party in a
// video display fitted into its area, follows the server's statuses and
// calls, and wires the quality objects of each connection. It raises the
// visit's events outward (VisitMedia) on direct connections.
//
// Devices come from the catalog: the camera list is taken once, at creation.
// The display is a VideoItem placed in the display area (a Qt Quick item the
// screen hands over, observed); the area's size is the component's size.
// Everything runs on the application's thread. Streams and connections that
// are dropped are closed at once and deleted later, so handlers that run
// inside their deliveries may drop them. A reconnection wait that is pending
// when shutdown() comes is cancelled; so is the verdict of a ping still out.
//
// A connection that has not succeeded within CONNECT_TIMEOUT_MS is given up:
// the visit's first one as "NetConnection.Connect.Failed", one made after a
// loss as another loss, which waits and tries again. A connection URL that
// the RTMP layer refuses ends the visit as an internal error.
class VideoComponent final : public VisitMedia,
                             public RemoteStreamComponent,
                             public CameraBandwidth,
                             private ServerCallTarget {
    Q_OBJECT
    Q_PROPERTY(kivora::media::VideoItem* remoteVideo READ remoteVideo NOTIFY remoteVideoChanged)
public:
    static constexpr int BANDWIDTH_USE_PERCENTAGE = 90;
    static inline const QString SERVER_LOG_CMD = QStringLiteral("logMessage");
    static inline const QString CHECK_BANDWIDTH_CMD = QStringLiteral("checkBandwidth");
    static constexpr int MIN_VIDEO_BANDWIDTH = 4096;
    static constexpr int START_STOP_TIMEOUT = 1000;
    static constexpr int RECONNECT_DELAY_MS = 2000;
    // The longest a connection may take from the TCP connect through the
    // handshake to the answer of "connect".
    static constexpr int CONNECT_TIMEOUT_MS = 15000;
    static constexpr int REMOTE_SIZE_POLL_MS = 250;
    static constexpr int KEY_FRAME_INTERVAL = 24;
    static constexpr int FPS_STEP = 5;
    static inline const QString CAMERA_INDEX_KEY = QStringLiteral("cameraIndex");
    static inline const QString ON_RESOLUTION_CHANGED = QStringLiteral("onResolutionChanged");
    static inline const QString ON_VIDEO_MUTED = QStringLiteral("onVideoMuted");
    static inline const QString ON_REQUEST_VIDEO_MUTED = QStringLiteral("onRequestVideoMuted");

    // What went wrong, for the "{0} {1}\n{2}" error lines.
    enum class Failure {
        UrlRefused, // the RTMP layer cannot use the connection URL
        NotConnected, // a stream was asked of a connection that gives none
        NoIosForm, // a played name has no iOS form
        DeviceRefused, // a device refused a setting
        DeviceMissing, // the catalog gave no device at an index it listed
    };
    Q_ENUM(Failure)

    // application and devices are observed and must outlive the component;
    // device tells iOS apart.
    VideoComponent(runtime::Runtime& runtime, log::LogFacade& log, VisitApplication& application,
                   const media::DeviceCatalog& devices, util::Device device, QObject* parent = nullptr);
    ~VideoComponent() override;

    // VisitMedia
    void startup(const util::VisitParameters& parameters) override;
    void shutdown() override;
    bool nextCamera() override;

    // The screen's area for the other party's video (observed); a display
    // that exists moves into it. Without an area the display has no size.
    void setDisplayArea(QQuickItem* area) override;
    QQuickItem* displayArea() const { return _area; }
    // The display of the played stream, while there is one.
    media::VideoItem* remoteVideo() const { return _remoteVideo; }

    // RemoteStreamComponent
    SwfSettings& settings() override { return _settings; }
    std::optional<QString> publishStreamName() const override { return _publishStreamName; }
    bool publishCameraAttached() const override { return _publishCameraAttached; }
    void remoteVideoMuteChanged(bool mute) override;
    void remoteStreamChanged(rtmp::Stream* stream) override;
    void fireOnVideoMuted(bool mute) override;
    void remoteUpdateAdaptiveQuality(double lossRate) override;
    void remoteMessageIgnored(const QString& message, const QString& reason) override;

    // CameraBandwidth
    std::optional<int> cameraBandwidth() const override;

    const SwfSettings& settings() const { return _settings; }
    std::optional<QString> remoteStreamName() const { return _remoteStreamName; }
    QString connectionUrl() const { return _connectionUrl; }
    int cameraIndex() const { return _cameraIndex; }
    QStringList cameras() const { return _cameras; }
    media::Camera* camera() const { return _camera.get(); }
    media::Microphone* microphone() const { return _microphone.get(); }
    media::SoundOutput* soundOutput() const { return _soundOutput.get(); }
    rtmp::Connection* connection() const { return _connection.get(); }
    rtmp::Stream* publishStream() const { return _publishStream.get(); }
    rtmp::Stream* remoteStream() const { return _remoteStream.get(); }
    // What codes the published stream's media and what decodes the played
    // stream's, while there are such streams (for statistics).
    media::PublishPipeline* publishPipeline() const;
    media::PlayPipeline* remotePlayback() const;
    bool remoteStreamVideoMuteRequested() const { return _remoteStreamVideoMuteRequested; }
    // The quality objects of the current connection, while they exist.
    QualityMonitor* qualityMonitor() const;
    BitrateAdapter* bitrateAdapter() const;
    BandwidthTester* bandwidthTester() const;
    bool reconnecting() const;

    // Operations of the streams, the devices and the quality wiring; each
    // setter returns whether it succeeded and refuses values outside its range
    // without a log line.
    void connectToServer();
    void disconnectAll();
    void publishStream(const QString& name);
    void republish();
    void receiveStream(const QString& name);
    void disconnectPublishStream();
    void publishStreamStop();
    void disconnectRemoteStream();
    void receiveStreamStop();
    void handleTolmakSetPlayStream(const QString& name);
    // A status of stream (a stream of this component, or null), from the
    // stream itself or from the server's status calls.
    void handleTolmakStreamStatus(rtmp::Stream* stream, const rtmp::Status& info);
    void dispatchNotificationEvent(const QString& description);
    void setLogging(const QString& level);
    void checkServerConnection();

    bool setMicrophoneVolume(int volume, int boost);
    bool setMicrophoneEchoSuppression(bool enable);
    bool setMicrophoneAudioQuality(int quality);
    bool setSpeakerVolume(int volume);
    bool setCameraMaxFps(int maxFps);
    bool setCameraVideoQuality(int quality);
    bool setMaxBandwidth(int maxBytesPerSec);
    bool setCameraResolution(int resolutionIndex);
    bool setPipPosition(int position);
    bool setMuteVideo(bool mute);
    bool setMuteMicrophone(bool mute);
    bool setMuteSpeakers(bool mute);
    bool updateCameraQuality(int bandwidth, int quality);
    void applyCameraSettings();
    void applyMicrophoneSettings();
    void applyBandwidthCaps();
    int tryGetFrontCamera() const;

    void prepareQualityMonitors();
    void startMonitoringQuality();
    void stopMonitoringQuality();
    void discardQualityMonitors();

    // Fitting a video of w x h into an area: the size and place of the display.
    struct Fit {
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
    };
    static std::optional<Fit> fitInto(int videoWidth, int videoHeight, int areaWidth, int areaHeight);

Q_SIGNALS:
    void remoteVideoChanged();
    // A failure that was logged as an error line, by kind.
    void failed(kivora::videovisit::VideoComponent::Failure kind);

private:
    // ServerCallTarget
    void serverConnectionStatus(const rtmp::Status& status) override;
    void serverPublishStreamStatus(const rtmp::Status& status) override;
    void serverPlaybackStreamStatus(const QString& streamName, const rtmp::Status& status) override;
    void serverSetPlayStream(const QString& streamName) override;
    void serverSetLogging(const QString& level) override;
    void serverBandwidthDone(const rtmp::AmfValues& arguments) override;
    void serverCallIgnored(const QString& call, const QString& reason) override;

    void connection_netStatus(const rtmp::Status& status);
    void stream_netStatus(rtmp::Stream* stream, const rtmp::Status& status);
    void playStart(rtmp::Stream* stream);
    void publishStart();
    void requestVideoMuteIfDue();
    void serverLog(const QString& line);
    void onConnectionLost();
    void connectTimedOut();
    void endServerLogging();

    void setupCamera();
    void setCamera(int index);
    void getMicrophone();
    void applyCameraResolution(int startRow);
    void attachCamera(bool attach);
    void fireOnResolutionChanged();
    void raisePipChanged();
    void remoteStreamUnpublished();
    // Fits the display into the area; the fitted size becomes the remembered
    // size unless only the area changed, so that refits do not wear the aspect down.
    enum class FitCause { VideoSize, AreaSize };
    void resizeRemoteVideo(FitCause cause = FitCause::VideoSize);
    int remoteWidth() const;
    int remoteHeight() const;
    int areaWidth() const;
    int areaHeight() const;
    void endSizePolls();
    bool noVideoBudget() const;
    bool videoMuted() const;

    void onAvailableUpstreamBandwidthChange(int kbps);
    void localUpdateAdaptiveQuality(const PublishStreamVideoLossEvent& event);
    void onRemoteVideoQuality(const RemoteStreamQualityEvent& event);
    void onVideoBitrateChanged(const BitrateUpdateNeededEvent& event);
    void onBandwidthTestNeeded();

    void logFailure(Failure kind, const QString& message, const QString& where);
    // Closes nothing; hands object over to be deleted once its delivery is over.
    void retire(QObject* object);

    runtime::Runtime& _runtime;
    log::Logger _log;
    log::LogFacade& _logFacade;
    VisitApplication& myApp;
    const media::DeviceCatalog& _devices;
    const util::Device _device;
    runtime::KeyValueStore& _persist;
    SwfSettings _settings;
    const QStringList _cameras;

    QString _connectionUrl;
    std::optional<QString> _publishStreamName;
    std::optional<QString> _remoteStreamName;
    bool _publishCameraAttached = false;
    bool _remoteStreamVideoMuteRequested = false;
    qint32 _cameraIndex = 0;
    qint32 _startTime = 0;
    bool _serverLoggingSet = false;
    // A loss was reported since start-up: connections are attempts to recover.
    bool _recovering = false;

    std::unique_ptr<media::SoundOutput> _soundOutput;
    std::unique_ptr<media::Camera> _camera;
    std::unique_ptr<media::Microphone> _microphone;
    std::unique_ptr<runtime::Timer> _reconnectTimer;
    std::unique_ptr<runtime::Timer> _connectTimer;
    std::vector<std::unique_ptr<runtime::Timer>> _sizePolls;
    std::vector<QPointer<ServerPing>> _pings;
    QPointer<QQuickItem> _area;
    std::array<QMetaObject::Connection, 2> _areaSizeConnections;
    QPointer<media::VideoItem> _remoteVideo;

    // Children of this component, forgotten (deleted later) at a loss and at shutdown.
    QPointer<BandwidthTester> _bwtest;
    QPointer<QualityMonitor> _qualityMonitor;
    QPointer<BitrateAdapter> _bitrateAdapter;

    std::unique_ptr<rtmp::Connection> _connection;
    std::unique_ptr<rtmp::Stream> _publishStream;
    media::StreamPublisher* _publisher = nullptr; // child of _publishStream
    std::unique_ptr<rtmp::Stream> _remoteStream;
    media::StreamPlayer* _player = nullptr; // child of _remoteStream
    // Holds what was dropped until it is deleted; goes first, before the devices.
    std::unique_ptr<QObject> _retired;
};

} // namespace kivora::videovisit
