// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/QualityMonitor.h"

#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"
#include "util/NumberText.h"
#include "videovisit/MonitoredStream.h"

#include <QPointer>
#include <QStringList>

namespace kivora::videovisit {

using util::numberText;
using util::shorten;

// Samples two streams on one timer and judges them on a slower one. monitor() fills the four
// moving averages; notify() reads them together with the streams' momentary figures, logs a line,
// rates the played stream and then reports outgoing loss. The level, the last playing time and the
// problem countdown carry over from one judgement to the next. Listeners run inside a judgement,
// so what is needed after the first signal is computed before it.
QualityMonitor::QualityMonitor(runtime::Runtime& runtime, log::LogFacade& log, QObject* parent)
    : QObject(parent),
      _log(log, QStringLiteral("QualityMonitor")),
      _monitorTimer(runtime.createTimer(MONITOR_INTERVAL, 0)),
      _notifyTimer(runtime.createTimer(NOTIFY_INTERVAL, 0))
{
    connect(_monitorTimer.get(), &runtime::Timer::tick, this, &QualityMonitor::monitor);
    connect(_notifyTimer.get(), &runtime::Timer::tick, this, &QualityMonitor::notify);
}

// Defined here because the unique_ptr members need the complete MonitoredStream and Timer types to
// delete them.
QualityMonitor::~QualityMonitor() = default;

void QualityMonitor::start()
{
    _monitorTimer->start();
    _notifyTimer->start();
}

void QualityMonitor::stop()
{
    _monitorTimer->reset();
    _notifyTimer->reset();
    // Fresh windows keep samples from before the stop out of the averages after the next start.
    _remoteLossRate = MovingAverage(LOSS_SAMPLE_SIZE);
    _remoteVideoRate = MovingAverage(VIDEO_RATE_SAMPLE_SIZE);
    _publishLossRate = MovingAverage(LOSS_SAMPLE_SIZE);
    _publishVideoRate = MovingAverage(VIDEO_RATE_SAMPLE_SIZE);
    // With 0 here the first judgement after a restart cannot take an unchanged playing time for a
    // stall.
    _previousRemoteTime = 0;
}

void QualityMonitor::setRemoteStream(rtmp::Stream* stream, const QString& name)
{
    setRemoteStream(monitoredStream(stream), name);
}

void QualityMonitor::setRemoteStream(std::unique_ptr<MonitoredStream> stream, const QString& name)
{
    // A refused call keeps the former stream and name together; they are replaced only as a pair.
    if (!stream || name.isEmpty()) {
        _log.error(QStringLiteral("invalid inputs: remoteStream={0}, remoteStreamName={1}"),
                   {stream ? log::LogValue(stream->name()) : log::LogValue(),
                    name.isNull() ? log::LogValue() : log::LogValue(name)});
        return;
    }
    _remoteStream = std::move(stream);
    _remoteStreamName = name;
}

void QualityMonitor::setPublishStream(rtmp::Stream* stream) { setPublishStream(monitoredStream(stream)); }

void QualityMonitor::setPublishStream(std::unique_ptr<MonitoredStream> stream)
{
    if (!stream) {
        _log.error(QStringLiteral("invalid input: publishStream is null"));
        return;
    }
    _publishStream = std::move(stream);
}

bool QualityMonitor::remoteAvailable() const { return _remoteStream && _remoteStream->available(); }

bool QualityMonitor::publishAvailable() const { return _publishStream && _publishStream->available(); }

// At one sample every 500 ms the loss windows cover 5 seconds and the rate windows 10. The
// published stream is sampled only while there is a played one.
void QualityMonitor::monitor()
{
    if (!remoteAvailable())
        return;
    _remoteLossRate.push(_remoteStream->videoLossRate());
    _remoteVideoRate.push(_remoteStream->videoBytesPerSecond());
    if (!publishAvailable())
        return;
    _publishLossRate.push(_publishStream->videoLossRate());
    _publishVideoRate.push(_publishStream->videoBytesPerSecond());
}

void QualityMonitor::notify()
{
    if (!remoteAvailable())
        return;
    // The first two ticks only wait, so the first judgement comes with the third, about 15 seconds
    // after start().
    if (_notifyTimer->currentCount() <= NOTIFY_TIMER_MIN) {
        _log.debug(QStringLiteral("waiting for more data"));
        return;
    }
    logStats();
    const double remoteLoss = _remoteLossRate.average();
    // Without a published stream (the server may stop it) the played one is judged alone.
    const bool publishing = publishAvailable();
    // Computed before any listener runs: if one deleted the published stream, its rate would read
    // 0 and count as total loss.
    const double publishLoss = publishing ? adjustPublishLoss() : 0;
    // False means the monitor is gone, so no member may be touched after it.
    if (!handleRemoteQuality(remoteLoss, publishing))
        return;
    if (publishing && publishLoss > VIDEO_LOSS_RATE_THRESHOLD)
        Q_EMIT publishStreamVideoLoss(
            PublishStreamVideoLossEvent(PublishStreamVideoLossEvent::PUBLISH_STREAM_VIDEO_LOSS, publishLoss));
}

// Gives the average loss, corrected by the stream's momentary figures.
double QualityMonitor::adjustPublishLoss()
{
    double loss = _publishLossRate.average();
    const double srtt = _publishStream->srttMs();
    // A slow connection is enough for a report by itself: an average loss of 0.02 with an SRTT of
    // 600 ms gives 0.12, over the threshold of 0.05.
    if (srtt > SRTT_THRESHOLD) {
        _log.debug(QStringLiteral("SRTT {0}ms > {1}ms, so adding {2} to {3}"),
                   {srtt, SRTT_THRESHOLD, SRTT_LOSS_RATE_ADD, shorten(loss)});
        loss += SRTT_LOSS_RATE_ADD;
    }
    // Tests the momentary rate, not the average, and replaces the loss worked out so far,
    // including the SRTT addition.
    if (_publishStream->videoBytesPerSecond() < 1) {
        _log.warn(QStringLiteral("no publish data; setting loss to 100%"));
        loss = PublishStreamVideoLossEvent::NO_VIDEO;
    }
    return loss;
}

bool QualityMonitor::handleRemoteQuality(double remoteLoss, bool publishing)
{
    // Sent at each judgement with loss over the threshold, not only when the level changes.
    if (publishing && remoteLoss > VIDEO_LOSS_RATE_THRESHOLD)
        _publishStream->send(NOTIFY_CMD,
                             {rtmp::AmfValue::string(_remoteStreamName), rtmp::AmfValue::number(remoteLoss)});

    const qint32 level = getNewRemoteQualityLevel();
    QString changeType;
    // LOW_QUALITY is reported once on entry, NONEXISTENT every time it comes up. This test runs
    // before the one for improvement, so a move from NONEXISTENT to LOW_QUALITY also goes out as
    // DEGRADATION.
    if ((level == LOW_QUALITY && _qualityLevel != LOW_QUALITY) || level == NONEXISTENT)
        changeType = DEGRADATION;
    else if (level > _qualityLevel)
        changeType = IMPROVEMENT;
    if (!changeType.isEmpty()) {
        const QPointer<QualityMonitor> self(this);
        Q_EMIT remoteStreamQuality(
            RemoteStreamQualityEvent(RemoteStreamQualityEvent::REMOTE_STREAM_QUALITY, changeType, level));
        if (!self)
            return false;
    }
    // Stored after the signal, so a listener that calls qualityLevel() still gets the former
    // level.
    _qualityLevel = level;
    return true;
}

// Call it once per judgement: it stores the playing time and may count down the major problems, so
// a second call would see a stalled stream.
qint32 QualityMonitor::getNewRemoteQualityLevel()
{
    const bool liveDelayProblem = _remoteStream->liveDelay() > LIVE_DELAY_RESTART_THRESHOLD;
    const double time = _remoteStream->time();
    // A playing time of 0 means playback has not begun; a standing clock or missing video is no
    // problem yet, but a long live delay is.
    const bool started = time != 0;
    // The same time at two judgements in a row, say 12.4 s and 12.4 s, means that playback stands
    // still.
    const bool timeProblem = started && time == _previousRemoteTime;
    const bool noVideo = started && _remoteStream->videoBytesPerSecond() == 0;
    qint32 level = HIGH_QUALITY;
    if (liveDelayProblem || timeProblem || noVideo)
        level = handleMajorRemoteVideoProblem(liveDelayProblem, timeProblem, noVideo);
    else if (_remoteVideoRate.average() < LOW_QUALITY_THRESHOLD_BPS)
        level = LOW_QUALITY;
    _previousRemoteTime = time;
    return level;
}

// Under a lasting problem the countdown from 3 gives LOW_QUALITY, LOW_QUALITY, NONEXISTENT and
// then begins again. Judgements without a problem do not refill it, so the three need not follow
// each other directly.
qint32 QualityMonitor::handleMajorRemoteVideoProblem(bool liveDelayProblem, bool timeProblem, bool noVideo)
{
    --_majorProblemsBeforeRestart;
    _log.debug(
        QStringLiteral("major problem detected: liveDelayProblem={0}; timeProblem={1}; noVideo={2}; remaining={3}"),
        {liveDelayProblem, timeProblem, noVideo, _majorProblemsBeforeRestart});
    if (_majorProblemsBeforeRestart <= 0) {
        _majorProblemsBeforeRestart = MAJOR_PROBLEM_THRESHOLD;
        return NONEXISTENT;
    }
    return LOW_QUALITY;
}

// Writes one tab-separated line, with a part for each stream that is available. Rates and losses
// are window averages, losses as percentages; delay, SRTT, frame rate and playing time are
// momentary.
void QualityMonitor::logStats()
{
    QStringList elements;
    if (publishAvailable()) {
        elements << QStringLiteral("out") << shorten(_publishVideoRate.average()) + QStringLiteral("Bps")
                 << shorten(_publishLossRate.average() * 100) + QStringLiteral("%")
                 << QStringLiteral("ld=") + shorten(_publishStream->liveDelay()) + QStringLiteral("s")
                 << QStringLiteral("SRTT=") + numberText(_publishStream->srttMs()) + QStringLiteral("ms");
    }
    if (remoteAvailable()) {
        elements << QStringLiteral("in") << shorten(_remoteVideoRate.average()) + QStringLiteral("Bps")
                 << shorten(_remoteStream->currentFps()) + QStringLiteral("fps")
                 << shorten(_remoteLossRate.average() * 100) + QStringLiteral("%")
                 << QStringLiteral("ld=") + shorten(_remoteStream->liveDelay()) + QStringLiteral("s")
                 << QStringLiteral("t=") + numberText(_remoteStream->time()) + QStringLiteral("s");
    }
    QString line;
    for (const QString& element : elements)
        line += element + QLatin1Char('\t');
    _log.debug(line);
}

} // namespace kivora::videovisit
