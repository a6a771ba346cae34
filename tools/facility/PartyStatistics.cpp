#include "PartyStatistics.h"

#include "OtherParty.h"

#include "platform/runtime/Runtime.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kivora::facility {

PartyStatistics::PartyStatistics(runtime::Runtime& runtime, OtherParty& party, QTextStream& out, int intervalMs,
                                 QObject* parent)
    : QObject(parent), _runtime(runtime), _party(party), _out(out), _timer(runtime.createTimer(intervalMs, 0))
{
    connect(_timer.get(), &runtime::Timer::tick, this, &PartyStatistics::write);
}

PartyStatistics::~PartyStatistics() = default;

void PartyStatistics::start()
{
    sample(); // the first interval begins now
    _timer->start();
}

QJsonObject PartyStatistics::sample()
{
    const qint64 now = _runtime.clock().millisSinceStart();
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
        _publishPipeline = publish;
    } else {
        _publishPipeline = nullptr;
    }
    const quint64 inBefore = in >= _bytesIn ? _bytesIn : 0;
    const auto rate = [seconds](quint64 bytes) { return seconds > 0 ? double(bytes) / seconds : 0.0; };
    const double bytesIn = rate(in - inBefore);
    const double bytesOut = rate(outNow >= outBefore ? outNow - outBefore : outNow);
    _bytesIn = in;
    _bytesOutOfPipeline = outNow;

    QJsonArray latencies;
    for (const double ms : _party.pictures().takeLatencies())
        latencies.append(ms);
    const rtmp::Stream* played = _party.playedStream();
    const rtmp::Stream* published = _party.publishedStream();
    const QSize visitor = _party.visitorDecodedSize();
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("stats")},
        {QStringLiteral("wallMs"), double(_runtime.clock().currentTimeMs())},
        {QStringLiteral("publishing"), _party.isPublishing()},
        {QStringLiteral("playing"), _party.isPlaying()},
        {QStringLiteral("latencyMs"), latencies},
        {QStringLiteral("pictures"), double(_party.pictures().pictures())},
        {QStringLiteral("stalled"), _party.pictures().stalled()},
        {QStringLiteral("stalls"), double(_party.pictures().stalls())},
        {QStringLiteral("stallMs"), double(_party.pictures().stallMs())},
        {QStringLiteral("bytesInPerSecond"), bytesIn},
        {QStringLiteral("bytesOutPerSecond"), bytesOut},
        {QStringLiteral("playVideoBytesPerSecond"), played ? played->videoBytesPerSecond() : 0.0},
        {QStringLiteral("playFps"), played ? played->currentFps() : 0.0},
        {QStringLiteral("playVideoLoss"), played ? played->videoLossRate() : 0.0},
        {QStringLiteral("publishVideoBytesPerSecond"), published ? published->videoBytesPerSecond() : 0.0},
        {QStringLiteral("cameraBandwidth"), _party.camera().bandwidth()},
        {QStringLiteral("visitorWidth"), visitor.width()},
        {QStringLiteral("visitorHeight"), visitor.height()},
    };
}

void PartyStatistics::write()
{
    _out << QJsonDocument(sample()).toJson(QJsonDocument::Compact) << '\n';
    _out.flush();
}

} // namespace kivora::facility
