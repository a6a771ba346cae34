// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// A process that runs only the media component, with synthetic devices at the
// media settings' defaults (CIF) and the client's allocator limits, for a
// visit of a given length; the footprint benchmark runs it against its
// facility. At the end it prints one JSON object: its own CPU time, its peak
// and current resident memory (VmHWM, VmRSS of /proc/self/status), the
// seconds both streams ran, and what went out and came in.
//
//   kivora-visit-process RTMP_URL PUBLISH_NAME PLAY_NAME SECONDS

#include "VisitRig.h"

#include "platform/desktop/AllocatorLimits.h"
#include "platform/media/Camera.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/rtmp/Stream.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>

#include <map>

#include <sys/resource.h>

using namespace kivora;
using namespace kivora::bench;

namespace {

// The numbers of the lines "Key:   123 kB" (or "Key: 123") of
// /proc/self/status, read at once; -1 for a key that is not there.
std::map<QString, double> statusValues(const QStringList& keys)
{
    std::map<QString, double> values;
    QFile f(QStringLiteral("/proc/self/status"));
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    for (const QString& key : keys) {
        const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+)( kB)?$").arg(key),
                                      QRegularExpression::MultilineOption);
        const auto m = line.match(text);
        values[key] = m.hasMatch() ? m.captured(1).toDouble() : -1;
    }
    return values;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    // The client's allocator, as kivora-video sets it up.
    desktop::applyAllocatorLimits();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int seconds = args.size() == 5 ? args.at(4).toInt(&ok) : 0;
    if (!ok || seconds < 1) {
        std::fprintf(stderr, "usage: kivora-visit-process RTMP_URL PUBLISH_NAME PLAY_NAME SECONDS\n");
        return 2;
    }
    QTemporaryDir storage;
    runtime::AppInfo info = runtime::currentAppInfo();
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info, storage.filePath(QStringLiteral("store.ini")));
    Visitor visitor(rt);
    auto component = visitor.makeComponent();
    bool failed = false;
    QObject::connect(component.get(), &videovisit::VisitMedia::internalErrorEvent, [&](const auto&) { failed = true; });

    const double cpuBefore = cpuSeconds();
    component->startup(defaultVisit(args.at(1), args.at(2), args.at(3)));
    const auto flowing = [&] {
        const media::PlayPipeline* played = component->remotePlayback();
        const media::PublishPipeline* published = component->publishPipeline();
        return played && published && played->statistics().decodedFrames > 0 &&
               published->statistics().videoFramesSent > 0;
    };
    waitFor([&] { return flowing() || failed; }, 30'000);
    const double mediaStart = nowMs();
    const double cpuAtMedia = cpuSeconds();
    waitFor([&] { return failed; }, seconds * 1000);
    const double mediaSeconds = (nowMs() - mediaStart) / 1000;
    const double cpu = cpuSeconds();
    auto status = statusValues({QStringLiteral("VmHWM"), QStringLiteral("VmRSS"), QStringLiteral("Threads")});
    QJsonObject report{
        {QStringLiteral("failed"), failed || !flowing()},
        {QStringLiteral("mediaSeconds"), mediaSeconds},
        {QStringLiteral("cpuSeconds"), cpu - cpuAtMedia},
        {QStringLiteral("cpuSecondsWithStartup"), cpu - cpuBefore},
        {QStringLiteral("vmHwmKiB"), status[QStringLiteral("VmHWM")]},
        {QStringLiteral("vmRssKiB"), status[QStringLiteral("VmRSS")]},
        {QStringLiteral("threads"), status[QStringLiteral("Threads")]},
    };
    if (const media::Camera* camera = component->camera()) {
        report.insert(QStringLiteral("width"), camera->width());
        report.insert(QStringLiteral("height"), camera->height());
        report.insert(QStringLiteral("fps"), camera->fps());
    }
    if (const media::PublishPipeline* published = component->publishPipeline())
        report.insert(QStringLiteral("videoFramesSent"), double(published->statistics().videoFramesSent));
    if (const media::PlayPipeline* played = component->remotePlayback())
        report.insert(QStringLiteral("picturesDecoded"), double(played->statistics().decodedFrames));
    component->shutdown();
    component.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
