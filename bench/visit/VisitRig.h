// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// What the visit benchmarks share: the local facility with its other party in
// this process, and the media component with synthetic devices at the media
// settings' defaults, as the client runs it, on Qt's event loop.

#include "Facility.h"
#include "OtherParty.h"
#include "VisitServer.h"

#include "log/LogFacade.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/PlayPipeline.h"
#include "platform/runtime/QtRuntime.h"
#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"
#include "services/kivoramobilesettingsservice/beans/CurrentVisitationInfo.h"
#include "support/WaitFor.h"
#include "util/Device.h"
#include "util/VisitParameters.h"
#include "videovisit/VideoComponent.h"
#include "videovisit/VisitApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kivora::bench {

using kivora::test::waitFor;

// Milliseconds on a monotonic clock since the program started.
inline double nowMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e6;
}

// Runs the event loop for ms.
inline void runFor(int ms)
{
    const double end = nowMs() + ms;
    waitFor([end] { return nowMs() >= end; }, ms + 1000);
}

// The q-quantile by the nearest rank.
inline double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const auto rank = std::size_t(std::ceil(std::clamp(q, 0.0, 1.0) * double(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}
inline double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

// The load of the machine, shared with other work: /proc/loadavg's three figures.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

inline void printMachine()
{
    std::printf("cores: %u; load average (1, 5, 15 min): %s\n", std::thread::hardware_concurrency(),
                qPrintable(loadAverage()));
}

// The media settings' defaults as a visit's settings give them: CIF, up to
// 30 fps, picture quality 85, no bandwidth cap. Without a publish name the
// component only plays.
inline util::VisitParameters defaultVisit(const QString& url, const std::optional<QString>& publishName,
                                          const QString& playName)
{
    services::CurrentVisitationInfo visit;
    visit.setServerMrl(url);
    visit.setPublishName(publishName);
    visit.setPlayName(playName);
    services::AudioVideoSettings av;
    av.setMicrophoneVolumeSet(50);
    av.setMicrophoneBoostSet(0);
    av.setMicrophoneAudioQualitySet(6);
    av.setSpeakerVolumeSet(100);
    av.setMicrophoneEchoSuppressionEnable(false);
    av.setCameraMaxFpsSet(30);
    av.setCameraVideoQualitySet(85);
    av.setMaxBandwidthSet(0);
    av.setCameraResolutionSet(3);
    av.setPipPositionSet(0);
    return util::VisitParameters(visit, av);
}

// The application as the component sees it; server logging goes nowhere.
class BenchApplication final : public videovisit::VisitApplication {
public:
    explicit BenchApplication(runtime::AppInfo info) : _info(std::move(info)) {}
    void logViewEnter() override {}
    void setFunctionLogging(log::LogThreshold, LogFunction) override {}
    const runtime::AppInfo& applicationDescriptor() const override { return _info; }

private:
    runtime::AppInfo _info;
};

// Hands every log line to a listener (the benchmarks follow the component's
// statuses and its "Connection lost" by their lines).
class ListeningTarget final : public log::LogTarget {
public:
    void log(const log::LogRecord& record) override
    {
        if (listener)
            listener(record);
    }
    std::function<void(const log::LogRecord&)> listener;
};

// The media component with synthetic devices, on the client's own layers.
struct Visitor {
    explicit Visitor(runtime::QtRuntime& rt)
        : runtime(rt),
          logs(rt.clock()),
          application(rt.appInfo()),
          devices(rt, media::DeviceSettings::parse(QStringLiteral("on")).value()),
          device(rt.appInfo().runtimeVersion)
    {
        logs.setTarget(&target);
    }
    std::unique_ptr<videovisit::VideoComponent> makeComponent()
    {
        return std::make_unique<videovisit::VideoComponent>(runtime, logs, application, devices, device);
    }

    runtime::QtRuntime& runtime;
    ListeningTarget target;
    log::LogFacade logs;
    BenchApplication application;
    media::DeviceCatalog devices;
    util::Device device;
};

// The local facility in this process, with its other party, on a free loopback port.
struct LocalFacility {
    explicit LocalFacility(runtime::QtRuntime& rt) : out(&outText), err(&errText)
    {
        facility::FacilityOptions o;
        o.port = 0;
        o.readStandardInput = false;
        o.logFile = dir.filePath(QStringLiteral("messages.log"));
        facility = std::make_unique<facility::Facility>(rt, rt.clock(), o, out, err);
        started = facility->start().hasValue() &&
                  waitFor([this] { return facility->otherParty() && facility->otherParty()->isPublishing(); }, 30'000);
    }
    util::VisitParameters visit() const
    {
        const facility::FacilityOptions& o = facility->options();
        return defaultVisit(facility->visitUrl(), o.visitorPublishName(), o.visitorPlayName());
    }
    // The visitor's pictures the other party has decoded so far, on the stream it plays now.
    quint64 partyDecoded() const
    {
        const media::PlayPipeline* played = facility->otherParty()->playPipeline();
        return played ? played->statistics().decodedFrames : 0;
    }

    QTemporaryDir dir;
    QString outText;
    QString errText;
    QTextStream out;
    QTextStream err;
    std::unique_ptr<facility::Facility> facility;
    bool started = false;
};

} // namespace kivora::bench
