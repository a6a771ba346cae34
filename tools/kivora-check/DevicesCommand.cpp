// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/runtime/QtRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace kivora::check {

// kivora-check devices [--synthetic-devices LIST] [--json]: the cameras,
// microphones and sound output the client would use, and what it would pick.
int runDevices(const QStringList& args, Output& output)
{
    const bool json = args.contains(QStringLiteral("--json"));
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--json") || a.startsWith(QStringLiteral("--synthetic-devices=")))
            continue;
        if (a == QStringLiteral("--synthetic-devices") && i + 1 < args.size()) {
            ++i;
            continue;
        }
        output.err << "usage: kivora-check devices [--synthetic-devices LIST] [--json]\n";
        return 2;
    }
    const auto settings = media::DeviceSettings::fromSources(args, QProcessEnvironment::systemEnvironment());
    if (!settings) {
        output.err << "bad synthetic device setting: " << settings.error() << '\n';
        return 2;
    }
    QTemporaryDir storage;
    runtime::AppInfo info;
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info);
    const media::DeviceCatalog devices(rt, settings.value());

    const QStringList cameras = devices.cameraNames();
    const QStringList microphones = devices.microphoneNames();
    if (json) {
        QJsonArray cameraList;
        for (qsizetype i = 0; i < cameras.size(); ++i) {
            QJsonObject camera{{QStringLiteral("index"), int(i)},
                               {QStringLiteral("name"), cameras.at(i)},
                               {QStringLiteral("front"), devices.isFrontFacing(int(i))}};
            if (auto opened = devices.openCamera(int(i))) {
                QJsonArray formats;
                for (const media::CaptureFormat& f : opened->formats())
                    formats.append(
                        QStringLiteral("%1x%2@%3-%4").arg(f.width).arg(f.height).arg(f.minFps).arg(f.maxFps));
                camera.insert(QStringLiteral("formats"), formats);
            }
            cameraList.append(camera);
        }
        const QJsonObject report{{QStringLiteral("synthetic"), devices.isSynthetic()},
                                 {QStringLiteral("camerasSupported"), devices.camerasSupported()},
                                 {QStringLiteral("cameras"), cameraList},
                                 {QStringLiteral("defaultCamera"), devices.defaultCameraIndex()},
                                 {QStringLiteral("microphones"), QJsonArray::fromStringList(microphones)},
                                 {QStringLiteral("enhancedMicrophone"), devices.hasEnhancedMicrophone()},
                                 {QStringLiteral("soundOutput"), devices.soundOutputName()}};
        output.out << QJsonDocument(report).toJson(QJsonDocument::Indented);
        return 0;
    }

    output.out << "devices: " << (devices.isSynthetic() ? "synthetic" : "real") << '\n';
    if (cameras.isEmpty())
        output.out << "cameras: none (no cameras)\n";
    for (qsizetype i = 0; i < cameras.size(); ++i)
        output.out << "camera " << i << ": " << cameras.at(i) << (devices.isFrontFacing(int(i)) ? " (front)" : "")
                   << (i == devices.defaultCameraIndex() ? " (default)" : "") << '\n';
    if (microphones.isEmpty())
        output.out << "microphones: none\n";
    for (qsizetype i = 0; i < microphones.size(); ++i)
        output.out << "microphone " << i << ": " << microphones.at(i) << '\n';
    output.out << "enhanced microphone: " << (devices.hasEnhancedMicrophone() ? "yes" : "no") << '\n';
    const QString speaker = devices.soundOutputName();
    output.out << "sound output: " << (speaker.isEmpty() ? QStringLiteral("none") : speaker) << '\n';
    return 0;
}

} // namespace kivora::check
