// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "videovisit/MovingAverage.h"
#include "videovisit/events/PublishStreamVideoLossEvent.h"
#include "videovisit/events/QualityLevels.h"
#include "videovisit/events/RemoteStreamQualityEvent.h"

#include <QObject>

#include <memory>

namespace kivora::rtmp {
class Stream;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

class MonitoredStream;

// Watches the published and the played stream: samples their statistics
// every MONITOR_INTERVAL and judges every NOTIFY_INTERVAL, after
// NOTIFY_TIMER_MIN judgement ticks that only wait for data. A judgement
// tells the other party of loss on the played stream ("onAdaptiveQualityChange"
// on the published stream), rates the played stream (remoteStreamQuality when
// the rating falls or rises) and reports loss of the outgoing video
// (publishStreamVideoLoss), in that order, after one statistics line.
//
// Streams are observed: one that has gone counts as missing. Without a
// played stream the ticks do nothing until a new one is set; without a
// published stream (the server may stop it) the played stream is sampled
// and judged alone. Listeners run inside the judgement and may replace the
// played stream or delete the monitor.
class QualityMonitor : public QObject, public QualityLevels {
    Q_OBJECT
public:
    static constexpr int MONITOR_INTERVAL = 500;
    static constexpr int NOTIFY_INTERVAL = 5000;
    static constexpr int NOTIFY_TIMER_MIN = 2;
    static constexpr qint32 LOSS_SAMPLE_SIZE = 10;
    static constexpr qint32 VIDEO_RATE_SAMPLE_SIZE = 20;
    static constexpr double VIDEO_LOSS_RATE_THRESHOLD = 0.05;
    static constexpr double SRTT_THRESHOLD = 500;
    static constexpr double SRTT_LOSS_RATE_ADD = 0.1;
    static constexpr double LIVE_DELAY_RESTART_THRESHOLD = 10;
    static constexpr double LOW_QUALITY_THRESHOLD_BPS = 19200;
    static constexpr int MAJOR_PROBLEM_THRESHOLD = 3;
    static inline const QString NOTIFY_CMD = QStringLiteral("onAdaptiveQualityChange");
    static constexpr qint32 UNKNOWN = 0;

    QualityMonitor(runtime::Runtime& runtime, log::LogFacade& log, QObject* parent = nullptr);
    ~QualityMonitor() override;

    void start();
    // Stops both timers from zero and forgets the samples and the last
    // played time; the level and the major-problem countdown stay.
    void stop();

    // A missing stream or a missing or empty name is refused with an error line.
    void setRemoteStream(rtmp::Stream* stream, const QString& name);
    void setRemoteStream(std::unique_ptr<MonitoredStream> stream, const QString& name);
    // A missing stream is refused with an error line.
    void setPublishStream(rtmp::Stream* stream);
    void setPublishStream(std::unique_ptr<MonitoredStream> stream);

    double remoteAverageLossRate() const { return _remoteLossRate.average(); }
    double publishAverageLossRate() const { return _publishLossRate.average(); }
    // The played stream's level at the last judgement.
    qint32 qualityLevel() const { return _qualityLevel; }

Q_SIGNALS:
    void remoteStreamQuality(const kivora::videovisit::RemoteStreamQualityEvent& event);
    void publishStreamVideoLoss(const kivora::videovisit::PublishStreamVideoLossEvent& event);

private:
    void monitor();
    void notify();
    bool remoteAvailable() const;
    bool publishAvailable() const;
    void logStats();
    double adjustPublishLoss();
    // False when a listener deleted the monitor. The other party hears of
    // its loss only while there is a published stream to tell it on.
    bool handleRemoteQuality(double remoteLoss, bool publishing);
    qint32 getNewRemoteQualityLevel();
    qint32 handleMajorRemoteVideoProblem(bool liveDelayProblem, bool timeProblem, bool noVideo);

    log::Logger _log;
    std::unique_ptr<MonitoredStream> _publishStream;
    std::unique_ptr<MonitoredStream> _remoteStream;
    QString _remoteStreamName;
    MovingAverage _remoteLossRate{LOSS_SAMPLE_SIZE};
    MovingAverage _remoteVideoRate{VIDEO_RATE_SAMPLE_SIZE};
    MovingAverage _publishLossRate{LOSS_SAMPLE_SIZE};
    MovingAverage _publishVideoRate{VIDEO_RATE_SAMPLE_SIZE};
    qint32 _qualityLevel = UNKNOWN;
    int _majorProblemsBeforeRestart = MAJOR_PROBLEM_THRESHOLD;
    double _previousRemoteTime = 0;
    std::unique_ptr<runtime::Timer> _monitorTimer;
    std::unique_ptr<runtime::Timer> _notifyTimer;
};

} // namespace kivora::videovisit
