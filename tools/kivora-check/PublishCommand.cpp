#include "Commands.h"
#include "LiveStream.h"
#include "MediaOptions.h"
#include "StatsLines.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/runtime/QtRuntime.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kivora::check {

namespace {

constexpr const char* PUBLISH_USAGE =
    "usage: kivora-check publish '<rtmp URL>' NAME [--seconds N] [--camera NAME|synthetic]\n"
    "       [--microphone NAME|synthetic] [--width W] [--height H] [--fps F]\n"
    "       [--bandwidth BYTES_PER_S] [--quality 0-100] [--stats-interval MS] [--json]\n";

// The devices the options name: synthetic ones, or the machine's (the
// default unless a name is given). Notes say why a device is missing.
struct ChosenDevices {
    std::unique_ptr<media::Camera> camera;
    std::unique_ptr<media::Microphone> microphone;
    QStringList notes;
};

Expected<ChosenDevices, QString> chooseDevices(runtime::Runtime& rt, const MediaOptions& o)
{
    const auto synthetic = media::DeviceSettings::parse(QStringLiteral("camera:front;microphone:speech"));
    const media::DeviceCatalog fake(rt, synthetic ? synthetic.value() : media::DeviceSettings{});
    const media::DeviceCatalog real(rt, media::DeviceSettings{});
    ChosenDevices chosen;

    if (o.camera == QLatin1String(SYNTHETIC_DEVICE)) {
        chosen.camera = fake.openCamera(0);
    } else {
        const QStringList names = real.cameraNames();
        if (names.isEmpty()) {
            if (!o.camera.isEmpty())
                return unexpected(QStringLiteral("no camera named %1 (no cameras)").arg(o.camera));
            chosen.notes << QStringLiteral("no cameras");
        } else {
            const int index = o.camera.isEmpty() ? real.defaultCameraIndex() : int(names.indexOf(o.camera));
            if (index < 0)
                return unexpected(QStringLiteral("no camera named %1 (cameras: %2)").arg(o.camera, names.join(QStringLiteral(", "))));
            chosen.camera = real.openCamera(index);
        }
    }

    if (o.microphone == QLatin1String(SYNTHETIC_DEVICE)) {
        chosen.microphone = fake.openDefaultMicrophone();
    } else {
        chosen.microphone = real.openDefaultMicrophone();
        if (!chosen.microphone) {
            if (!o.microphone.isEmpty())
                return unexpected(QStringLiteral("no microphone named %1 (no microphones)").arg(o.microphone));
            chosen.notes << QStringLiteral("no microphones");
        } else if (!o.microphone.isEmpty() && chosen.microphone->name() != o.microphone) {
            return unexpected(QStringLiteral("only the default microphone opens: %1").arg(chosen.microphone->name()));
        }
    }
    if (!chosen.camera && !chosen.microphone)
        return unexpected(QStringLiteral("nothing to publish: %1").arg(chosen.notes.join(QStringLiteral(", "))));
    return chosen;
}

} // namespace

