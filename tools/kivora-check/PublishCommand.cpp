// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"
#include "LiveStream.h"
#include "MediaOptions.h"
#include "StatsLines.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/media/DeviceOptions.h"
#include "platform/media/PublishPipeline.h"
#include "platform/runtime/QtRuntime.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kivora::check {

namespace {

// The devices the options name: synthetic ones, or the machine's (the
// default unless a name is given). Notes say why a device is missing.
struct ChosenDevices {
    std::unique_ptr<media::Camera> camera;
    std::unique_ptr<media::Microphone> microphone;
    // runPublish() adds a note of its own when media is left in the queue at the end. The notes go
    // into both forms of the report and do not change the exit status.
    QStringList notes;
};

// A device asked for by name must be found, or the command ends with an error. One that was not
// named may be missing, with a note, as long as the other is there.
Expected<ChosenDevices, QString> chooseDevices(runtime::Runtime& rt, const MediaOptions& o)
{
    // Both catalogues are made whatever the options say, so that the two devices can be chosen
    // apart: a synthetic camera may go with the machine's microphone, or the other way round.
    const auto synthetic = media::DeviceSettings::parse(QStringLiteral("camera:front;microphone:speech"));
    const media::DeviceCatalog fake(rt, synthetic ? synthetic.value() : media::DeviceSettings{});
    const media::DeviceCatalog real(rt, media::DeviceSettings{});
    ChosenDevices chosen;

    if (o.camera == QLatin1String(media::DeviceOptions::SYNTHETIC_DEVICE)) {
        chosen.camera = fake.openCamera(0);
    } else {
        const QStringList names = real.cameraNames();
        if (names.isEmpty()) {
            if (!o.camera.isEmpty())
                return unexpected(QStringLiteral("no camera named %1 (no cameras)").arg(o.camera));
            chosen.notes << QStringLiteral("no cameras");
        } else {
            // indexOf() wants the exact name and gives -1 when there is none. With cameras A and
            // B, asking for B gives 1, while asking for C gives -1 and an error that lists both.
            const int index = o.camera.isEmpty() ? real.defaultCameraIndex() : int(names.indexOf(o.camera));
            if (index < 0)
                return unexpected(
                    QStringLiteral("no camera named %1 (cameras: %2)").arg(o.camera, names.join(QStringLiteral(", "))));
            chosen.camera = real.openCamera(index);
        }
    }

    if (o.microphone == QLatin1String(media::DeviceOptions::SYNTHETIC_DEVICE)) {
        chosen.microphone = fake.openDefaultMicrophone();
    } else {
        // The machine's default microphone is opened first and its name compared afterwards, since
        // no other can be chosen. A name that differs is refused, so that the user is not recorded
        // from a device other than the one asked for.
        chosen.microphone = real.openDefaultMicrophone();
        if (!chosen.microphone) {
            if (!o.microphone.isEmpty())
                return unexpected(QStringLiteral("no microphone named %1 (no microphones)").arg(o.microphone));
            chosen.notes << QStringLiteral("no microphones");
        } else if (!o.microphone.isEmpty() && chosen.microphone->name() != o.microphone) {
            return unexpected(QStringLiteral("only the default microphone opens: %1").arg(chosen.microphone->name()));
        }
    }
    // One device is enough to go on. With neither named nor found, the error reads "nothing to
    // publish: no cameras, no microphones".
    if (!chosen.camera && !chosen.microphone)
        return unexpected(QStringLiteral("nothing to publish: %1").arg(chosen.notes.join(QStringLiteral(", "))));
    return chosen;
}

} // namespace

