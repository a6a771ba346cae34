// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "Commands.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/media/DeviceOptions.h"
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
    runtime::CommandLine commandLine(
        QStringLiteral("kivora-check devices"), QStringLiteral("[options]"),
        QStringLiteral("Lists the cameras, microphones and sound output the client would use, and what it would "
                       "pick."));
    commandLine.addOption(media::DeviceOptions::syntheticDevices());
    commandLine.addOption(jsonOption());
    // An empty status means the arguments were good and the command goes on. Otherwise the help,
    // the version or the usage error is already written and the value is the exit status.
    if (const auto status = parseCommand(commandLine, args, output, 0, QStringLiteral("takes no arguments")))
        return *status;
    const bool json = commandLine.parser().isSet(QStringLiteral("json"));
    // The reader is handed both the command line and the environment. A setting it cannot read
    // ends the command as a usage error, before a runtime or a catalogue is made.
    const auto settings =
        media::DeviceOptions::readSyntheticDevices(commandLine.parser(), QProcessEnvironment::systemEnvironment());
    if (!settings)
        return commandLine.usageError(QStringLiteral("bad synthetic device setting: ") + settings.error(), output.err);
    // The runtime keeps its storage in a temporary directory, which is deleted when storage goes
    // out of scope. It is declared before rt so that it outlives the runtime that uses it.
    QTemporaryDir storage;
    runtime::AppInfo info;
    info.storageDirectory = storage.path();
    runtime::QtRuntime rt(info);
    const media::DeviceCatalog devices(rt, settings.value());

    // Both forms of the report work from these two lists. A camera's position in its list is also
    // the index that isFrontFacing() and openCamera() take, so the list must not be sorted or
    // filtered here.
    const QStringList cameras = devices.cameraNames();
    const QStringList microphones = devices.microphoneNames();
    if (json) {
        QJsonArray cameraList;
        for (qsizetype i = 0; i < cameras.size(); ++i) {
            QJsonObject camera{{QStringLiteral("index"), int(i)},
                               {QStringLiteral("name"), cameras.at(i)},
                               {QStringLiteral("front"), devices.isFrontFacing(int(i))}};
            // The formats can be had only from an opened camera. One that does not open stays in
            // the list, without a "formats" key, so a reader of the JSON must not count on that
            // key. The text report opens no camera.
            if (auto opened = devices.openCamera(int(i))) {
                QJsonArray formats;
                // A format of 640 by 480 at 5 to 30 frames a second becomes 640x480@5-30.
                for (const media::CaptureFormat& f : opened->formats())
                    formats.append(
                        QStringLiteral("%1x%2@%3-%4").arg(f.width).arg(f.height).arg(f.minFps).arg(f.maxFps));
                camera.insert(QStringLiteral("formats"), formats);
            }
            // The array takes a copy, so the camera goes in after its formats; keys inserted later
            // would not reach the report.
            cameraList.append(camera);
        }
        // With no devices the lists are empty arrays, and an empty sound output name goes out as
        // it is where the text says "none".
        const QJsonObject report{{QStringLiteral("synthetic"), devices.isSynthetic()},
                                 {QStringLiteral("camerasSupported"), devices.camerasSupported()},
                                 {QStringLiteral("cameras"), cameraList},
                                 {QStringLiteral("defaultCamera"), devices.defaultCameraIndex()},
                                 {QStringLiteral("microphones"), QJsonArray::fromStringList(microphones)},
                                 {QStringLiteral("enhancedMicrophone"), devices.hasEnhancedMicrophone()},
                                 {QStringLiteral("soundOutput"), devices.soundOutputName()}};
        output.out << QJsonDocument(report).toJson(QJsonDocument::Indented);
        return runtime::ExitStatus::DONE;
    }

    output.out << "devices: " << (devices.isSynthetic() ? "synthetic" : "real") << '\n';
    if (cameras.isEmpty())
        output.out << "cameras: none (no cameras)\n";
    // A camera can bear both marks, as in "camera 0: NAME (front) (default)".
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
    return runtime::ExitStatus::DONE;
}

} // namespace kivora::check