// kivora-check publish '<rtmp URL>' NAME [options]: publishes the chosen
// camera and microphone for a while and reports what went out.
int runPublish(const QStringList& args, Output& output)
{
    const auto options = MediaOptions::parse(args);
    if (!options) {
        output.err << options.error() << '\n' << PUBLISH_USAGE;
        return 2;
    }
    const MediaOptions& o = options.value();
    runtime::QtRuntime rt(runtime::currentAppInfo());
    auto devices = chooseDevices(rt, o);
    if (!devices) {
        output.err << devices.error() << '\n';
        return 1;
    }
    ChosenDevices& d = devices.value();
    if (d.camera) {
        if (!d.camera->setMode(o.width, o.height, o.fps)) {
            output.err << "the camera offers no mode near " << o.width << 'x' << o.height << '@' << o.fps << '\n';
            return 1;
        }
        if (!d.camera->setQuality(o.bandwidth.value_or(d.camera->bandwidth()), o.quality.value_or(d.camera->quality()))) {
            output.err << "the camera refuses that bandwidth and quality\n";
            return 1;
        }
    }
    if (d.microphone)
        d.microphone->setSilenceLevel(0);

    auto live = openLiveStream(rt, o.url);
    if (!live) {
        output.err << live.error() << '\n';
        return 1;
    }
    rtmp::Stream& stream = *live.value().stream;
    if (const auto started = startLiveStream(stream, o.name, true); !started) {
        output.err << started.error() << '\n';
        return 1;
    }
    media::StreamPublisher publisher(stream);
    publisher.attachCamera(d.camera.get());
    publisher.attachMicrophone(d.microphone.get());
    std::unique_ptr<StatsLines> lines;
    if (o.statsIntervalMs) {
        lines = std::make_unique<StatsLines>(rt, output.out, *o.statsIntervalMs, [&] {
            return publishFields(stream, publisher.pipeline(), d.camera.get());
        });
        followStatuses(*lines, *live.value().connection, stream);
        lines->start();
    }
    double peakVideoRate = 0;
    runFor(o.seconds * 1000, [&] { peakVideoRate = std::max(peakVideoRate, stream.videoBytesPerSecond()); });
    lines.reset();
    publisher.attachCamera(nullptr);
    publisher.attachMicrophone(nullptr);
    const auto s = publisher.pipeline().statistics();
    const quint64 queueDrops = stream.droppedVideoFrames();
    stream.close();
    live.value().connection->close();

    const double seconds = o.seconds;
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
        {QStringLiteral("bytesPerSecond"), double(s.videoBytesSent + s.audioBytesSent) / seconds},
        {QStringLiteral("videoBytesPerSecond"), double(s.videoBytesSent) / seconds},
        {QStringLiteral("audioBytesPerSecond"), double(s.audioBytesSent) / seconds},
        {QStringLiteral("peakVideoBytesPerSecond"), peakVideoRate},
        {QStringLiteral("videoFramesSent"), double(s.videoFramesSent)},
        {QStringLiteral("keyFramesSent"), double(s.videoKeyFramesSent)},
        {QStringLiteral("videoFramesDropped"), double(s.videoFramesDropped + queueDrops)},
        {QStringLiteral("audioFramesSent"), double(s.audioFramesSent)},
        {QStringLiteral("codingErrors"), double(s.codingErrors)},
    };
    if (o.json) {
        output.out << QJsonDocument(report).toJson(QJsonDocument::Indented);
        return 0;
    }
    output.out << "published " << o.name << " to " << o.url << " for " << o.seconds << " s\n";
    for (const QString& note : d.notes)
        output.out << "note: " << note << '\n';
    if (d.camera)
        output.out << "camera: " << d.camera->name() << " at " << d.camera->width() << 'x' << d.camera->height() << '@'
                   << d.camera->fps() << " fps, bandwidth " << d.camera->bandwidth() << " B/s, quality "
                   << d.camera->quality() << '\n';
    if (d.microphone)
        output.out << "microphone: " << d.microphone->name() << '\n';
    output.out << "bytes per second: " << qRound64(report.value(QStringLiteral("bytesPerSecond")).toDouble())
               << " (video " << qRound64(report.value(QStringLiteral("videoBytesPerSecond")).toDouble()) << ", audio "
               << qRound64(report.value(QStringLiteral("audioBytesPerSecond")).toDouble()) << ")\n"
               << "video frames sent: " << s.videoFramesSent << " (" << s.videoKeyFramesSent << " key)\n"
               << "video frames dropped: " << s.videoFramesDropped + queueDrops << '\n'
               << "audio frames sent: " << s.audioFramesSent << '\n'
               << "coding errors: " << s.codingErrors << '\n';
    return 0;
}

} // namespace kivora::check
