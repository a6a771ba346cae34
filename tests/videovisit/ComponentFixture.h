// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// The media component on the real RTMP and media layers: our server role with
// the media server's side of the contract on a loopback port, synthetic
// devices, and an "other party" on its own connection that publishes the name
// the component plays and plays the name it publishes. The component's
// timers run on simulated time; the sockets and the coders are real.

#include "Fakes.h"
#include "Loopback.h"

#include "log/CustomTarget.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SoundOutput.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/runtime/QtRuntime.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "support/RtmpTestSupport.h"
#include "util/Device.h"
#include "util/VisitParameters.h"
#include "videovisit/PublishStreamClient.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/RemoteStreamClient.h"
#include "videovisit/VideoComponent.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kivora::videovisit::test {

inline const QString PUBLISH_NAME = QStringLiteral("visitor_42");
inline const QString PLAY_NAME = QStringLiteral("other_42");
inline const QString MAPPED_PUBLISH_NAME = QStringLiteral("mp4:visitor_42.f4v");
inline const QString MAPPED_PLAY_NAME = QStringLiteral("mp4:other_42.f4v");
inline constexpr int ANSWER_DELAY_MS = 50;

// A status record as the server's status calls carry it.
inline rtmp::AmfValue statusRecord(const QString& code, const QString& description = QString())
{
    return rtmp::amfObject({{QStringLiteral("code"), rtmp::AmfValue::string(code)},
                            {QStringLiteral("description"), rtmp::AmfValue::string(description)}});
}

// The visit's settings as the settings service would give them.
struct VisitSettings {
    std::optional<QString> url; // none: the visit carries no serverMrl
    std::optional<QString> publishName = PUBLISH_NAME;
    std::optional<QString> playName = PLAY_NAME;
    int microphoneVolume = 80;
    int microphoneBoost = 0;
    int audioQuality = 6;
    int speakerVolume = 100;
    bool echoSuppression = false;
    int maxFps = 15;
    int videoQuality = 85;
    int maxBandwidth = 0;
    int resolution = 3; // CIF
    int pipPosition = 1;

    util::VisitParameters parameters() const
    {
        services::CurrentVisitationInfo visit;
        visit.setServerMrl(url);
        visit.setPublishName(publishName);
        visit.setPlayName(playName);
        services::AudioVideoSettings av;
        av.setMicrophoneVolumeSet(microphoneVolume);
        av.setMicrophoneBoostSet(microphoneBoost);
        av.setMicrophoneAudioQualitySet(audioQuality);
        av.setSpeakerVolumeSet(speakerVolume);
        av.setMicrophoneEchoSuppressionEnable(echoSuppression);
        av.setCameraMaxFpsSet(maxFps);
        av.setCameraVideoQualitySet(videoQuality);
        av.setMaxBandwidthSet(maxBandwidth);
        av.setCameraResolutionSet(resolution);
        av.setPipPositionSet(pipPosition);
        return util::VisitParameters(visit, av);
    }
};

// The application as the component sees it, with the shell's wiring of the
// function log onto a real CustomTarget when one is given.
class FakeApplication final : public VisitApplication {
public:
    explicit FakeApplication(const runtime::AppInfo& info) : _info(info) {}

    void logViewEnter() override { ++viewEnters; }
    void setFunctionLogging(log::LogThreshold threshold, LogFunction function) override
    {
        loggingCalls.push_back({threshold, static_cast<bool>(function)});
        if (target) {
            target->setMinFunctionLevel(threshold);
            target->setLogFunction(std::move(function));
        }
    }
    const runtime::AppInfo& applicationDescriptor() const override { return _info; }

    struct LoggingCall {
        log::LogThreshold threshold;
        bool hasReceiver;
    };
    int viewEnters = 0;
    std::vector<LoggingCall> loggingCalls;
    log::CustomTarget* target = nullptr;

private:
    const runtime::AppInfo& _info;
};

// Hands every record to the real log target and keeps it for the test.
class TeeTarget final : public log::LogTarget {
public:
    TeeTarget(log::LogTarget& first, log::LogTarget& second) : _first(first), _second(second) {}
    void log(const log::LogRecord& record) override
    {
        _first.log(record);
        _second.log(record);
    }

private:
    log::LogTarget& _first;
    log::LogTarget& _second;
};

