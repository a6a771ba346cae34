// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "StatsLines.h"

#include "platform/media/FrameStamp.h"
#include "platform/runtime/Timer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kivora::check {

// Turns the figures and events of streams into JSON lines. Each timer tick calls writeStats, which
// tags the object that the fields callback returns; writeEvent does the same for an event's
// details, and both end in write, which adds the wall time. publishFields and playFields build
// objects fit for that callback. PictureWatch gathers latencies and stalls as pictures are shown,
// and playFields empties its latencies. followStatuses passes connection and stream statuses to
// writeEvent. The timer is created here but runs only after start().
StatsLines::StatsLines(runtime::Runtime& runtime, QTextStream& out, int intervalMs, std::function<QJsonObject()> fields,
                       QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _out(out),
      _fields(std::move(fields)),
      _timer(runtime.createTimer(intervalMs, 0))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &StatsLines::writeStats);
}

// Defined where Timer.h is included, because destroying the unique_ptr needs the complete Timer
// type.
StatsLines::~StatsLines() = default;

void StatsLines::start() { _timer->start(); }

void StatsLines::writeStats()
{
    QJsonObject line = _fields();
    // Inserted after the callback has run, so it replaces any "type" the callback may have set.
    line.insert(QStringLiteral("type"), QStringLiteral("stats"));
    write(std::move(line));
}

void StatsLines::writeEvent(const QString& event, const QJsonObject& details)
{
    // A copy, as details is const. The keys set below win over details of the same name.
    QJsonObject line = details;
    line.insert(QStringLiteral("type"), QStringLiteral("event"));
    line.insert(QStringLiteral("event"), event);
    write(std::move(line));
}

void StatsLines::write(QJsonObject line)
{
    // The time is that of writing. A double holds a present-day millisecond count exactly.
    line.insert(QStringLiteral("wallMs"), double(_runtime.clock().currentTimeMs()));
    _out << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
    // Lets a program that reads the output as it grows see each line at once.
    _out.flush();
}

PictureWatch::PictureWatch(const runtime::Clock& clock, QObject* parent) : QObject(parent), _clock(clock) {}

// Needs a first picture, since it dereferences _lastPictureMs. For example, from 2147483600 a step
// of 100 ms wraps the clock to -2147483596, and the unsigned difference is still 100. Gaps must
// stay below 2^31 ms, about 24 days.
qint32 PictureWatch::sinceLastPicture() const
{
    // Differences on the 32-bit clock survive its wrap.
    return qint32(quint32(_clock.millisSinceStart()) - quint32(*_lastPictureMs));
}

void PictureWatch::pictureShown(const media::VideoFrame& frame)
{
    // The gap has to be measured before the time is overwritten below. Pictures at 5000 and 6400
    // add 1400; at 5000 and 6000 the gap is exactly STALL_MS and adds nothing.
    if (_lastPictureMs && sinceLastPicture() > STALL_MS)
        _endedStallsMs += sinceLastPicture();
    _lastPictureMs = _clock.millisSinceStart();
    // Pictures without a stamp still count for stalls but give no latency. The difference is
    // between two wall clocks, so it is only as good as their agreement and can be negative.
    if (const auto stamp = media::FrameStampStripe::read(frame))
        _latencies.push_back(double(_clock.currentTimeMs() - stamp->captureWallMs));
}

// Leaves the list empty, so each latency is handed out once.
std::vector<double> PictureWatch::takeLatencies() { return std::exchange(_latencies, {}); }

// The optional is tested first because sinceLastPicture() must not run without a picture.
bool PictureWatch::stalled() const { return _lastPictureMs && sinceLastPicture() > STALL_MS; }

// With 1400 ms of ended stalls and a gap of 1200 under way this gives 2600. The next picture moves
// that gap into _endedStallsMs, so the total does not drop back.
qint64 PictureWatch::stallMs() const { return _endedStallsMs + (stalled() ? sinceLastPicture() : 0); }

QJsonObject publishFields(const rtmp::Stream& stream, const media::PublishPipeline& pipeline,
                          const media::Camera* camera)
{
    const auto s = pipeline.statistics();
    QJsonObject fields{
        {QStringLiteral("publishVideoBytesPerSecond"), stream.videoBytesPerSecond()},
        {QStringLiteral("publishVideoLoss"), stream.videoLossRate()},
        {QStringLiteral("publishLiveDelay"), stream.liveDelay()},
        {QStringLiteral("srttMs"), stream.srttMs()},
        {QStringLiteral("sendQueueDrops"), double(stream.droppedVideoFrames())},
        {QStringLiteral("encoderDrops"), double(s.videoFramesDropped)},
        {QStringLiteral("framesSent"), double(s.videoFramesSent)},
        {QStringLiteral("keyFramesSent"), double(s.videoKeyFramesSent)},
        {QStringLiteral("videoBytesSent"), double(s.videoBytesSent)},
        {QStringLiteral("audioBytesSent"), double(s.audioBytesSent)},
        {QStringLiteral("codingErrors"), double(s.codingErrors)},
    };
    // Without a camera the two keys are left out, not written as null.
    if (camera) {
        fields.insert(QStringLiteral("cameraBandwidth"), camera->bandwidth());
        fields.insert(QStringLiteral("cameraQuality"), camera->quality());
    }
    return fields;
}

QJsonObject playFields(const rtmp::Stream& stream, const media::PlayPipeline& pipeline, PictureWatch& pictures)
{
    const auto s = pipeline.statistics();
    QJsonArray latencies;
    // Taking empties the watch, so a second call for the same interval would report no latencies.
    for (const double ms : pictures.takeLatencies())
        latencies.append(ms);
    return QJsonObject{
        {QStringLiteral("playVideoBytesPerSecond"), stream.videoBytesPerSecond()},
        {QStringLiteral("playFps"), stream.currentFps()},
        {QStringLiteral("playVideoLoss"), stream.videoLossRate()},
        {QStringLiteral("playLiveDelay"), stream.liveDelay()},
        {QStringLiteral("playTime"), stream.time()},
        {QStringLiteral("framesDecoded"), double(s.decodedFrames)},
        {QStringLiteral("framesShown"), double(s.shownFrames)},
        {QStringLiteral("framesLost"), double(s.lostFrames)},
        {QStringLiteral("videoBytesReceived"), double(s.videoBytes)},
        {QStringLiteral("audioBytesReceived"), double(s.audioBytes)},
        {QStringLiteral("latencyMs"), latencies},
        {QStringLiteral("stallMs"), double(pictures.stallMs())},
        {QStringLiteral("stalled"), pictures.stalled()},
    };
}

void followStatuses(StatsLines& lines, rtmp::Connection& connection, rtmp::Stream& stream)
{
    // Makes one handler for each source. The handler keeps only the pointer to the name, which is
    // fine for string literals as they live as long as the program.
    const auto follow = [&lines](const char* source) {
        return [&lines, source](const rtmp::Status& s) {
            lines.writeEvent(QStringLiteral("status"), {{QStringLiteral("source"), QLatin1String(source)},
                                                        {QStringLiteral("code"), s.code},
                                                        {QStringLiteral("description"), s.description},
                                                        {QStringLiteral("level"), s.level}});
        };
    };
    // With lines as the context object, the connections end when it is destroyed and the captured
    // reference is not used afterwards.
    QObject::connect(&connection, &rtmp::Connection::status, &lines, follow("connection"));
    QObject::connect(&stream, &rtmp::Stream::status, &lines, follow("stream"));
}

} // namespace kivora::check
