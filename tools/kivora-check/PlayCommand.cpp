// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"
#include "LiveStream.h"
#include "MediaOptions.h"
#include "StatsLines.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/StampMeter.h"
#include "platform/runtime/QtRuntime.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace kivora::check {

// kivora-check play '<rtmp URL>' NAME [--seconds N] [--stats-interval MS] [--json]: plays a stream
// for a while, decoding it, and reports what arrived; pictures with the
// synthetic camera's stamp give the glass-to-glass latency.
int runPlay(const QStringList& args, Output& output)
{
    const auto commandLine = MediaOptions::commandLine(MediaOptions::Command::Play);
    if (const auto status =
            parseCommand(*commandLine, args, output, 2, QStringLiteral("needs an RTMP URL and a stream name")))
        return *status;
    const auto options = MediaOptions::read(*commandLine, MediaOptions::Command::Play);
    if (!options)
        return commandLine->usageError(options.error(), output.err);
    const MediaOptions& o = options.value();
    runtime::QtRuntime rt(runtime::currentAppInfo());
    // Default settings, not synthetic ones: play has no option to choose its sound output.
    const media::DeviceCatalog devices(rt, media::DeviceSettings{});
    const auto speaker = devices.openSoundOutput();

    // live and speaker are declared before the player that uses them, so they are destroyed after
    // it.
    auto live = openLiveStream(rt, o.url);
    if (!live) {
        output.err << live.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    rtmp::Stream& stream = *live.value().stream;
    // The player, the meter and the watch are all attached before startLiveStream() asks for the
    // stream. Made later, they would miss what comes along with the server's answer, the codec
    // headers above all, and without those the pictures cannot be decoded.
    media::StreamPlayer player(rt, stream, speaker.get());
    media::StampMeter meter(rt.clock(), player.pipeline());
    // Only the statistics lines take the watch's latencies: without them it would keep every one of the run.
    std::unique_ptr<PictureWatch> pictures;
    if (o.statsIntervalMs) {
        pictures = std::make_unique<PictureWatch>(rt.clock());
        QObject::connect(&player.pipeline(), &media::PlayPipeline::frameReady, pictures.get(),
                         &PictureWatch::pictureShown);
    }
    if (const auto started = startLiveStream(stream, o.name, false); !started) {
        output.err << started.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    // The statistics start once the server has agreed, so a stream that is refused prints none.
    // The callback holds the stream, the player and the watch by reference and reads the watch
    // without a test, which works because both exist under the same condition.
    std::unique_ptr<StatsLines> lines;
    if (o.statsIntervalMs) {
        lines = std::make_unique<StatsLines>(rt, output.out, *o.statsIntervalMs,
                                             [&] { return playFields(stream, player.pipeline(), *pictures); });
        followStatuses(*lines, *live.value().connection, stream);
        lines->start();
    }
    // The peak is the highest rate seen at a tick, so one that comes and goes between two ticks is
    // missed.
    double peakFps = 0;
    const qint32 startMs = rt.clock().millisSinceStart();
    const auto failure =
        runLive(live.value(), o.seconds * 1000, [&] { peakFps = std::max(peakFps, stream.currentFps()); });
    // The difference is taken in 64 bits and wrapped back to 32, so it survives an overflow of the
    // clock: from 2147483600 to -2147483196 is 500 ms, or 0.5 s. At least 1 ms is assumed, because
    // the rates below divide by it.
    const double seconds = std::max(1, runtime::wrapToInt32(qint64(rt.clock().millisSinceStart()) - startMs)) / 1000.0;
    // The statistics lines end before the figures are taken and the stream is closed, so none can
    // land inside or after the report.
    lines.reset();
    // All figures are read while the stream is still open; the report is then built from these
    // copies and not from the closed stream.
    const auto s = player.pipeline().statistics();
    const auto stamps = meter.summary();
    const int width = player.pipeline().videoWidth();
    const int height = player.pipeline().videoHeight();
    stream.close();
    live.value().connection->close();

    // The counts are turned into doubles because QJsonValue has no constructor for unsigned 64-bit
    // numbers. A double holds whole numbers exactly up to 2 to the power of 53.
    QJsonObject report{
        {QStringLiteral("url"), o.url},
        {QStringLiteral("name"), o.name},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("bytesPerSecond"), double(s.videoBytes + s.audioBytes) / seconds},
        {QStringLiteral("videoBytesPerSecond"), double(s.videoBytes) / seconds},
        {QStringLiteral("audioBytesPerSecond"), double(s.audioBytes) / seconds},
        {QStringLiteral("videoMessages"), double(s.videoMessages)},
        {QStringLiteral("framesDecoded"), double(s.decodedFrames)},
        {QStringLiteral("framesShown"), double(s.shownFrames)},
        {QStringLiteral("framesDropped"), double(s.lostFrames)},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("decodedFps"), double(s.decodedFrames) / seconds},
        {QStringLiteral("peakFps"), peakFps},
        {QStringLiteral("audioSamplesDecoded"), double(s.audioSamplesDecoded)},
        {QStringLiteral("badMessages"), double(s.badMessages)},
        {QStringLiteral("stampedFrames"), double(stamps.stamped)},
        {QStringLiteral("stampGaps"), double(stamps.sequenceGaps)},
        {QStringLiteral("failure"), failureValue(failure)},
    };
    // p50 stands for all three figures: p95 and max are read on the strength of it. Without
    // stamped pictures the key is left out, not set to null.
    if (stamps.p50)
        report.insert(QStringLiteral("latencyMs"), QJsonObject{{QStringLiteral("p50"), *stamps.p50},
                                                               {QStringLiteral("p95"), *stamps.p95},
                                                               {QStringLiteral("max"), *stamps.max}});
    // Either kind of message is enough, so a stream of sound alone is a success.
    const bool arrived = s.videoMessages + s.audioMessages > 0;
    if (o.json) {
        output.out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    } else {
        // The rates are read back from the report, so the text and the JSON come from one
        // calculation; the text rounds them to whole bytes.
        output.out << "played " << o.name << " from " << o.url << " for " << QString::number(seconds, 'f', 1) << " s\n"
                   << "bytes per second: " << qRound64(report.value(QStringLiteral("bytesPerSecond")).toDouble())
                   << " (video " << qRound64(report.value(QStringLiteral("videoBytesPerSecond")).toDouble())
                   << ", audio " << qRound64(report.value(QStringLiteral("audioBytesPerSecond")).toDouble()) << ")\n"
                   << "video frames decoded: " << s.decodedFrames << " (shown " << s.shownFrames << ", dropped "
                   << s.lostFrames << ")\n"
                   << "decoded size: " << width << 'x' << height << ", "
                   << QString::number(report.value(QStringLiteral("decodedFps")).toDouble(), 'f', 1) << " fps\n"
                   << "audio samples decoded: " << s.audioSamplesDecoded << '\n'
                   << "damaged messages: " << s.badMessages << '\n';
        if (stamps.p50)
            output.out << "glass-to-glass latency: p50 " << *stamps.p50 << " ms, p95 " << *stamps.p95 << " ms, max "
                       << *stamps.max << " ms (" << stamps.stamped << " stamped frames, " << stamps.sequenceGaps
                       << " missing)\n";
        else
            output.out << "glass-to-glass latency: no stamped frames\n";
    }
    // The report has been printed by now even for a failed run, so the partial figures are not
    // lost. A failure is told before an empty stream, as it is the likelier cause of one.
    if (failure) {
        output.err << failureText(*failure, seconds, o.seconds) << '\n';
        return runtime::ExitStatus::FAILED;
    }
    if (!arrived) {
        output.err << "nothing arrived on " << o.name << '\n';
        return runtime::ExitStatus::FAILED;
    }
    return runtime::ExitStatus::DONE;
}

} // namespace kivora::check