// Every outward event of the component, by type name, with the last payloads.
struct EventLog {
    explicit EventLog(VisitMedia& media)
    {
        auto add = [this](const QString& type) { types << type; };
        QObject::connect(&media, &VisitMedia::checkedInEvent, [add](const CheckedInEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::messageEvent, [this, add](const MessageEvent& e) {
            messages << e.message();
            add(e.type());
        });
        QObject::connect(&media, &VisitMedia::extendEvent, [this, add](const ExtendEvent& e) {
            extensions.push_back(e.secondsRemaining());
            add(e.type());
        });
        QObject::connect(&media, &VisitMedia::suspendEvent, [add](const SuspendEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::stopEvent, [add](const StopEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::visitResumedEvent, [add](const VisitResumedEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::visitEndedEvent, [add](const VisitEndedEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::internalErrorEvent,
                         [add](const InternalErrorEvent& e) { add(e.type()); });
        QObject::connect(&media, &VisitMedia::pipChangedEvent, [this, add](const PIPChangedEvent& e) {
            pipPositions.push_back(e.position());
            pipCameras.push_back(e.camera());
            add(e.type());
        });
        QObject::connect(&media, &VisitMedia::publishVideoQualityEvent, [this, add](const VideoQualityEvent& e) {
            quality << e.toString();
            add(e.type());
        });
        QObject::connect(&media, &VisitMedia::remoteVideoQualityEvent, [this, add](const VideoQualityEvent& e) {
            quality << e.toString();
            add(e.type());
        });
    }
    qsizetype count(const QString& type) const { return types.count(type); }
    // The events other than self-view changes, in order.
    QStringList visitEvents() const
    {
        QStringList out;
        for (const QString& t : types)
            if (t != PIPChangedEvent::name)
                out << t;
        return out;
    }
    void clear()
    {
        types.clear();
        messages.clear();
        extensions.clear();
        pipPositions.clear();
        pipCameras.clear();
        quality.clear();
    }

    QStringList types;
    QStringList messages;
    std::vector<qint32> extensions;
    std::vector<qint32> pipPositions;
    std::vector<media::Camera*> pipCameras;
    QStringList quality;
};

// The other party: publishes the component's play name, plays its publish
// name, keeps the data messages the component sends, and sends its own.
// With media, a synthetic camera and microphone publish and what arrives is decoded.
struct OtherParty {
    OtherParty(runtime::Runtime& rt, runtime::Runtime& deviceRuntime, const QString& url, bool withMedia,
               QString publishName = MAPPED_PLAY_NAME)
        : party(rt, url),
          _rt(rt),
          _deviceRuntime(deviceRuntime),
          _withMedia(withMedia),
          _publishName(std::move(publishName))
    {}

    bool publish()
    {
        if (!party.connected || !party.publish(_publishName))
            return false;
        if (_withMedia) {
            camera = std::make_unique<media::SyntheticCamera>(QStringLiteral("other camera"), true,
                                                              media::PermissionBehaviour::Granted,
                                                              QList<media::CaptureFormat>{}, _deviceRuntime.clock());
            microphone = std::make_unique<media::SyntheticMicrophone>(
                QStringLiteral("other microphone"), media::PermissionBehaviour::Granted,
                media::SyntheticSound::Kind::Speech, _deviceRuntime.clock());
            camera->setMode(320, 240, 15);
            microphone->setSilenceLevel(0);
            publisher = std::make_unique<media::StreamPublisher>(*party.published);
            publisher->attachCamera(camera.get());
            publisher->attachMicrophone(microphone.get());
        }
        return true;
    }
    // Plays the component's stream; call before or after the component publishes.
    bool play()
    {
        party.played = party.connection->createStream();
        if (!party.played)
            return false;
        rtmp::Stream* s = party.played.get();
        QObject::connect(s, &rtmp::Stream::status, [this](const rtmp::Status& st) { party.codes.push_back(st.code); });
        for (const QString& name : {VideoComponent::ON_VIDEO_MUTED, VideoComponent::ON_RESOLUTION_CHANGED,
                                    VideoComponent::ON_REQUEST_VIDEO_MUTED, QualityMonitor::NOTIFY_CMD})
            s->client().setHandler(name, [this, name](const rtmp::AmfValues& arguments) {
                received.push_back({name, arguments});
                return rtmp::AmfValue();
            });
        if (_withMedia)
            player = std::make_unique<media::StreamPlayer>(_rt, *s, nullptr);
        s->play(MAPPED_PUBLISH_NAME);
        return true;
    }
    void stopMedia()
    {
        if (publisher) {
            publisher->attachCamera(nullptr);
            publisher->attachMicrophone(nullptr);
        }
    }
    ~OtherParty() { stopMedia(); }

    // Data messages received from the component by name, in order.
    std::vector<rtmp::AmfValues> messages(const QString& name) const
    {
        std::vector<rtmp::AmfValues> out;
        for (const auto& [n, arguments] : received)
            if (n == name)
                out.push_back(arguments);
        return out;
    }
    void send(const QString& name, const rtmp::AmfValues& arguments = {}) { party.published->send(name, arguments); }

    Party party;
    std::unique_ptr<media::SyntheticCamera> camera;
    std::unique_ptr<media::SyntheticMicrophone> microphone;
    std::unique_ptr<media::StreamPublisher> publisher;
    std::unique_ptr<media::StreamPlayer> player;
    std::vector<std::pair<QString, rtmp::AmfValues>> received;

private:
    runtime::Runtime& _rt;
    runtime::Runtime& _deviceRuntime;
    bool _withMedia;
    QString _publishName;
};

// Our server role with the media server's side of the contract. Whether the
// server follows "checkBandwidth" with its "onBWCheck" and "onBWDone" (which
// start the component's bandwidth test) is the test's choice: off by
// default, since a test phase must not run out while simulated time jumps
// past it with the sockets standing still.
struct TestFacility final : rtmp::ServerHandler {
    explicit TestFacility(runtime::SimulatedRuntime& runtime) : contract(runtime), server(runtime, this)
    {
        listening = server.listen();
    }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port()); }
    void callLater(rtmp::ServerConnection& connection, const QString& name, const rtmp::AmfValues& arguments,
                   rtmp::LaterReply reply) override
    {
        if (name == facility::MediaServerContract::CHECK_BANDWIDTH) {
            ++bandwidthChecks;
            if (!followBandwidthCheck)
                return;
        }
        contract.callLater(connection, name, arguments, reply);
    }

    facility::MediaServerContract contract;
    rtmp::Server server;
    bool listening = false;
    bool followBandwidthCheck = false;
    int bandwidthChecks = 0;
};

// The component with synthetic devices against the facility, on simulated time.
class ComponentTest : public ::testing::Test {
protected:
    // Devices: a front camera and a microphone unless a test says otherwise.
    explicit ComponentTest(const QString& devices = QStringLiteral("camera:front,name=Front;microphone:speech"),
                           const QString& runtimeVersion = QStringLiteral("LNX 6.4.2"))
        : catalog(*deviceRuntime.runtime, media::DeviceSettings::parse(devices).value()), device(runtimeVersion)
    {
        area.setSize(QSizeF(1000, 600));
        // Answers wait on simulated time, so a chain of calls moves only with advance().
        facility.contract.setAnswerDelayMs(ANSWER_DELAY_MS);
        makeComponent();
        QObject::connect(&facility.server, &rtmp::Server::clientConnected,
                         [this](rtmp::ServerConnection* c) { serverConnections.emplace_back(c); });
    }
    ~ComponentTest() override
    {
        other.reset();
        component.reset();
        logs.facade.setTarget(nullptr);
    }
    void SetUp() override { ASSERT_TRUE(facility.listening); }

    // A new component on these synthetic devices in place of the fixture's.
    void useDevices(const QString& devices)
    {
        events.reset();
        component.reset();
        const auto settings = media::DeviceSettings::parse(devices);
        ASSERT_TRUE(settings) << settings.error().toStdString();
        ownCatalog = std::make_unique<media::DeviceCatalog>(*deviceRuntime.runtime, settings.value());
        makeComponent();
    }

    void makeComponent()
    {
        events.reset();
        component = std::make_unique<VideoComponent>(rt, logs.facade, app, ownCatalog ? *ownCatalog : catalog, device);
        component->setDisplayArea(&area);
        events = std::make_unique<EventLog>(*component);
    }

    VisitSettings visit() const
    {
        VisitSettings s;
        s.url = facility.url();
        return s;
    }

    // The other party publishing and playing, with or without media.
    void startOtherParty(bool withMedia = false, const QString& publishName = MAPPED_PLAY_NAME)
    {
        other = std::make_unique<OtherParty>(rt, *deviceRuntime.runtime, facility.url(), withMedia, publishName);
        ASSERT_TRUE(other->party.connected);
        ASSERT_TRUE(other->publish());
        ASSERT_TRUE(other->play());
        otherConnection = serverConnections.back();
    }

    // startup, and both streams started.
    void startVisit(const VisitSettings& settings)
    {
        component->startup(settings.parameters());
        ASSERT_TRUE(waitStreamsStarted()) << logs.target.lines.join(QLatin1Char('\n')).toStdString();
    }
    void startVisit() { startVisit(visit()); }

    bool waitStreamsStarted()
    {
        return wait([this] {
            const auto* published = PublishStreamClient::of(component->publishStream());
            const auto* played = RemoteStreamClient::of(component->remoteStream());
            return published && published->playbackStarted() && played && played->playbackStarted();
        });
    }

    // The server's side of the component's current connection.
    rtmp::ServerConnection* visitor() const
    {
        for (auto it = serverConnections.rbegin(); it != serverConnections.rend(); ++it)
            if (*it && *it != otherConnection)
                return *it;
        return nullptr;
    }
    // The server calls the component and waits for its answer: the result,
    // or none for an error answer (lastCallRefused) or no answer at all.
    std::optional<rtmp::AmfValue> callComponent(const QString& name, const rtmp::AmfValues& arguments)
    {
        std::optional<rtmp::AmfValue> answer;
        bool answered = false;
        lastCallRefused = false;
        rtmp::Responder responder{[&](const rtmp::AmfValue& v) {
                                      answer = v;
                                      answered = true;
                                  },
                                  [&](const rtmp::AmfValue&) {
                                      answered = true;
                                      lastCallRefused = true;
                                  }};
        if (!visitor() || !visitor()->call(name, responder, arguments))
            return std::nullopt;
        if (!wait([&] { return answered; }))
            return std::nullopt;
        return answer;
    }
    // The server calls the component expecting no answer, and waits until
    // the component has logged line.
    bool sendCall(const QString& name, const rtmp::AmfValues& arguments, const QString& line)
    {
        if (!visitor() || !visitor()->call(name, std::nullopt, arguments))
            return false;
        return wait([&] { return logged(line); });
    }
    // A status on the component's played or published stream, from the server.
    bool sendStreamStatus(bool played, const QString& code, const QString& description = QString())
    {
        rtmp::ServerConnection* c = visitor();
        if (!c)
            return false;
        const auto id = played ? c->playingStream(component->remoteStreamName().value_or(QString()))
                               : c->publishingStream(component->publishStreamName().value_or(QString()));
        if (!id)
            return false;
        const qsizetype before = logs.target.lines.size();
        c->sendStatus(*id, {code, description, QStringLiteral("status")});
        const QString line = QStringLiteral("Stream: %1: %2").arg(code, description);
        return wait([&] { return logs.target.lines.mid(before).contains(line); });
    }
    bool logged(const QString& line) const { return logs.has(line); }

    runtime::SimulatedRuntime rt;
    kivora::testing::TestRuntime deviceRuntime;
    LogCapture logs{rt.clock()};
    FakeApplication app{rt.appInfo()};
    media::DeviceCatalog catalog;
    util::Device device;
    TestFacility facility{rt};
    QQuickItem area;
    std::vector<QPointer<rtmp::ServerConnection>> serverConnections;
    rtmp::ServerConnection* otherConnection = nullptr;
    bool lastCallRefused = false;
    std::unique_ptr<OtherParty> other;
    std::unique_ptr<media::DeviceCatalog> ownCatalog;
    std::unique_ptr<VideoComponent> component;
    std::unique_ptr<EventLog> events;
};

} // namespace kivora::videovisit::test
