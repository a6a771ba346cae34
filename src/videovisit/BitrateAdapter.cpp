// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "videovisit/BitrateAdapter.h"

#include "platform/runtime/Runtime.h"
#include "util/NumberText.h"
#include "util/TimeoutUtil.h"
#include "videovisit/CameraBandwidth.h"
#include "videovisit/MonitoredStream.h"
#include "videovisit/settings/SwfSettings.h"

#include <QPointer>

namespace kivora::videovisit {

// Turns loss reports and timer ticks into suggested bitrates. adapt() and the ticks that reach
// upscale() are the two ways in; both do nothing until the inputs are present, and both send their
// suggestion through applyBitrate() before emitting decided. They share the timer, whose count and
// delay set when the next raise or bandwidth test is due, and _lastAction, by which a loss after a
// raise makes later raises rarer. Listeners may delete the adapter while a signal runs, so members
// are touched afterwards only once a QPointer has shown it still exists.
BitrateAdapter::BitrateAdapter(runtime::Runtime& runtime, log::LogFacade& log, const SwfSettings* settings,
                               const CameraBandwidth* camera, QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _log(log, QStringLiteral("BitrateAdapter")),
      _settings(settings),
      _camera(camera),
      _upscaleTimer(runtime.createTimer(DEFAULT_UPSCALE_INTERVAL, 0)),
      _lastDownscale(now())
{
    connect(_upscaleTimer.get(), &runtime::Timer::tick, this, &BitrateAdapter::upscale);
}

// Defined here because the unique_ptr members need the complete MonitoredStream and Timer types to
// delete them.
BitrateAdapter::~BitrateAdapter() = default;

qint32 BitrateAdapter::now() const { return _runtime.clock().millisSinceStart(); }

void BitrateAdapter::start()
{
    _upscaleTimer->start();
    // With no last action, a first loss lowers the bitrate without lengthening the upscale
    // interval.
    _lastAction = 0;
    _lastDownscale = now();
}

void BitrateAdapter::stop() { _upscaleTimer->reset(); }

void BitrateAdapter::setPublishStream(rtmp::Stream* stream) { setPublishStream(monitoredStream(stream)); }

void BitrateAdapter::setPublishStream(std::unique_ptr<MonitoredStream> stream)
{
    // A refused null leaves the stream set earlier in use.
    if (!stream) {
        _log.error(QStringLiteral("invalid input: publishStream is null"));
        return;
    }
    _publishStream = std::move(stream);
}

int BitrateAdapter::upscaleInterval() const { return _upscaleTimer->delay(); }

bool BitrateAdapter::upscaling() const { return _upscaleTimer->running(); }

bool BitrateAdapter::inputsPresent() const
{
    // The optional is tested for presence, not for its value: a camera with limit 0 passes, a
    // missing camera does not.
    return _settings && _camera && _camera->cameraBandwidth() && _publishStream && _publishStream->available();
}

// Callers check inputsPresent() first, as the camera and the stream are used unchecked here.
qint32 BitrateAdapter::getCurrentBitrate() const
{
    const int limit = _camera->cameraBandwidth().value_or(0);
    if (limit >= 1)
        return limit;
    return util::toInt32(_publishStream->videoBytesPerSecond());
}

bool BitrateAdapter::applyBitrate(qint32 bitrate, bool internalSource)
{
    _log.debug(QStringLiteral("suggested bitrate={0}Bps"), {bitrate});
    bool accepted = true;
    const int max = _settings->videoMaxBandwidth();
    // A maximum of 0 or less sets no bound. Over the bound the timer stops before the event goes
    // out, yet the event is still emitted; only the return value marks the suggestion as refused.
    if (max > 0 && bitrate > max) {
        _log.debug(QStringLiteral("over the max bitrate"));
        adjustUpscaleTimer(STOP_UPSCALE);
        accepted = false;
    }
    Q_EMIT bitrateUpdateNeeded(
        BitrateUpdateNeededEvent(BitrateUpdateNeededEvent::BITRATE_UPDATE_NEEDED, bitrate, internalSource));
    return accepted;
}

void BitrateAdapter::adjustUpscaleTimer(int intervalMs)
{
    if (intervalMs == STOP_UPSCALE) {
        _log.debug(QStringLiteral("turning off upscale timer"));
        _upscaleTimer->reset();
        _upscaleTimer->setDelay(DEFAULT_UPSCALE_INTERVAL);
        return;
    }
    // Setting the same delay again would restart a running wait and put off the next raise.
    if (intervalMs == _upscaleTimer->delay())
        return;
    _log.debug(QStringLiteral("adjusting upscale interval to {0}ms"), {intervalMs});
    // A running timer starts its current wait anew; its count stays.
    _upscaleTimer->setDelay(intervalMs);
}

// Takes the tick count back to zero and begins a full wait. It also starts a stopped timer, so a
// loss report brings raising back after applyBitrate() has turned it off.
void BitrateAdapter::resetUpscaling()
{
    _log.debug(QStringLiteral("resetUpscaling"));
    _upscaleTimer->reset();
    _upscaleTimer->start();
}

void BitrateAdapter::adapt(double lossRate, bool internalSource)
{
    if (!inputsPresent())
        return;
    // Even a report below the threshold restarts the wait, so raises come only after an interval
    // without reports.
    resetUpscaling();
    // A loss that is no number lowers nothing.
    if (!(lossRate >= VIDEO_LOSS_RATE_THRESHOLD))
        return;
    const qint32 remaining = util::TimeoutUtil::getRemainingTimeout(now(), _lastDownscale, DOWNSCALE_TIMEOUT);
    if (remaining > 0) {
        _log.debug(QStringLiteral("downscale timeout remaining: {0}ms"), {remaining});
        return;
    }
    const qint32 current = getCurrentBitrate();
    _log.warn(QStringLiteral("downscaling by {0}% from {1}Bps"), {util::shorten(lossRate * 100), current});
    // A loss of 0.2 at 100000 Bps suggests 80000 Bps.
    const double lowered = static_cast<double>(current) - static_cast<double>(current) * lossRate;
    // Copied before the signal, since a listener that calls start() would clear it.
    const qint32 lastAction = _lastAction;
    const QPointer<BitrateAdapter> self(this);
    const qint32 suggested = util::toInt32(lowered);
    const bool accepted = applyBitrate(suggested, internalSource);
    if (!self)
        return;
    if (accepted) {
        // Only an accepted lowering starts a new downscale wait; after a refused one the next
        // report may lower at once.
        _lastDownscale = now();
        // The last raise was followed by loss, so the next ones wait longer: 30000 ms becomes
        // 45000, then 67500 after another raise and loss.
        if (lastAction == LAST_ACTION_UPSCALE)
            adjustUpscaleTimer(util::toInt32(_upscaleTimer->delay() * UPSCALE_INTERVAL_INCREASE));
    }
    _lastAction = LAST_ACTION_DOWNSCALE;
    Q_EMIT decided({Decision::Action::Downscale, suggested, lossRate, accepted, internalSource});
}

void BitrateAdapter::upscale()
{
    if (!inputsPresent())
        return;
    // The first two ticks after a reset raise the bitrate; the third has count 3 and asks for the
    // test. The reset below starts the cycle again.
    if (_upscaleTimer->currentCount() > RETEST_UPSCALE_COUNT) {
        _log.info(QStringLiteral("bandwidth test needed"));
        const QPointer<BitrateAdapter> self(this);
        Q_EMIT bandwidthTestNeeded();
        if (!self)
            return;
        resetUpscaling();
        Q_EMIT decided({Decision::Action::BandwidthTest, 0, 0, true, true});
        return;
    }
    const qint32 current = getCurrentBitrate();
    _log.info(QStringLiteral("trying to upscale by {0}% from {1}Bps"), {UPSCALE_STEP, current});
    // 100000 Bps becomes 105000 Bps; a current rate of 0 stays 0.
    const double raised = static_cast<double>(current) + static_cast<double>(current) * UPSCALE_STEP / 100;
    const QPointer<BitrateAdapter> self(this);
    const qint32 suggested = util::toInt32(raised);
    const bool accepted = applyBitrate(suggested, true);
    if (!self)
        return;
    if (accepted) {
        // Two accepted raises with no lowering between them end the longer wait and bring back the
        // default interval.
        if (_lastAction == LAST_ACTION_UPSCALE)
            adjustUpscaleTimer(DEFAULT_UPSCALE_INTERVAL);
        _lastAction = LAST_ACTION_UPSCALE;
    } else {
        _lastAction = 0;
    }
    // Emitted last, so listeners see the updated action and interval, and one that deletes the
    // adapter needs no check here.
    Q_EMIT decided({Decision::Action::Upscale, suggested, 0, accepted, true});
}

} // namespace kivora::videovisit
