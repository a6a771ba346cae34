// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitStatistics.h"

#include "platform/media/Camera.h"
#include "platform/media/SoundOutput.h"
#include "platform/runtime/Runtime.h"
#include "videovisit/BandwidthTester.h"
#include "videovisit/QualityMonitor.h"
#include "videovisit/VideoComponent.h"

#include <cmath>

namespace kivora::check {

namespace {

using Decision = videovisit::BitrateAdapter::Decision;

// Reads a visit's media component at intervals and writes the figures as statistics lines, with
// event lines in between as things happen. follow() ties the totals, the picture watch and the
// decision record to the streams, playback and adapter the component has at that moment; it runs
// at the start, on stream changes and at the top of sample(). sample() then builds one line's
// fields and takes the latencies and decisions gathered since the line before, so calling it uses
// them up. logged() stands apart and turns the component's log records into event lines.
QString actionName(Decision::Action action)
{
    switch (action) {
    case Decision::Action::Downscale:
        return QStringLiteral("downscale");
    case Decision::Action::Upscale:
        return QStringLiteral("upscale");
    case Decision::Action::BandwidthTest:
        return QStringLiteral("bandwidthTest");
    }
    // Reached for a value outside the three cases; the decision is then written with an empty
    // action.
    return QString();
}

// The component's status lines, "Connection: CODE: DESCRIPTION" and
// "Stream: CODE: DESCRIPTION", by their source.
const QString CONNECTION_STATUS = QStringLiteral("Connection: {0}: {1}");
// Compared with a record's unfilled message, so {0} and {1} stay literal and the text must match
// the component's to the character; the code and description come from the record's values.
const QString STREAM_STATUS = QStringLiteral("Stream: {0}: {1}");
const QString CONNECTION_LOST = QStringLiteral("Connection lost");
const QString COMPONENT = QStringLiteral("VideoComponent");

} // namespace

// The lambda given to _lines calls sample(), which uses members declared after _lines and so built
// later. It must not run before the constructor is done; start() sets the lines going.
VisitStatistics::VisitStatistics(runtime::Runtime& runtime, videovisit::VideoComponent& component, QTextStream& out,
                                 QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _component(component),
      _lines(runtime, out, INTERVAL_MS, [this] { return sample(); }),
      _published([](rtmp::Stream& stream, media::PublishPipeline& pipeline) {
          const auto s = pipeline.statistics();
          // The order is that of sentKeys in sample(), which pairs the two by index: a count added
          // or moved here needs the same change there and in PUBLISH_COUNTS. The first count is
          // the stream's, the others are the pipeline's.
          return std::array<double, PUBLISH_COUNTS>{double(stream.droppedVideoFrames()),
                                                    double(s.videoFramesDropped),
                                                    double(s.videoFramesSent),
                                                    double(s.videoKeyFramesSent),
                                                    double(s.videoBytesSent),
                                                    double(s.audioBytesSent),
                                                    double(s.codingErrors)};
      }),
      _played([](rtmp::Stream&, media::PlayPipeline& pipeline) {
          const auto s = pipeline.statistics();
          // Paired by index with receivedKeys in sample(), as above; here all counts come from the
          // pipeline and the stream goes unused.
          return std::array<double, PLAY_COUNTS>{double(s.decodedFrames), double(s.shownFrames), double(s.lostFrames),
                                                 double(s.videoBytes), double(s.audioBytes)};
      }),
      _pictures(runtime.clock())
{
    // Streams are dropped with a self-view change and shown with a new
    // display: each is a moment to read the streams that go and follow the new ones.
    connect(&component, &videovisit::VisitMedia::pipChangedEvent, this, &VisitStatistics::follow);
    connect(&component, &videovisit::VideoComponent::remoteVideoChanged, this, &VisitStatistics::follow);

    // Generic over the event type, so one handler serves signals with different event classes as
    // long as the event has a type().
    const auto visitEvent = [this](const auto& event) {
        _lines.writeEvent(QStringLiteral("visitEvent"), {{QStringLiteral("name"), event.type()}});
    };
    // Quality events also carry their text, so they need a handler of their own.
    const auto qualityEvent = [this](const videovisit::VideoQualityEvent& event) {
        _lines.writeEvent(QStringLiteral("visitEvent"),
                          {{QStringLiteral("name"), event.type()}, {QStringLiteral("text"), event.toString()}});
    };
    using M = videovisit::VisitMedia;
    connect(&component, &M::checkedInEvent, this, visitEvent);
    connect(&component, &M::messageEvent, this, visitEvent);
    connect(&component, &M::extendEvent, this, visitEvent);
    connect(&component, &M::suspendEvent, this, visitEvent);
    connect(&component, &M::stopEvent, this, visitEvent);
    connect(&component, &M::visitResumedEvent, this, visitEvent);
    connect(&component, &M::visitEndedEvent, this, visitEvent);
    connect(&component, &M::internalErrorEvent, this, visitEvent);
    connect(&component, &M::publishVideoQualityEvent, this, qualityEvent);
    connect(&component, &M::remoteVideoQualityEvent, this, qualityEvent);
}

VisitStatistics::~VisitStatistics() = default;

void VisitStatistics::start()
{
    // The change signals tell of later changes only, so what the component already has is picked
    // up here, before the first line.
    follow();
    _lines.start();
}

// May be called at any time and repeatedly: the connections below are made only when the object
// differs from the one held.
void VisitStatistics::follow()
{
    _published.update(_component.publishStream(), _component.publishPipeline());
    _played.update(_component.remoteStream(), _component.remotePlayback());
    // _watched is a QPointer and turns null when its pipeline is destroyed, so a new pipeline at
    // the same address still counts as different and gets connected.
    if (media::PlayPipeline* playback = _component.remotePlayback(); playback != _watched) {
        // A replaced pipeline that still lives must stop feeding _pictures, or its frames would
        // mix with the new one's.
        if (_watched)
            disconnect(_watched, nullptr, this, nullptr);
        _watched = playback;
        if (playback)
            connect(playback, &media::PlayPipeline::frameReady, this,
                    [this](const media::VideoFrame& frame) { _pictures.pictureShown(frame); });
    }
    // Connecting the same adapter on every call would record each of its decisions several times
    // over.
    if (videovisit::BitrateAdapter* adapter = _component.bitrateAdapter(); adapter != _adapter) {
        _adapter = adapter;
        if (adapter)
            connect(adapter, &videovisit::BitrateAdapter::decided, this, &VisitStatistics::decided);
    }
}

void VisitStatistics::decided(const Decision& decision)
{
    // Stamped with its own time, as the line that carries it may be written up to an interval
    // later and may hold several decisions.
    _decisions.append(QJsonObject{{QStringLiteral("wallMs"), double(_runtime.clock().currentTimeMs())},
                                  {QStringLiteral("action"), actionName(decision.action)},
                                  {QStringLiteral("bitrate"), decision.bitrate},
                                  {QStringLiteral("loss"), decision.loss},
                                  {QStringLiteral("accepted"), decision.accepted},
                                  {QStringLiteral("internalSource"), decision.internalSource}});
}

QJsonObject VisitStatistics::sample()
{
    // Catches up with a stream or adapter that changed without one of the connected signals.
    follow();
    QJsonObject f;
    // A figure that is no number yet (an average of no samples) is left out.
    const auto put = [&f](const char* key, const QJsonValue& value) {
        // Arrays and booleans pass untested. A NaN or infinite double has no form in JSON, so its
        // key is missing from the line rather than 0.
        if (!value.isDouble() || std::isfinite(value.toDouble()))
            f.insert(QLatin1String(key), value);
    };

    if (const media::Camera* camera = _component.camera()) {
        put("cameraBandwidth", camera->bandwidth());
        put("cameraQuality", camera->quality());
    }
    // Without a stream (the reconnection wait) nothing goes out and nothing comes in.
    const rtmp::Stream* published = _component.publishStream();
    put("publishVideoBytesPerSecond", published ? published->videoBytesPerSecond() : 0.0);
    put("publishVideoLoss", published ? published->videoLossRate() : 0.0);
    // Unlike the rates above, a delay or round trip of 0 would look like a measurement, so without
    // a stream these keys are missing.
    if (published) {
        put("publishLiveDelay", published->liveDelay());
        put("srttMs", published->srttMs());
    }
    // Written without a stream too, since the counts run over the whole visit and not over one
    // stream.
    const auto sent = _published.update(_component.publishStream(), _component.publishPipeline());
    const char* const sentKeys[PUBLISH_COUNTS] = {"sendQueueDrops", "encoderDrops",   "framesSent",  "keyFramesSent",
                                                  "videoBytesSent", "audioBytesSent", "codingErrors"};
    for (std::size_t i = 0; i < PUBLISH_COUNTS; ++i)
        put(sentKeys[i], sent[i]);

    rtmp::Stream* played = _component.remoteStream();
    put("playVideoBytesPerSecond", played ? played->videoBytesPerSecond() : 0.0);
    put("playFps", played ? played->currentFps() : 0.0);
    put("playVideoLoss", played ? played->videoLossRate() : 0.0);
    if (played) {
        put("playLiveDelay", played->liveDelay());
        put("playTime", played->time());
        // Both directions share this key; the published stream's value goes first and the played
        // stream's stands in for it.
        if (!published)
            put("srttMs", played->srttMs());
    }
    const auto received = _played.update(played, _component.remotePlayback());
    const char* const receivedKeys[PLAY_COUNTS] = {"framesDecoded", "framesShown", "framesLost", "videoBytesReceived",
                                                   "audioBytesReceived"};
    for (std::size_t i = 0; i < PLAY_COUNTS; ++i)
        put(receivedKeys[i], received[i]);

    QJsonArray latencies;
    for (const double ms : _pictures.takeLatencies())
        latencies.append(ms);
    put("latencyMs", latencies);
    put("stallMs", double(_pictures.stallMs()));
    put("stalled", _pictures.stalled());

    // Without a sound output all the audio keys are missing from the line.
    if (media::SoundOutput* speaker = _component.soundOutput()) {
        QJsonArray heard;
        for (const auto& h : speaker->takeHeard())
            heard.append(double(h.latencyMs()));
        put("audioLatencyMs", heard);
        const media::SoundOutput::Statistics sound = speaker->statistics();
        put("silenceInsertedMs", double(sound.silenceInsertedMs));
        put("audioDroppedMs", double(sound.droppedMs));
        put("audioPlayedMs", double(sound.playedMs));
        put("audioQueueMs", sound.queuedMs);
        put("audioQueueLimitMs", sound.limitMs);
        put("audioHoldMs", sound.holdMs);
    }

    // Hands the list over and leaves an empty one, so a decision appears in one line only.
    put("adapterDecisions", std::exchange(_decisions, QJsonArray()));
    if (const videovisit::QualityMonitor* monitor = _component.qualityMonitor()) {
        put("publishAverageLoss", monitor->publishAverageLossRate());
        put("remoteAverageLoss", monitor->remoteAverageLossRate());
        put("remoteQualityLevel", monitor->qualityLevel());
    }
    // The tester may be gone by the next line, so finished figures are copied to _lastTest.
    const videovisit::BandwidthTester* tester = _component.bandwidthTester();
    // A test under way reads 0 until it is done.
    if (tester && !tester->running() && tester->averageUpstreamBandwidth() > 0)
        _lastTest = TestFigures{tester->averageUpstreamBandwidth(), tester->averageDownstreamBandwidth(),
                                tester->averageLatency()};
    // Repeated in each later line until another test finishes; before the first result the keys
    // are missing.
    if (_lastTest) {
        put("testerUpKbps", _lastTest->upKbps);
        put("testerDownKbps", _lastTest->downKbps);
        put("testerLatencyMs", _lastTest->latencyMs);
    }
    // False also when there is no tester, so this key is in every line.
    put("testerRunning", tester && tester->running());
    return f;
}

void VisitStatistics::logged(const log::LogRecord& record)
{
    // Records of other components are dropped here, even if their message has the same text.
    if (record.shortName != COMPONENT)
        return;
    // The size check guards at(0) and at(1) below. A connection record with the values A and B
    // becomes a status event with source connection, code A and description B; with any other
    // number of values nothing is written.
    if ((record.message == CONNECTION_STATUS || record.message == STREAM_STATUS) && record.values.size() == 2) {
        _lines.writeEvent(QStringLiteral("status"),
                          {{QStringLiteral("source"), record.message == CONNECTION_STATUS ? QStringLiteral("connection")
                                                                                          : QStringLiteral("stream")},
                           {QStringLiteral("code"), record.values.at(0).toText()},
                           {QStringLiteral("description"), record.values.at(1).toText()}});
    } else if (record.message == CONNECTION_LOST) {
        _lines.writeEvent(QStringLiteral("connectionLost"));
    }
}

} // namespace kivora::check
