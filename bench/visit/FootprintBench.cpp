// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// CPU per media second and peak memory of a process that runs only the media
// component, with synthetic devices at the media settings' defaults (CIF),
// during a visit of VISIT_SECONDS through the local facility in this process;
// run by `make bench`. The peak is the child's own (its VmHWM), not this
// process's. Goal: at most 150 MB.

#include "VisitRig.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kivora;
using namespace kivora::bench;

namespace {

constexpr int VISIT_SECONDS = 60;
constexpr double GOAL_MB = 150;

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QTemporaryDir storage;
    runtime::AppInfo info = runtime::currentAppInfo();
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info, storage.filePath(QStringLiteral("store.ini")));
    printMachine();
    LocalFacility facility(rt);
    if (!facility.started) {
        std::printf("the facility did not start: %s\n", qPrintable(facility.errText));
        return 1;
    }
    const facility::FacilityOptions& o = facility.facility->options();
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(KIVORA_VISIT_PROCESS_PATH), {facility.facility->visitUrl(), o.visitorPublishName(),
                                                            o.visitorPlayName(), QString::number(VISIT_SECONDS)});
    std::printf("a process running only VideoComponent (synthetic devices, media settings' defaults) for a %d s "
                "visit through kivora-facility on loopback\n",
                VISIT_SECONDS);
    if (!waitFor([&] { return child.state() == QProcess::NotRunning; }, (VISIT_SECONDS + 60) * 1000)) {
        child.kill();
        child.waitForFinished();
        std::printf("  the process did not end\n");
        return 1;
    }
    const QByteArray out = child.readAllStandardOutput();
    const QJsonObject r = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    if (child.exitCode() != 0 || r.isEmpty() || r.value(QStringLiteral("failed")).toBool(true)) {
        std::printf("  the visit failed (exit %d): %s %s\n", child.exitCode(), out.constData(),
                    child.readAllStandardError().constData());
        return 1;
    }
    const double mediaSeconds = r.value(QStringLiteral("mediaSeconds")).toDouble();
    const double cpu = r.value(QStringLiteral("cpuSeconds")).toDouble();
    const double peakMb = r.value(QStringLiteral("vmHwmKiB")).toDouble() / 1024;
    std::printf("  camera %dx%d @ %g fps; %.0f video frames sent, %.0f pictures of the other party decoded in %.1f "
                "media seconds\n",
                r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt(),
                r.value(QStringLiteral("fps")).toDouble(), r.value(QStringLiteral("videoFramesSent")).toDouble(),
                r.value(QStringLiteral("picturesDecoded")).toDouble(), mediaSeconds);
    std::printf("  CPU: %.0f ms per media second (%.1f s in %.1f s; %.1f s with the start-up); %.0f threads\n",
                1000 * cpu / mediaSeconds, cpu, mediaSeconds,
                r.value(QStringLiteral("cpuSecondsWithStartup")).toDouble(),
                r.value(QStringLiteral("threads")).toDouble());
    std::printf("  peak memory (VmHWM): %.1f MB, resident at the end %.1f MB (goal: <= %.0f MB: %s)\n", peakMb,
                r.value(QStringLiteral("vmRssKiB")).toDouble() / 1024, GOAL_MB, peakMb <= GOAL_MB ? "met" : "missed");
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