// kivora-check publish '<rtmp URL>' NAME [options]: publishes the chosen
// camera and microphone for a while and reports what went out.
int runPublish(const QStringList& args, Output& output)
{
    const auto commandLine = MediaOptions::commandLine(MediaOptions::Command::Publish);
    if (const auto status =
            parseCommand(*commandLine, args, output, 2, QStringLiteral("needs an RTMP URL and a stream name")))
        return *status;
    const auto options = MediaOptions::read(*commandLine, MediaOptions::Command::Publish);
    if (!options)
        return commandLine->usageError(options.error(), output.err);
    const MediaOptions& o = options.value();
    runtime::QtRuntime rt(runtime::currentAppInfo());
    // The devices are chosen and set up before the connection is made, so a wrong name or mode is
    // told without troubling the server.
    auto devices = chooseDevices(rt, o);
    if (!devices) {
        output.err << devices.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    ChosenDevices& d = devices.value();
    if (d.camera) {
        // The camera may settle on a mode near the one asked for, which is why the report reads
        // the size and the rate back from it and not from the options.
        if (!d.camera->setMode(o.width, o.height, o.fps)) {
            output.err << "the camera offers no mode near " << o.width << 'x' << o.height << '@' << o.fps << '\n';
            return runtime::ExitStatus::FAILED;
        }
        // Both values are set in one call, so an option that was not given is filled with what the
        // camera has now: --quality alone leaves the bandwidth as it was.
        if (!d.camera->setQuality(o.bandwidth.value_or(d.camera->bandwidth()),
                                  o.quality.value_or(d.camera->quality()))) {
            output.err << "the camera refuses that bandwidth and quality\n";
            return runtime::ExitStatus::FAILED;
        }
    }
    if (d.microphone)
        d.microphone->setSilenceLevel(0);

    auto live = openLiveStream(rt, o.url);
    if (!live) {
        output.err << live.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    rtmp::Stream& stream = *live.value().stream;
    // The server's agreement comes before the pipeline gets its devices, because DeliveredMedia
    // throws away what reaches it while the stream is not publishing. The first pictures would be
    // lost otherwise.
    if (const auto started = startLiveStream(stream, o.name, true); !started) {
        output.err << started.error() << '\n';
        return runtime::ExitStatus::FAILED;
    }
    // Media goes from the devices through the pipeline to delivered, and from there to the stream.
    // Each is declared after the one it feeds and so is destroyed before it.
    DeliveredMedia delivered(rt.clock(), stream);
    media::PublishPipeline pipeline(delivered);
    // The pointer is null when there is no such device, the same value that detaches one after the
    // run.
    pipeline.attachCamera(d.camera.get());
    pipeline.attachMicrophone(d.microphone.get());
    std::unique_ptr<StatsLines> lines;
    if (o.statsIntervalMs) {
        lines = std::make_unique<StatsLines>(rt, output.out, *o.statsIntervalMs,
                                             [&] { return publishFields(stream, pipeline, d.camera.get()); });
        followStatuses(*lines, *live.value().connection, stream);
        lines->start();
    }
    double peakVideoRate = 0;
    quint64 queueDrops = 0;
    // This runs at each tick, both in the run and while the queue drains. The highest count of
    // dropped frames is kept, so that a lower reading later cannot take back drops already seen.
    const auto watch = [&] {
        delivered.update();
        peakVideoRate = std::max(peakVideoRate, stream.videoBytesPerSecond());
        queueDrops = std::max<quint64>(queueDrops, stream.droppedVideoFrames());
    };
    const qint32 startMs = rt.clock().millisSinceStart();
    auto failure = runLive(live.value(), o.seconds * 1000, watch);
    // The time is taken before the queue drains, since the media was made in the run alone.
    // 1,000,000 bytes from a run of 10 s make 100,000 bytes per second even if the last of them
    // needed 2 s more to go out.
    const double seconds = std::max(1, runtime::wrapToInt32(qint64(rt.clock().millisSinceStart()) - startMs)) / 1000.0;
    lines.reset();
    // With the devices detached no new media is fed in, so the waiting list can run empty. If they
    // stayed, the drain below might never settle before its time-out.
    pipeline.attachCamera(nullptr);
    pipeline.attachMicrophone(nullptr);
    // What is still queued behind the socket counts once it has gone out.
    if (!failure && !delivered.settled())
        failure = runLive(live.value(), LIVE_DRAIN_TIMEOUT_MS, watch, [&] { return delivered.settled(); });
    // A drain that merely runs out of time is no failure: the command still succeeds, and the note
    // says why the totals may be short. A stream that breaks during the drain does fail the
    // command.
    if (!failure && !delivered.settled())
        d.notes << QStringLiteral("media still queued behind the socket after %1 s is not counted")
                       .arg(LIVE_DRAIN_TIMEOUT_MS / 1000);
    // The totals are final only after the drain, and nothing is counted once the stream is closed.
    const auto s = pipeline.statistics();
    const DeliveredMedia::Totals& sent = delivered.totals();
    stream.close();
    live.value().connection->close();

    // A missing device keeps its keys, with null for the name and zero for the numbers, so the
    // shape of the report does not depend on the devices. Dropped frames are the sum of those the
    // pipeline gave up and those the stream dropped.
    const QJsonObject report{
        {QStringLiteral("url"), o.url},
        {QStringLiteral("name"), o.name},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("camera"), d.camera ? QJsonValue(d.camera->name()) : QJsonValue()},
        {QStringLiteral("microphone"), d.microphone ? QJsonValue(d.microphone->name()) : QJsonValue()},
        {QStringLiteral("notes"), QJsonValue::fromVariant(d.notes)},
        {QStringLiteral("width"), d.camera ? d.camera->width() : 0},
        {QStringLiteral("height"), d.camera ? d.camera->height() : 0},
        {QStringLiteral("fps"), d.camera ? d.camera->fps() : 0.0},
        {QStringLiteral("bandwidth"), d.camera ? d.camera->bandwidth() : 0},
        {QStringLiteral("quality"), d.camera ? d.camera->quality() : 0},
        {QStringLiteral("bytesPerSecond"), double(sent.videoBytes + sent.audioBytes) / seconds},
        {QStringLiteral("videoBytesPerSecond"), double(sent.videoBytes) / seconds},
        {QStringLiteral("audioBytesPerSecond"), double(sent.audioBytes) / seconds},
        {QStringLiteral("peakVideoBytesPerSecond"), peakVideoRate},
        {QStringLiteral("videoFramesSent"), double(sent.videoFrames)},
        {QStringLiteral("keyFramesSent"), double(sent.keyFrames)},
        {QStringLiteral("videoFramesDropped"), double(s.videoFramesDropped + queueDrops)},
        {QStringLiteral("audioFramesSent"), double(sent.audioFrames)},
        {QStringLiteral("codingErrors"), double(s.codingErrors)},
        {QStringLiteral("failure"), failureValue(failure)},
    };
    if (o.json) {
        output.out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    } else {
        output.out << "published " << o.name << " to " << o.url << " for " << QString::number(seconds, 'f', 1)
                   << " s\n";
        for (const QString& note : d.notes)
            output.out << "note: " << note << '\n';
        if (d.camera)
            output.out << "camera: " << d.camera->name() << " at " << d.camera->width() << 'x' << d.camera->height()
                       << '@' << d.camera->fps() << " fps, bandwidth " << d.camera->bandwidth() << " B/s, quality "
                       << d.camera->quality() << '\n';
        if (d.microphone)
            output.out << "microphone: " << d.microphone->name() << '\n';
        output.out << "bytes per second: " << qRound64(report.value(QStringLiteral("bytesPerSecond")).toDouble())
                   << " (video " << qRound64(report.value(QStringLiteral("videoBytesPerSecond")).toDouble())
                   << ", audio " << qRound64(report.value(QStringLiteral("audioBytesPerSecond")).toDouble()) << ")\n"
                   << "video frames sent: " << sent.videoFrames << " (" << sent.keyFrames << " key)\n"
                   << "video frames dropped: " << s.videoFramesDropped + queueDrops << '\n'
                   << "audio frames sent: " << sent.audioFrames << '\n'
                   << "coding errors: " << s.codingErrors << '\n';
    }
    // The report comes first, so a broken run still shows what had gone out before it failed.
    if (failure) {
        output.err << failureText(*failure, seconds, o.seconds) << '\n';
        return runtime::ExitStatus::FAILED;
    }
    return runtime::ExitStatus::DONE;
}

} // namespace kivora::check
