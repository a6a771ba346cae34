// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the media server's calls and the other party's data messages,
// as the media component's handlers receive them once AMF is decoded: the
// statuses ("onTolmak*"), "onBWCheck", "onBWDone", "onMetaData",
// "onResolutionChanged", "onAdaptiveQualityChange" and the other stream
// messages, with moves of the component's simulated clock between them.
//
// The component runs once for the whole run, on synthetic devices, connected
// to our server role with the media server's contract on a loopback port.
// Each input is a list of records: a selector byte (which handler, or a move
// of the clock), a 16-bit big-endian length and that many bytes of AMF0
// values, the arguments (what decodes of them). The records run one after
// another, as the messages of one read from the socket do; then the posted
// events and deferred deletions run, and a component that a status shut down
// connects again (the slow path, some 2 ms). Each input ends with a check
// that at most one of each quality object (monitor, adapter, bandwidth
// tester) is alive: a connection's quality objects go before the next
// connection's are made.

#include "MediaServerContract.h"

#include "log/LogFacade.h"
#include "log/MessageFormat.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "util/Device.h"
#include "util/VisitParameters.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/RemoteStreamClient.h"
#include "videovisit/ServerCalls.h"
#include "videovisit/VideoComponent.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace kivora;
using videovisit::RemoteStreamClient;
using videovisit::ServerCalls;
using videovisit::VideoComponent;

namespace {

// Calls on the connection, then messages on the played stream.
const QString* const CONNECTION_CALLS[] = {
    &ServerCalls::ON_STATUS,          &ServerCalls::ON_PUBLISH_STREAM_STATUS, &ServerCalls::ON_PLAYBACK_STREAM_STATUS,
    &ServerCalls::ON_SET_PLAY_STREAM, &ServerCalls::ON_SET_SERVER_LOGGING,    &ServerCalls::ON_BW_CHECK,
    &ServerCalls::ON_BW_DONE,
};
const QString* const STREAM_MESSAGES[] = {
    &RemoteStreamClient::ON_META_DATA,
    &RemoteStreamClient::ON_RESOLUTION_CHANGED,
    &RemoteStreamClient::ON_ADAPTIVE_QUALITY_CHANGE,
    &RemoteStreamClient::ON_VIDEO_MUTED,
    &RemoteStreamClient::ON_REQUEST_VIDEO_MUTED,
    &RemoteStreamClient::STOP_PLAY,
};
constexpr std::size_t CONNECTION_COUNT = std::size(CONNECTION_CALLS);
constexpr std::size_t STREAM_COUNT = std::size(STREAM_MESSAGES);
// Selectors past the handlers move the clock by the first argument's ms, at most this far.
constexpr double MAX_CLOCK_MOVE_MS = 10'000;
// Records of one input; more only repeat.
constexpr int MAX_RECORDS = 64;
constexpr int CONNECT_TIMEOUT_MS = 10'000;

// Formats every line as the file log would, and hands the function log's
// lines to its receiver, as the application does.
class FormattingTarget final : public log::LogTarget {
public:
    void log(const log::LogRecord& record) override
    {
        const QString line = log::formatMessage(record.message, record.values);
        if (function && record.tag == log::Logger::FUNCTION_LOG && log::admits(threshold, record.level))
            function(line);
    }
    log::LogThreshold threshold = log::LogThreshold::None;
    videovisit::VisitApplication::LogFunction function;
};

class Application final : public videovisit::VisitApplication {
public:
    Application(const runtime::AppInfo& info, FormattingTarget& target) : _info(info), _target(target) {}
    void logViewEnter() override {}
    void setFunctionLogging(log::LogThreshold threshold, LogFunction function) override
    {
        _target.threshold = threshold;
        _target.function = std::move(function);
    }
    const runtime::AppInfo& applicationDescriptor() const override { return _info; }

private:
    const runtime::AppInfo& _info;
    FormattingTarget& _target;
};

util::VisitParameters visitAt(const QString& url)
{
    services::CurrentVisitationInfo visit;
    visit.setServerMrl(url);
    visit.setPublishName(QStringLiteral("visitor_42"));
    visit.setPlayName(QStringLiteral("other_42"));
    services::AudioVideoSettings av;
    av.setCameraResolutionSet(1);
    av.setCameraMaxFpsSet(5);
    return util::VisitParameters(visit, av);
}

// Everything the component needs, made once for the run.
struct Rig {
    Rig()
        : deviceRuntime(deviceInfo()),
          catalog(deviceRuntime,
                  media::DeviceSettings::parse(QStringLiteral("camera:front;microphone:speech")).value()),
          device(QStringLiteral("LNX 6.4.2")),
          contract(rt),
          server(rt, &contract)
    {
        // Each start-up writes the camera's choice: on disk, a sync of the file each time.
        rt.keepStoreInMemory();
        facade.setTarget(&target);
        if (!server.listen())
            std::abort();
        area.setSize(QSizeF(640, 480));
        parameters = visitAt(QStringLiteral("rtmp://127.0.0.1:%1/visit").arg(server.port()));
        renew();
    }
    // A new component in place of the one there is, connected.
    void renew()
    {
        component.reset();
        settle();
        component = std::make_unique<VideoComponent>(rt, facade, app, catalog, device);
        component->setDisplayArea(&area);
        if (!start())
            std::abort();
    }
    runtime::AppInfo deviceInfo()
    {
        runtime::AppInfo info;
        info.storageDirectory = storage.path();
        return info;
    }

