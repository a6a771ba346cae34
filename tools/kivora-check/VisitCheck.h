// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "RunningTotal.h"
#include "VisitReport.h"

#include "platform/media/PublishPipeline.h"
#include "platform/rtmp/Stream.h"

#include "platform/rtmp/Status.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime
namespace kivora::util {
class VisitParameters;
}
namespace kivora::videovisit {
class VideoComponent;
}

namespace kivora::check {

// The media steps of the pre-visit check, run on the real media component
// and judged from its signals and accessors: connect ("NetConnection.Connect.Success"
// within CONNECT_TIMEOUT_MS), the component's bandwidth test (a figure above
// 0 Kbps), its camera and microphone, publishing (the socket took video in
// every second of the publish time after Publish.Start) and playing (a
// decoded picture of the other party within PLAY_TIMEOUT_MS; nothing
// received at all counts as "other party not publishing", which passes).
// Everything is decided on the runtime's clock, every TICK_MS.
class VisitCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 100;
    static constexpr int CONNECT_TIMEOUT_MS = 5000;
    static constexpr int PUBLISH_START_TIMEOUT_MS = 5000;
    static constexpr int DEFAULT_PUBLISH_MS = 5000;
    static constexpr int PLAY_TIMEOUT_MS = 5000;
    // The server starts the component's test ("onBWDone"); one that has not
    // done so by then has the check start it.
    static constexpr int BANDWIDTH_START_MS = 3000;
    static constexpr int BANDWIDTH_TIMEOUT_MS = 8000;
    // A stream's rates are over the last second: the publish time is judged
    // from its first second on.
    static constexpr int RATE_WINDOW_MS = 1000;

    // runtime, component and report are observed and must outlive the check.
    VisitCheck(runtime::Runtime& runtime, videovisit::VideoComponent& component, VisitReport& report,
               int publishMs = DEFAULT_PUBLISH_MS, QObject* parent = nullptr);
    ~VisitCheck() override;

    // Starts the component with the visit's parameters and follows it.
    void start(const util::VisitParameters& parameters);
    // Fails every step still running with reason.
    void stop(const QString& reason);
    bool done() const { return _done; }

Q_SIGNALS:
    // Every step has been decided.
    void finished();

private:
    using Step = VisitReport::Step;

    void tick();
    void connectionStatus(const rtmp::Status& status);
    void connected();
    void checkBandwidth();
    void checkPublish();
    void checkPlay();
    void visitEnded(const QString& event);
    void finishIfDone();
    qint32 since(qint32 startMs) const;
    QString lastStatusText() const;

    runtime::Runtime& _runtime;
    videovisit::VideoComponent& _component;
    VisitReport& _report;
    const int _publishMs;
    std::unique_ptr<runtime::Timer> _tick;
    qint32 _startedMs = 0;
    std::optional<qint32> _connectedMs;
    std::optional<qint32> _publishStartedMs;
    std::optional<rtmp::Status> _lastStatus;
    std::optional<QString> _endedBy;
    // What went out over the publish time, across republishes and reconnections.
    RunningTotal<rtmp::Stream, media::PublishPipeline, 3> _published;
    int _publishChecks = 0;
    int _publishChecksWithVideo = 0;
    bool _testerSeenRunning = false;
    bool _testerStartedByCheck = false;
    bool _testerLost = false;
    bool _otherPartySentVideo = false;
    bool _done = false;
};

} // namespace kivora::check
