// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/DeviceCatalog.h"

#include "platform/media/QtCamera.h"
#include "platform/media/QtMicrophone.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"

#include <QMediaDevices>

namespace kivora::media {

// Lists the machine's devices once, in the constructor, and answers later calls from that
// snapshot, so an index into cameraNames means the same camera in isFrontFacing and openCamera for
// the catalog's whole life. With synthetic settings the lists in the settings take the place of
// Qt's. The open methods make a new object on each call and hand it to the caller. The runtime is
// held by reference and must outlive the catalog.
DeviceCatalog::DeviceCatalog(runtime::Runtime& runtime, DeviceSettings settings)
    : _runtime(runtime), _settings(std::move(settings))
{
    // Returning here leaves the Qt members empty, so Qt Multimedia is not asked about devices at
    // all in synthetic mode.
    if (_settings.synthetic) {
        _defaultCamera = _settings.cameras.isEmpty() ? -1 : 0;
        return;
    }
    _cameras = QMediaDevices::videoInputs();
    _defaultCamera = _cameras.indexOf(QMediaDevices::defaultVideoInput());
    // indexOf gives -1 when the system default is missing from the list; the first camera then
    // stands in, and -1 remains only when there are no cameras.
    if (_defaultCamera < 0 && !_cameras.isEmpty())
        _defaultCamera = 0;
    _microphones = QMediaDevices::audioInputs();
    _defaultMicrophone = QMediaDevices::defaultAudioInput();
    if (_defaultMicrophone.isNull() && !_microphones.isEmpty())
        _defaultMicrophone = _microphones.first();
    _output = QMediaDevices::defaultAudioOutput();
}

QStringList DeviceCatalog::cameraNames() const
{
    QStringList names;
    if (_settings.synthetic) {
        for (const auto& camera : _settings.cameras)
            names.append(camera.name);
    } else {
        for (const auto& camera : _cameras)
            names.append(camera.description());
    }
    return names;
}

int DeviceCatalog::defaultCameraIndex() const { return _defaultCamera; }

bool DeviceCatalog::isFrontFacing(int index) const
{
    // The range check comes first, so -1 from defaultCameraIndex gives false instead of an invalid
    // access.
    if (_settings.synthetic)
        return index >= 0 && index < _settings.cameras.size() && _settings.cameras.at(index).frontFacing;
    return index >= 0 && index < _cameras.size() && _cameras.at(index).position() == QCameraDevice::FrontFace;
}

std::unique_ptr<Camera> DeviceCatalog::openCamera(int index, QObject* parent) const
{
    if (_settings.synthetic) {
        if (index < 0 || index >= _settings.cameras.size())
            return nullptr;
        const SyntheticCameraSetting& device = _settings.cameras.at(index);
        return std::make_unique<SyntheticCamera>(device.name, device.frontFacing, device.permission, device.formats,
                                                 _runtime.clock(), parent);
    }
    // An index of -1 also ends here, so defaultCameraIndex can be passed on unchecked as long as
    // the result is tested for null.
    if (index < 0 || index >= _cameras.size())
        return nullptr;
    return std::make_unique<QtCamera>(_cameras.at(index), _runtime.clock(), parent);
}

QStringList DeviceCatalog::microphoneNames() const
{
    QStringList names;
    if (_settings.synthetic) {
        for (const auto& microphone : _settings.microphones)
            names.append(microphone.name);
    } else {
        for (const auto& microphone : _microphones)
            names.append(microphone.description());
    }
    return names;
}

std::unique_ptr<Microphone> DeviceCatalog::openDefaultMicrophone(QObject* parent) const
{
    if (_settings.synthetic) {
        // The first microphone in the settings' order is the default one.
        if (_settings.microphones.isEmpty())
            return nullptr;
        const SyntheticMicrophoneSetting& device = _settings.microphones.first();
        return std::make_unique<SyntheticMicrophone>(device.name, device.permission, device.sound, _runtime.clock(),
                                                     parent);
    }
    // Null only if no input was found, as the constructor falls back to the first one listed.
    if (_defaultMicrophone.isNull())
        return nullptr;
    return std::make_unique<QtMicrophone>(_defaultMicrophone, _runtime.clock(), parent);
}

std::unique_ptr<SoundOutput> DeviceCatalog::openSoundOutput(QObject* parent) const
{
    if (_settings.synthetic)
        return std::make_unique<SoundOutput>(_runtime, parent);
    // Unlike the inputs, _output has no fallback and may be a null device.
    return std::make_unique<SoundOutput>(_output, parent);
}

} // namespace kivora::media
