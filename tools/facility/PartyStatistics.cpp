// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PartyStatistics.h"

#include "OtherParty.h"

#include "platform/runtime/Runtime.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kivora::facility {

// Gathers the other party's state and counters on each timer tick and writes them as one JSON
// line, while events are written at once through the same writeLine. Bitrate decisions arrive
// between ticks and wait in _decisions for the next sample. Taking a sample changes state: it
// empties the collected latencies and decisions and moves the byte baselines, so an extra call
// takes those figures away from the next line. start must come before the first tick, because it
// sets these baselines.
PartyStatistics::PartyStatistics(runtime::Runtime& runtime, OtherParty& party, QTextStream& out, int intervalMs,
                                 QObject* parent)
    : QObject(parent), _runtime(runtime), _party(party), _out(out), _timer(runtime.createTimer(intervalMs, 0))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &PartyStatistics::write);
    connect(&party.bitrateControl(), &PartyBitrateControl::decided, this, &PartyStatistics::decided);
}

PartyStatistics::~PartyStatistics() = default;

namespace {

// Gives the value written under "action". The switch has no default, so a compiler that warns
// about unhandled enumerators points here when an action is added.
QString actionName(videovisit::BitrateAdapter::Decision::Action action)
{
    using Action = videovisit::BitrateAdapter::Decision::Action;
    switch (action) {
    case Action::Downscale:
        return QStringLiteral("downscale");
    case Action::Upscale:
        return QStringLiteral("upscale");
    case Action::BandwidthTest:
        return QStringLiteral("bandwidthTest");
    }
    return QString();
}

} // namespace

void PartyStatistics::decided(const videovisit::BitrateAdapter::Decision& decision)
{
    // Each decision carries its own wall time, since the line that holds it may be written almost
    // an interval later.
    _decisions.append(QJsonObject{{QStringLiteral("wallMs"), double(_runtime.clock().currentTimeMs())},
                                  {QStringLiteral("action"), actionName(decision.action)},
                                  {QStringLiteral("bitrate"), decision.bitrate},
                                  {QStringLiteral("loss"), decision.loss},
                                  {QStringLiteral("accepted"), decision.accepted},
                                  {QStringLiteral("internalSource"), decision.internalSource}});
}

void PartyStatistics::start()
{
    // The returned object is dropped, and with it the latencies and decisions gathered before the
    // start.
    sample(); // the first interval begins now
    _timer->start();
}

