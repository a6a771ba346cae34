// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component: its life, the connection to the media server, the
// server's calls and statuses, server logging and reconnection. Streams,
// devices and quality wiring are in the files beside this one.

#include "videovisit/VideoComponent.h"

#include "platform/media/Camera.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/Microphone.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/VideoItem.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/RtmpUrl.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"
#include "util/Device.h"
#include "util/VisitParameters.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/ServerPing.h"
#include "videovisit/VisitCommand.h"

#include <QQuickItem>
#include <QSslSocket>

namespace kivora::videovisit {

namespace {

const QString CLASS_NAME = QStringLiteral("VideoComponent");

// The result is the first field of the error lines that logFailure writes, so a new Failure value
// needs a case here or its lines start with an empty name.
QString failureName(VideoComponent::Failure kind)
{
    switch (kind) {
    case VideoComponent::Failure::UrlRefused:
        return QStringLiteral("UrlRefused");
    case VideoComponent::Failure::NotConnected:
        return QStringLiteral("NotConnected");
    case VideoComponent::Failure::NoIosForm:
        return QStringLiteral("NoIosForm");
    case VideoComponent::Failure::DeviceRefused:
        return QStringLiteral("DeviceRefused");
    case VideoComponent::Failure::DeviceMissing:
        return QStringLiteral("DeviceMissing");
    }
    return QString();
}

// Why the RTMP layer will not connect to url.
QString urlRefusal(const QString& url)
{
    // The URL is parsed again just to find a reason for the log. A parse error comes first, then
    // missing TLS for a secure URL, and the general text is what remains.
    const auto parsed = rtmp::RtmpUrl::parse(url);
    if (!parsed)
        return parsed.error();
    if (parsed->secure && !QSslSocket::supportsSsl())
        return QStringLiteral("rtmps needs TLS, which this build lacks");
    return QStringLiteral("the RTMP layer refused it");
}

} // namespace

VideoComponent::VideoComponent(runtime::Runtime& runtime, log::LogFacade& log, VisitApplication& application,
                               const media::DeviceCatalog& devices, util::Device device, QObject* parent)
    : VisitMedia(parent),
      _runtime(runtime),
      _log(log, CLASS_NAME),
      _logFacade(log),
      myApp(application),
      _devices(devices),
      _device(std::move(device)),
      _persist(runtime.store()),
      _cameras(devices.cameraNames()),
      _soundOutput(devices.openSoundOutput()),
      _reconnectTimer(runtime.createTimer(RECONNECT_DELAY_MS, 1)),
      _connectTimer(runtime.createTimer(CONNECT_TIMEOUT_MS, 1)),
      _retired(std::make_unique<QObject>())
{
    connect(_reconnectTimer.get(), &runtime::Timer::tick, this, &VideoComponent::connectToServer);
    connect(_connectTimer.get(), &runtime::Timer::tick, this, &VideoComponent::connectTimedOut);
}

VideoComponent::~VideoComponent()
{
    _reconnectTimer->reset();
    _connectTimer->reset();
    for (const QPointer<ServerPing>& ping : _pings)
        if (ping)
            disconnect(ping, nullptr, this, nullptr);
    endServerLogging();
    // The quality objects observe the settings and the streams; the display
    // observes the player. Both go before what they observe.
    delete _bitrateAdapter;
    delete _qualityMonitor;
    delete _bwtest;
    endSizePolls();
    delete _remoteVideo;
    if (_connection)
        disconnect(_connection.get(), nullptr, this, nullptr);
    if (_publishStream)
        disconnect(_publishStream.get(), nullptr, this, nullptr);
    if (_remoteStream)
        disconnect(_remoteStream.get(), nullptr, this, nullptr);
    _retired.reset();
}

// Takes over ownership, so a caller holding a unique_ptr must pass release(), or the object would
// be deleted twice. The new parent makes sure the object goes with the component even if the event
// loop does not run again.
void VideoComponent::retire(QObject* object)
{
    if (object == nullptr)
        return;
    object->setParent(_retired.get());
    object->deleteLater();
}

// The line is written before the signal goes out, so a listener that reacts to failed finds the
// cause already logged.
void VideoComponent::logFailure(Failure kind, const QString& message, const QString& where)
{
    _log.error(QStringLiteral("{0} {1}\n{2}"), {failureName(kind), message, where});
    Q_EMIT failed(kind);
}

bool VideoComponent::reconnecting() const { return _reconnectTimer->running(); }

// --- Start-up and shutdown ---------------------------------------------------

void VideoComponent::startup(const util::VisitParameters& parameters)
{
    myApp.logViewEnter();
    _log.debug(QStringLiteral("startup"));
    setupCamera();
    getMicrophone();
    applyMicrophoneSettings();
    applyBandwidthCaps();
    _connectionUrl = parameters.visitUrl().value_or(QString());
    _publishStreamName = parameters.publishName();
    _remoteStreamName = parameters.playName();
    _log.debug(QStringLiteral("url={0} publish={1}, play={2}"),
               {log::outside(_connectionUrl), log::outside(_publishStreamName), log::outside(_remoteStreamName)});
    _recovering = false;
    connectToServer();
    setMicrophoneVolume(parameters.microphoneVolume(), parameters.microphoneBoost());
    setMicrophoneAudioQuality(parameters.microphoneAudioQuality());
    setSpeakerVolume(parameters.speakerVolume());
    setMicrophoneEchoSuppression(parameters.microphoneEchoSuppressionEnable());
    setCameraMaxFps(parameters.cameraMaxFps());
    setCameraVideoQuality(parameters.cameraVideoQuality());
    setMaxBandwidth(parameters.maxBandwidth());
    setCameraResolution(parameters.cameraResolution());
    setPipPosition(parameters.pipPosition());
}

void VideoComponent::shutdown()
{
    _log.debug(QStringLiteral("shutdown"));
    // A loss reported before the shutdown no longer leads anywhere.
    _reconnectTimer->reset();
    for (const QPointer<ServerPing>& ping : _pings)
        if (ping)
            disconnect(ping, nullptr, this, nullptr);
    _pings.clear();
    // Monitoring stops before the monitors are discarded, and both come before disconnectAll takes
    // away the streams.
    stopMonitoringQuality();
    discardQualityMonitors();
    disconnectAll();
    // Unlike endServerLogging, this resets the function log without asking the flag first.
    _serverLoggingSet = false;
    myApp.setFunctionLogging(log::LogThreshold::None, {});
}

void VideoComponent::endServerLogging()
{
    // Without this test, destroying a component that has no server logging set would still reset
    // the application's function log.
    if (!_serverLoggingSet)
        return;
    _serverLoggingSet = false;
    myApp.setFunctionLogging(log::LogThreshold::None, {});
}

// --- Connection --------------------------------------------------------------

void VideoComponent::connectToServer()
{
    _reconnectTimer->reset();
    disconnectAll();
    auto connection = std::make_unique<rtmp::Connection>(_runtime);
    rtmp::Connection* c = connection.get();
    connect(c, &rtmp::Connection::status, this, &VideoComponent::connection_netStatus);
    const QPointer<VideoComponent> self(this);
    ServerCalls::install(c->client(), *this, [self, c] { return self && self->_connection.get() == c; });
    if (!c->connectTo(_connectionUrl)) {
        disconnect(c, nullptr, this, nullptr);
        retire(connection.release());
        logFailure(Failure::UrlRefused,
                   QStringLiteral("cannot connect to \"%1\": %2").arg(_connectionUrl, urlRefusal(_connectionUrl)),
                   QStringLiteral("VideoComponent.connectToServer"));
        // No status will ever come for this address: the visit cannot go on.
        shutdown();
        Q_EMIT internalErrorEvent(InternalErrorEvent(InternalErrorEvent::name));
        return;
    }
    _connection = std::move(connection);
    _connectTimer->start();
}

void VideoComponent::disconnectAll()
{
    _connectTimer->reset();
    // A ping of this connection has nothing left to judge.
    for (const QPointer<ServerPing>& ping : _pings)
        if (ping)
            disconnect(ping, nullptr, this, nullptr);
    _pings.clear();
    disconnectPublishStream();
    disconnectRemoteStream();
    if (_connection) {
        // Unsubscribed first, so the close reports nothing here.
        disconnect(_connection.get(), nullptr, this, nullptr);
        _connection->close();
        retire(_connection.release());
    }
}

void VideoComponent::connection_netStatus(const rtmp::Status& status)
{
    _log.info(QStringLiteral("Connection: {0}: {1}"), {log::outside(status.code), log::outside(status.description)});
    const QString& code = status.code;
    if (code == rtmp::codes::CONNECT_SUCCESS) {
        _connectTimer->reset();
        prepareQualityMonitors();
        startMonitoringQuality();
        if (_publishStreamName && !_publishStreamName->isEmpty())
            publishStream(*_publishStreamName);
        if (_remoteStreamName && !_remoteStreamName->isEmpty())
            receiveStream(*_remoteStreamName);
        return;
    }
    static const QString TOLMAK_REJECTED = QStringLiteral("Tolmak.Connect.Rejected");
    static const QString TOLMAK_CLOSED = QStringLiteral("Tolmak.Connect.ClosedByServer");
    if (code == rtmp::codes::CONNECT_CLOSED || code == rtmp::codes::CONNECT_REJECTED ||
        code == rtmp::codes::CONNECT_INVALID_APP || code == rtmp::codes::CONNECT_FAILED || code == TOLMAK_REJECTED) {
        shutdown();
        Q_EMIT internalErrorEvent(InternalErrorEvent(InternalErrorEvent::name));
    } else if (code == TOLMAK_CLOSED) {
        shutdown();
        Q_EMIT visitEndedEvent(VisitEndedEvent(VisitEndedEvent::name));
    }
}

void VideoComponent::checkServerConnection()
{
    if (!_connection)
        return;
    // It releases itself once its wait is over; as a child it goes with the component at the latest.
    auto* ping = new ServerPing(_runtime, _logFacade, _connection.get(), this);
    // Subscribed before start, so the verdict cannot be missed.
    connect(ping, &ServerPing::connectionLostEvent, this, &VideoComponent::onConnectionLost);
    // A guarded pointer turns null once its ping has deleted itself. Removing those here keeps the
    // list from growing with each check.
    _pings.erase(std::remove_if(_pings.begin(), _pings.end(), [](const QPointer<ServerPing>& p) { return p.isNull(); }),
                 _pings.end());
    _pings.emplace_back(ping);
    ping->start();
}

void VideoComponent::onConnectionLost()
{
    _log.info(QStringLiteral("Connection lost"));
    _recovering = true;
    stopMonitoringQuality();
    discardQualityMonitors();
    _reconnectTimer->start();
}

void VideoComponent::connectTimedOut()
{
    if (!_connection || _connection->isConnected())
        return;
    const QString description = QStringLiteral("no answer from the media server within %1 ms").arg(CONNECT_TIMEOUT_MS);
    _log.warn(QStringLiteral("Connecting: {0}"), {description});
    if (!_recovering) {
        connection_netStatus({rtmp::codes::CONNECT_FAILED, description, QStringLiteral("error")});
        return;
    }
    // During an outage the server may be silent for longer than one attempt:
    // that is one more loss, not the end of the visit.
    disconnectAll();
    onConnectionLost();
}

// --- The server's calls ------------------------------------------------------

void VideoComponent::serverConnectionStatus(const rtmp::Status& status) { connection_netStatus(status); }

void VideoComponent::serverPublishStreamStatus(const rtmp::Status& status)
{
    // A status can arrive after the stream was dropped; it then has nothing to apply to and is
    // ignored without a log line.
    if (_publishStream)
        handleTolmakStreamStatus(_publishStream.get(), status);
}

void VideoComponent::serverPlaybackStreamStatus(const QString& streamName, const rtmp::Status& status)
{
    // The name must match the stream played now, so a late status of an earlier stream does not
    // act on its successor.
    if (_remoteStreamName && streamName == *_remoteStreamName && _remoteStream)
        handleTolmakStreamStatus(_remoteStream.get(), status);
}

void VideoComponent::serverSetPlayStream(const QString& streamName) { handleTolmakSetPlayStream(streamName); }

void VideoComponent::serverSetLogging(const QString& level)
{
    _log.debug(QStringLiteral("onTolmakSetServerLogging called with {0}"), {log::outside(level)});
    setLogging(level);
}

void VideoComponent::serverBandwidthDone(const rtmp::AmfValues& arguments)
{
    const QString down = ServerCalls::joinedText(arguments[0]);
    const QString latency = ServerCalls::joinedText(arguments.size() > 3 ? arguments[3] : rtmp::AmfValue());
    _log.debug(QStringLiteral("FMS: down={0}Kbps latency={1}ms"), {log::outside(down), log::outside(latency)});
    if (_bwtest)
        _bwtest->start();
}

void VideoComponent::serverCallIgnored(const QString& call, const QString& reason)
{
    _log.warn(QStringLiteral("{0} ignored: {1}"), {call, log::outside(reason)});
}

void VideoComponent::remoteMessageIgnored(const QString& message, const QString& reason)
{
    _log.warn(QStringLiteral("{0} ignored: {1}"), {message, log::outside(reason)});
}

// --- Server logging ----------------------------------------------------------

void VideoComponent::setLogging(const QString& level)
{
    // The comparison is exact: "DEBUG" and "INFO" switch logging on, and anything else, "debug"
    // included, switches it off.
    log::LogThreshold threshold = log::LogThreshold::None;
    if (level == QLatin1String("DEBUG"))
        threshold = log::LogThreshold::Debug;
    else if (level == QLatin1String("INFO"))
        threshold = log::LogThreshold::Info;
    // The application keeps the callback, possibly longer than this component lives, so it holds a
    // guarded pointer.
    const QPointer<VideoComponent> self(this);
    // Set for None as well, since a callback is handed over in that case too and endServerLogging
    // has to replace it.
    _serverLoggingSet = true;
    myApp.setFunctionLogging(threshold, [self](const QString& line) {
        if (self)
            self->serverLog(line);
    });
    if (threshold == log::LogThreshold::None)
        return;
    const runtime::AppInfo& descriptor = myApp.applicationDescriptor();
    _log.info(QStringLiteral("user agent={0} {1} in ") + descriptor.runtimeName + QStringLiteral(" {2}"),
              {descriptor.name, descriptor.version, descriptor.runtimeVersion});
}

void VideoComponent::serverLog(const QString& line)
{
    // No log line here: it would come back through the function log.
    if (_connection)
        _connection->call(SERVER_LOG_CMD, std::nullopt, {rtmp::AmfValue::string(line)});
}

// --- Visit commands ----------------------------------------------------------

void VideoComponent::dispatchNotificationEvent(const QString& description)
{
    // A description that is no visit command yields nothing and is dropped here without a log
    // line.
    const auto event = readVisitCommand(description);
    if (!event)
        return;
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // The choice is made at compile time because each signal takes its own event type; a
            // plain if would have to compile every branch for every type. The last branch takes
            // whatever remains, so a new event type needs its own branch before it.
            if constexpr (std::is_same_v<E, CheckedInEvent>)
                Q_EMIT checkedInEvent(e);
            else if constexpr (std::is_same_v<E, ExtendEvent>)
                Q_EMIT extendEvent(e);
            else if constexpr (std::is_same_v<E, SuspendEvent>)
                Q_EMIT suspendEvent(e);
            else if constexpr (std::is_same_v<E, StopEvent>)
                Q_EMIT stopEvent(e);
            else
                Q_EMIT messageEvent(e);
        },
        *event);
}

} // namespace kivora::videovisit