    // Connected: the server's calls reach the component.
    bool connected() const
    {
        const rtmp::Connection* c = component->connection();
        return c && c->isConnected();
    }
    // Connected anew, with both streams made.
    bool start()
    {
        component->shutdown();
        component->startup(*parameters);
        QElapsedTimer clock;
        clock.start();
        const auto ready = [this] { return connected() && component->publishStream() && component->remoteStream(); };
        // One pass at a time: a pass with a time slice keeps going for all of
        // it while the bandwidth test's chained calls, endless on a clock that
        // does not move, keep the socket busy.
        while (!ready() && clock.elapsed() < CONNECT_TIMEOUT_MS)
            QCoreApplication::processEvents();
        settle();
        return ready();
    }
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // The most of any one kind of quality object alive in the component.
    qsizetype qualityObjectsAlive() const
    {
        return std::max({component->findChildren<videovisit::QualityMonitor*>().size(),
                         component->findChildren<videovisit::BitrateAdapter*>().size(),
                         component->findChildren<videovisit::BandwidthTester*>().size()});
    }

    QTemporaryDir storage;
    runtime::SimulatedRuntime rt;
    runtime::QtRuntime deviceRuntime;
    FormattingTarget target;
    log::LogFacade facade{rt.clock()};
    Application app{rt.appInfo(), target};
    media::DeviceCatalog catalog;
    util::Device device;
    facility::MediaServerContract contract;
    rtmp::Server server;
    QQuickItem area;
    std::unique_ptr<VideoComponent> component;
    std::optional<util::VisitParameters> parameters;
};

void run(Rig& rig, std::uint8_t selector, const rtmp::AmfValues& arguments)
{
    const std::size_t which = selector % (CONNECTION_COUNT + STREAM_COUNT + 1);
    if (which < CONNECTION_COUNT) {
        if (rtmp::Connection* c = rig.component->connection())
            (void)c->client().invoke(*CONNECTION_CALLS[which], arguments);
    } else if (which < CONNECTION_COUNT + STREAM_COUNT) {
        if (rtmp::Stream* s = rig.component->remoteStream())
            (void)s->client().invoke(*STREAM_MESSAGES[which - CONNECTION_COUNT], arguments);
    } else {
        const double ms = !arguments.empty() && arguments[0].isNumber() ? arguments[0].toNumber() : 0;
        rig.rt.advance(qint64(ms >= 0 && ms <= MAX_CLOCK_MOVE_MS ? ms : 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    std::size_t at = 0;
    for (int records = 0; records < MAX_RECORDS && at + 3 <= size; ++records) {
        const std::uint8_t selector = data[at];
        const std::size_t length =
            std::min<std::size_t>((std::size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
        rtmp::Amf0Reader reader(reinterpret_cast<const char*>(data) + at + 3, length);
        at += 3 + length;
        rtmp::AmfValues arguments;
        while (!reader.atEnd()) {
            auto value = reader.read();
            if (!value)
                break;
            arguments.push_back(std::move(value).value());
        }
        run(rig, selector, arguments);
    }
    Rig::settle();
    if (rig.qualityObjectsAlive() > 1)
        std::abort();
    if (!rig.connected() && !rig.start())
        std::abort();
    return 0;
}