QJsonObject PartyStatistics::sample()
{
    const qint64 now = _runtime.clock().millisSinceStart();
    // The difference is taken in 32 bits, so it stays right when the low half of the clock wraps:
    // from 4294967000 to 4294967500 the low half becomes 204, and 204 - 4294967000 wraps to 500,
    // giving 0.5 s. The first sample has no earlier time and gets 0.
    const double seconds = _sampled ? double(qint32(quint32(now) - quint32(_lastSampleMs))) / 1000 : 0;
    _lastSampleMs = now;
    _sampled = true;

    quint64 in = 0;
    if (const media::PlayPipeline* play = _party.playPipeline()) {
        const auto s = play->statistics();
        in = s.videoBytes + s.audioBytes;
    }
    quint64 outNow = 0;
    quint64 outBefore = 0;
    if (const media::PublishPipeline* publish = _party.publishPipeline()) {
        const auto s = publish->statistics();
        outNow = s.videoBytesSent + s.audioBytesSent;
        // A new stream's pipeline counts from 0.
        outBefore = publish == _publishPipeline ? _bytesOutOfPipeline : 0;
        // Only the address is kept, for comparison; it is never dereferenced, because the pipeline
        // may be gone by the next sample.
        _publishPipeline = publish;
    } else {
        // Forgets the old address, so the next pipeline is measured from 0.
        _publishPipeline = nullptr;
    }
    // A total below the last one means the count began again, so all of it belongs to this
    // interval. With 90000 before and 12000 now, 12000 bytes are counted; with 120000 now, 30000
    // are.
    const quint64 inBefore = in >= _bytesIn ? _bytesIn : 0;
    // Gives 0 when no time has passed, as on the first sample, instead of dividing by zero.
    const auto rate = [seconds](quint64 bytes) { return seconds > 0 ? double(bytes) / seconds : 0.0; };
    const double bytesIn = rate(in - inBefore);
    // The subtraction is unsigned, so a total below its baseline is used whole rather than
    // wrapping to a huge number.
    const double bytesOut = rate(outNow >= outBefore ? outNow - outBefore : outNow);
    _bytesIn = in;
    _bytesOutOfPipeline = outNow;

    QJsonArray latencies;
    for (const double ms : _party.pictures().takeLatencies())
        latencies.append(ms);
    QJsonArray soundLatencies;
    for (const auto& heard : _party.speaker().takeHeard())
        soundLatencies.append(double(heard.latencyMs()));
    const media::SoundOutput::Statistics sound = _party.speaker().statistics();
    // These keys are in each stats line; those inserted further down depend on a reading, stream
    // or pipeline being there, so a reader must accept their absence. The 64-bit counters are cast
    // to double, which holds whole numbers exactly up to 2^53. std::exchange hands over the
    // decisions and leaves an empty array for the next interval.
    QJsonObject line{
        {QStringLiteral("type"), QStringLiteral("stats")},
        {QStringLiteral("publishing"), _party.isPublishing()},
        {QStringLiteral("playing"), _party.isPlaying()},
        {QStringLiteral("latencyMs"), latencies},
        {QStringLiteral("stalled"), _party.pictures().stalled()},
        {QStringLiteral("stalls"), double(_party.pictures().stalls())},
        {QStringLiteral("stallMs"), double(_party.pictures().stallMs())},
        {QStringLiteral("bytesInPerSecond"), bytesIn},
        {QStringLiteral("bytesOutPerSecond"), bytesOut},
        {QStringLiteral("cameraBandwidth"), _party.camera().bandwidth()},
        {QStringLiteral("cameraQuality"), _party.camera().quality()},
        {QStringLiteral("remoteAverageLoss"), _party.averagePlayLoss()},
        {QStringLiteral("audioLatencyMs"), soundLatencies},
        {QStringLiteral("silenceInsertedMs"), double(sound.silenceInsertedMs)},
        {QStringLiteral("audioDroppedMs"), double(sound.droppedMs)},
        {QStringLiteral("audioPlayedMs"), double(sound.playedMs)},
        {QStringLiteral("audioQueueMs"), sound.queuedMs},
        {QStringLiteral("audioQueueLimitMs"), sound.limitMs},
        {QStringLiteral("audioHoldMs"), sound.holdMs},
        {QStringLiteral("adapterDecisions"), std::exchange(_decisions, QJsonArray())},
        {QStringLiteral("testerRunning"), _party.bitrateControl().testRunning()},
    };
    // Absent until the first reading, then repeated in each line until a newer one replaces it.
    if (const std::optional<int> kbps = _party.bitrateControl().lastTestKbps())
        line.insert(QStringLiteral("testerUpKbps"), *kbps);
    if (const rtmp::Stream* published = _party.publishedStream()) {
        line.insert(QStringLiteral("publishVideoBytesPerSecond"), published->videoBytesPerSecond());
        line.insert(QStringLiteral("publishVideoLoss"), published->videoLossRate());
        line.insert(QStringLiteral("publishLiveDelay"), published->liveDelay());
        line.insert(QStringLiteral("srttMs"), published->srttMs());
        line.insert(QStringLiteral("sendQueueDrops"), double(published->droppedVideoFrames()));
    }
    // Tested apart from the stream above, so either group of keys can appear without the other.
    // The byte counts here are the pipeline's running totals, unlike the rates per interval above,
    // and begin again with a new pipeline.
    if (const media::PublishPipeline* publish = _party.publishPipeline()) {
        const auto p = publish->statistics();
        line.insert(QStringLiteral("encoderDrops"), double(p.videoFramesDropped));
        line.insert(QStringLiteral("framesSent"), double(p.videoFramesSent));
        line.insert(QStringLiteral("keyFramesSent"), double(p.videoKeyFramesSent));
        line.insert(QStringLiteral("videoBytesSent"), double(p.videoBytesSent));
        line.insert(QStringLiteral("audioBytesSent"), double(p.audioBytesSent));
        line.insert(QStringLiteral("codingErrors"), double(p.codingErrors));
    }
    if (const rtmp::Stream* played = _party.playedStream()) {
        line.insert(QStringLiteral("playVideoBytesPerSecond"), played->videoBytesPerSecond());
        line.insert(QStringLiteral("playFps"), played->currentFps());
        line.insert(QStringLiteral("playVideoLoss"), played->videoLossRate());
        line.insert(QStringLiteral("playLiveDelay"), played->liveDelay());
        line.insert(QStringLiteral("playTime"), played->time());
    }
    // Running totals again: bytesInPerSecond is the change in videoBytes plus audioBytes between
    // two samples.
    if (const media::PlayPipeline* play = _party.playPipeline()) {
        const auto p = play->statistics();
        line.insert(QStringLiteral("framesDecoded"), double(p.decodedFrames));
        line.insert(QStringLiteral("framesShown"), double(p.shownFrames));
        line.insert(QStringLiteral("framesLost"), double(p.lostFrames));
        line.insert(QStringLiteral("videoBytesReceived"), double(p.videoBytes));
        line.insert(QStringLiteral("audioBytesReceived"), double(p.audioBytes));
        line.insert(QStringLiteral("visitorWidth"), play->videoWidth());
        line.insert(QStringLiteral("visitorHeight"), play->videoHeight());
    }
    return line;
}

void PartyStatistics::writeEvent(const QString& event, const QJsonObject& details)
{
    // Works on a copy of details; a "type" or "event" key already in it is replaced by the ones
    // set here.
    QJsonObject line = details;
    line.insert(QStringLiteral("type"), QStringLiteral("event"));
    line.insert(QStringLiteral("event"), event);
    writeLine(std::move(line));
}

void PartyStatistics::writeLine(QJsonObject line)
{
    // Stamped at writing for both kinds of line, replacing a "wallMs" the caller may have put in.
    line.insert(QStringLiteral("wallMs"), double(_runtime.clock().currentTimeMs()));
    // Compact form has no line breaks, and those inside strings are escaped, so one object is
    // exactly one line.
    _out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
    // Without the flush a line could sit in the stream's buffer, and whoever follows the output
    // would see it late.
    _out.flush();
}

void PartyStatistics::write() { writeLine(sample()); }

} // namespace kivora::facility
