// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/Camera.h"
#include "platform/media/DeviceSettings.h"
#include "platform/media/Microphone.h"
#include "platform/media/SoundOutput.h"
#include "platform/runtime/Runtime.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QList>
#include <QStringList>

#include <memory>

namespace kivora::media {

// The capture and playback devices the client may use: the machine's, found
// through Qt Multimedia when the catalog is made, or the synthetic ones that
// the settings name in their place. Devices it opens read the runtime's clock
// on their capture threads, so that clock must be safe to read from there.
class DeviceCatalog {
public:
    DeviceCatalog(runtime::Runtime& runtime, DeviceSettings settings);

    bool isSynthetic() const { return _settings.synthetic; }
    // Whether the platform has cameras at all; true wherever Qt Multimedia runs.
    bool camerasSupported() const { return true; }

    QStringList cameraNames() const;
    // -1 when there is no camera.
    int defaultCameraIndex() const;
    bool isFrontFacing(int index) const;
    // The camera at index, or null when there is none.
    std::unique_ptr<Camera> openCamera(int index, QObject* parent = nullptr) const;

    QStringList microphoneNames() const;
    // Null when there is no microphone.
    std::unique_ptr<Microphone> openDefaultMicrophone(QObject* parent = nullptr) const;
    // Every microphone this layer opens can cancel echo (speexdsp), so an
    // enhanced microphone exists exactly when a microphone does.
    bool hasEnhancedMicrophone() const { return !microphoneNames().isEmpty(); }

    // The default output device (one without a device when there is none),
    // or the clocked output when the devices are synthetic.
    std::unique_ptr<SoundOutput> openSoundOutput(QObject* parent = nullptr) const;
    QString soundOutputName() const { return _output.description(); }

private:
    runtime::Runtime& _runtime;
    DeviceSettings _settings;
    QList<QCameraDevice> _cameras;
    int _defaultCamera = -1;
    QList<QAudioDevice> _microphones;
    QAudioDevice _defaultMicrophone;
    QAudioDevice _output;
};

} // namespace kivora::media
