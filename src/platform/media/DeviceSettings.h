// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureMode.h"
#include "platform/media/SyntheticSound.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace kivora::media {

struct SyntheticCameraSetting {
    QString name;
    bool frontFacing = true;
    PermissionBehaviour permission = PermissionBehaviour::Granted;
    QList<CaptureFormat> formats; // empty: any size and rate
};

struct SyntheticMicrophoneSetting {
    QString name;
    SyntheticSound::Kind sound = SyntheticSound::Kind::Speech;
    PermissionBehaviour permission = PermissionBehaviour::Granted;
};

// Which devices the client uses: the real ones, or synthetic ones in their
// place when a setting asks for them (never as a stand-in for a missing device).
//
// The setting is a list of devices separated by ";", each "camera" or
// "microphone" with options after ":", separated by ",":
//   camera:front | back, deny | ask | fail, name=TEXT, modes=WxH@FPS|WxH@FPS...
//   microphone:speech | tone | silence, deny | ask | fail, name=TEXT
// ("fail": a permission request cannot be made).
// "on" stands for "camera:front;microphone:speech".
struct DeviceSettings {
    static constexpr const char* ENVIRONMENT_VARIABLE = "KIVORA_SYNTHETIC_DEVICES";
    static constexpr const char* OPTION = "--synthetic-devices";
    static constexpr int MAX_DEVICES = 16;
    static constexpr int MAX_MODES = 64;

    QList<SyntheticCameraSetting> cameras;
    QList<SyntheticMicrophoneSetting> microphones;
    bool synthetic = false;

    static Expected<DeviceSettings, QString> parse(const QString& text);
    // The option's list (DeviceOptions reads it from a command line) wins over
    // the environment variable; neither: real devices.
    static Expected<DeviceSettings, QString> fromSources(const std::optional<QString>& optionList,
                                                         const QProcessEnvironment& environment);
};

} // namespace kivora::media
