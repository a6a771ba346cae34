// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitCheck.h"

#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/Timer.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/VideoComponent.h"

namespace kivora::check {

// Subscribes before start() runs the component's startup, so an event that ends the visit during
// startup is still recorded. The timer is only created here; start() sets it going once a
// connection exists, and from then on tick() makes the decisions.
VisitCheck::VisitCheck(runtime::Runtime& runtime, videovisit::VideoComponent& component, VisitReport& report,
                       int publishMs, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _component(component),
      _report(report),
      _publishMs(publishMs),
      _tick(runtime.createTimer(TICK_MS, 0)),
      _published([](rtmp::Stream& stream, media::PublishPipeline& pipeline) {
          // checkPublish() reads these by position: 0 is frames, 1 is bytes, 2 is drops. A change
          // of order here has to be made there too.
          const auto s = pipeline.statistics();
          return std::array<double, 3>{double(s.videoFramesSent), double(s.videoBytesSent),
                                       double(stream.droppedVideoFrames())};
      })
{
    connect(_tick.get(), &runtime::Timer::tick, this, &VisitCheck::tick);
    connect(&component, &videovisit::VisitMedia::internalErrorEvent, this,
            [this](const auto& event) { visitEnded(event.type()); });
    connect(&component, &videovisit::VisitMedia::visitEndedEvent, this,
            [this](const auto& event) { visitEnded(event.type()); });
}

VisitCheck::~VisitCheck() = default;

// Works for spans below 2^31 ms, about 24 days. A start at 2147483600 and a clock that has wrapped
// to -2147483596 give 2147483700 - 2147483600 = 100 ms.
qint32 VisitCheck::since(qint32 startMs) const
{
    // Differences on the 32-bit clock survive its wrap.
    return qint32(quint32(_runtime.clock().millisSinceStart()) - quint32(startMs));
}

// Empty only while no status has come, since the separator is part of the text otherwise; tick()
// relies on that to choose its wording.
QString VisitCheck::lastStatusText() const
{
    return _lastStatus ? _lastStatus->code + QStringLiteral(": ") + _lastStatus->description : QString();
}

void VisitCheck::start(const util::VisitParameters& parameters)
{
    // Marked as running before startup, since stop() and the check methods pass over a step that
    // is not running. Settings is left out because the caller decides it before this check exists.
    for (const Step step : {Step::Connect, Step::Bandwidth, Step::Devices, Step::Publish, Step::Play})
        _report.run(step);
    // Taken before startup, so the time the startup itself takes counts towards
    // CONNECT_TIMEOUT_MS.
    _startedMs = _runtime.clock().millisSinceStart();
    _component.startup(parameters);

    const media::Camera* camera = _component.camera();
    const media::Microphone* microphone = _component.microphone();
    // Names and mode are recorded even when the devices step fails below, so the report can still
    // show what was found.
    if (camera) {
        _report.cameraName = camera->name();
        _report.cameraMode = camera->delivered();
    }
    if (microphone)
        _report.microphoneName = microphone->name();
    // Only the first fault is reported: with neither device present the detail is "no camera". The
    // null test has to come first, as the later branches read the camera.
    if (!camera)
        _report.fail(Step::Devices, QStringLiteral("no camera"));
    else if (camera->width() <= 0)
        _report.fail(Step::Devices, QStringLiteral("the camera %1 delivers no capture mode").arg(camera->name()));
    else if (!microphone)
        _report.fail(Step::Devices, QStringLiteral("no microphone"));
    else
        _report.pass(Step::Devices, QStringLiteral("camera %1 at %2x%3 @ %4 fps, microphone %5")
                                        .arg(camera->name())
                                        .arg(camera->width())
                                        .arg(camera->height())
                                        .arg(camera->fps())
                                        .arg(microphone->name()));

    rtmp::Connection* connection = _component.connection();
    // Ends the check inside start(): finished() is emitted before the caller can wait for it, so
    // the caller has to ask done() first.
    if (!connection) {
        _report.fail(
            Step::Connect,
            QStringLiteral("the RTMP layer cannot use the media server's address %1").arg(_component.connectionUrl()));
        // Connect and Devices keep the outcome they already have; Bandwidth, Publish and Play fail
        // with this reason.
        stop(QStringLiteral("not connected"));
        return;
    }
    // After the component's own handler: on success its streams and quality objects exist.
    connect(connection, &rtmp::Connection::status, this, &VisitCheck::connectionStatus);
    _tick->start();
}

// The test for a running connect step lets connected() run once. A later success, after a
// reconnection, would otherwise restart the time-outs and connect the stream handlers a second
// time.
void VisitCheck::connectionStatus(const rtmp::Status& status)
{
    _lastStatus = status;
    if (status.code == rtmp::codes::CONNECT_SUCCESS && _report.running(Step::Connect))
        connected();
}

void VisitCheck::connected()
{
    // The start of the bandwidth, publish-start and play time-outs, and the sign to tick() that
    // those steps can be judged.
    _connectedMs = _runtime.clock().millisSinceStart();
    _report.pass(Step::Connect, rtmp::codes::CONNECT_SUCCESS);
    // Only noted here; checkBandwidth() turns it into a failure at the next tick if that step is
    // still undecided.
    if (videovisit::BandwidthTester* tester = _component.bandwidthTester())
        connect(tester, &videovisit::BandwidthTester::connectionLostEvent, this, [this] { _testerLost = true; });
    if (rtmp::Stream* published = _component.publishStream()) {
        connect(published, &rtmp::Stream::status, this, [this](const rtmp::Status& status) {
            _lastStatus = status;
            // The first start counts and a republish leaves it alone, so the publish time runs on
            // through an interruption. The optional is tested for being set, so a start at clock
            // value 0 is kept as well.
            if (status.code == rtmp::codes::PUBLISH_START && !_publishStartedMs)
                _publishStartedMs = _runtime.clock().millisSinceStart();
        });
    } else {
        _report.fail(Step::Publish, QStringLiteral("the visit names no stream to publish"));
    }
    if (rtmp::Stream* played = _component.remoteStream())
        connect(played, &rtmp::Stream::status, this, [this](const rtmp::Status& status) { _lastStatus = status; });
    else
        _report.fail(Step::Play, QStringLiteral("the visit names no stream to play"));
}

// The first event is kept; one that follows it does not replace the reason shown in the report.
void VisitCheck::visitEnded(const QString& event)
{
    // Decided at the next tick, once the status that ended it has been seen.
    if (!_endedBy)
        _endedBy = event;
}

// The order matters: an ended visit is handled before any step is judged, and the return while not
// connected guards the check methods, which read _connectedMs without testing it.
void VisitCheck::tick()
{
    if (_done)
        return;
    // Steps still running fail here even if their figures have just become good enough, because no
    // step is judged in this tick.
    if (_endedBy) {
        const QString status = lastStatusText();
        stop(status.isEmpty() ? QStringLiteral("the visit ended (%1)").arg(*_endedBy)
                              : QStringLiteral("the visit ended (%1) at %2").arg(*_endedBy, status));
        return;
    }
    if (!_connectedMs) {
        if (since(_startedMs) >= CONNECT_TIMEOUT_MS)
            stop(QStringLiteral("no answer to the connect within %1 s").arg(CONNECT_TIMEOUT_MS / 1000));
        return;
    }
    checkBandwidth();
    checkPublish();
    checkPlay();
    finishIfDone();
}

// Looks in turn for a lost connection, a finished test with a figure, a test that has to be
// started, and the time-out. A figure that is there at the last tick therefore still passes.
void VisitCheck::checkBandwidth()
{
    if (!_report.running(Step::Bandwidth))
        return;
    videovisit::BandwidthTester* tester = _component.bandwidthTester();
    if (_testerLost) {
        _report.fail(Step::Bandwidth, QStringLiteral("the test's calls got no answer (connection lost)"));
        return;
    }
    // Remembered because the time-out below words its failure by it, and because a test that has
    // been seen running must not be started again by the check.
    if (tester && tester->running())
        _testerSeenRunning = true;
    // The average is taken only once the test has stopped, and 0 Kbps is treated as no result yet.
    if (tester && !tester->running() && tester->averageUpstreamBandwidth() > 0) {
        _report.upstreamKbps = tester->averageUpstreamBandwidth();
        _report.testLatencyMs = tester->averageLatency();
        // The publishing stream is preferred for the round-trip time and the playing one stands in
        // for it. With neither, the figure stays out of the report.
        const rtmp::Stream* stream =
            _component.publishStream() ? _component.publishStream() : _component.remoteStream();
        if (stream)
            _report.roundTripMs = stream->srttMs();
        QString detail = QStringLiteral("upstream %1 Kbps").arg(*_report.upstreamKbps);
        if (_report.roundTripMs)
            detail += QStringLiteral(", round-trip time %1 ms").arg(*_report.roundTripMs, 0, 'f', 1);
        if (_testerStartedByCheck)
            detail += QStringLiteral("; the server did not start the test (no \"onBWDone\"), the check did");
        _report.pass(Step::Bandwidth, detail);
        return;
    }
    const qint32 elapsed = since(*_connectedMs);
    if (tester && !_testerSeenRunning && !_testerStartedByCheck && elapsed >= BANDWIDTH_START_MS) {
        _testerStartedByCheck = true;
        tester->start();
        // Read at once, so a test that is over before the next tick still counts as one that ran.
        _testerSeenRunning = tester->running();
    }
    if (elapsed >= BANDWIDTH_TIMEOUT_MS)
        _report.fail(Step::Bandwidth,
                     _testerSeenRunning
                         ? QStringLiteral("no figure above 0 Kbps within %1 s").arg(BANDWIDTH_TIMEOUT_MS / 1000)
                         : QStringLiteral("the test did not run"));
}

// Waits for the publish start, then samples on each tick until the publish time is over, and only
// then passes or fails the step.
void VisitCheck::checkPublish()
{
    if (!_report.running(Step::Publish))
        return;
    if (!_publishStartedMs) {
        if (since(*_connectedMs) >= PUBLISH_START_TIMEOUT_MS)
            _report.fail(Step::Publish, QStringLiteral("no \"%1\" within %2 s")
                                            .arg(rtmp::codes::PUBLISH_START)
                                            .arg(PUBLISH_START_TIMEOUT_MS / 1000));
        return;
    }
    const qint32 elapsed = since(*_publishStartedMs);
    rtmp::Stream* stream = _component.publishStream();
    // Updated on each tick rather than once at the end, because the stream or pipeline may be
    // replaced on the way and its counts would go with it.
    const auto sent = _published.update(stream, _component.publishPipeline());
    // With ticks exactly 100 ms apart and a publish time of 5000 ms, the checks fall at 1000, 1100
    // and so on to 5000, which makes 41. The last tick is counted too, as the return comes after
    // this.
    if (elapsed >= RATE_WINDOW_MS) {
        ++_publishChecks;
        if (stream && stream->videoBytesPerSecond() > 0)
            ++_publishChecksWithVideo;
    }
    if (elapsed < _publishMs)
        return;
    // Divides by the time that really passed, not by _publishMs, so a late tick does not inflate
    // the rate: 600000 bytes at 5100 ms give 117647 B/s, not 120000.
    const double seconds = elapsed / 1000.0;
    _report.publishedSeconds = seconds;
    _report.videoFramesSent = sent[0];
    _report.videoBytesPerSecond = sent[1] / seconds;
    _report.sendQueueDrops = sent[2];
    const QString figures = QStringLiteral("%1 s, %2 video frames, %3 B/s of video, %4 dropped in the send queue")
                                .arg(seconds, 0, 'f', 1)
                                .arg(_report.videoFramesSent)
                                .arg(qRound64(_report.videoBytesPerSecond))
                                .arg(_report.sendQueueDrops);
    // One check without video fails the step, and so does having made no check, which can happen
    // with a publish time below RATE_WINDOW_MS.
    const int without = _publishChecks - _publishChecksWithVideo;
    if (_publishChecks > 0 && without == 0)
        _report.pass(Step::Publish, figures);
    else
        _report.fail(Step::Publish, QStringLiteral("the socket took no video in %1 of %2 checks of the last second; %3")
                                        .arg(without)
                                        .arg(_publishChecks)
                                        .arg(figures));
}

// Passes as soon as one picture is decoded. Otherwise nothing is decided until PLAY_TIMEOUT_MS
// after the connect, when it matters whether video had come.
void VisitCheck::checkPlay()
{
    if (!_report.running(Step::Play))
        return;
    if (const media::PlayPipeline* pipeline = _component.remotePlayback()) {
        const auto s = pipeline->statistics();
        // Kept in a member, since the pipeline that received the video may no longer be there when
        // the time runs out.
        if (s.videoMessages > 0)
            _otherPartySentVideo = true;
        if (s.decodedFrames > 0) {
            _report.otherPartyPublishing = true;
            _report.picturesDecoded = double(s.decodedFrames);
            _report.pictureSize = QSize(pipeline->videoWidth(), pipeline->videoHeight());
            _report.pass(Step::Play, QStringLiteral("a picture of %1x%2 decoded within %3 ms of the connect")
                                         .arg(pipeline->videoWidth())
                                         .arg(pipeline->videoHeight())
                                         .arg(since(*_connectedMs)));
            return;
        }
    }
    if (since(*_connectedMs) < PLAY_TIMEOUT_MS)
        return;
    if (!_otherPartySentVideo) {
        _report.otherPartyPublishing = false;
        _report.pass(Step::Play, QStringLiteral("other party not publishing"));
    } else {
        _report.fail(Step::Play, QStringLiteral("video of the other party came, but no picture was decoded within %1 s")
                                     .arg(PLAY_TIMEOUT_MS / 1000));
    }
}

// Can be called when the check is already over: decided steps are left as they are and
// finishIfDone() does not emit again.
void VisitCheck::stop(const QString& reason)
{
    for (std::size_t i = 0; i < VisitReport::STEPS; ++i)
        if (_report.running(Step(i)))
            _report.fail(Step(i), reason);
    finishIfDone();
}

void VisitCheck::finishIfDone()
{
    if (_done || _report.anyRunning())
        return;
    // Set before the signal, so a slot that asks done() or calls stop() finds the check finished.
    _done = true;
    _tick->reset();
    Q_EMIT finished();
}

} // namespace kivora::check
