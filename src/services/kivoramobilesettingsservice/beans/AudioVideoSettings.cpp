// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "services/kivoramobilesettingsservice/beans/AudioVideoSettings.h"

namespace kivora::services {

AudioVideoSettings::AudioVideoSettings() : Bean(describe()) {}

const BeanMetadata& AudioVideoSettings::describe()
{
    static const BeanMetadata metadata(QStringLiteral("AudioVideoSettings"),
                                       {
                                           {QStringLiteral("cameraMaxFpsSet"), FieldType::Int, {}},
                                           {QStringLiteral("cameraResolutionSet"), FieldType::Int, {}},
                                           {QStringLiteral("cameraVideoQualitySet"), FieldType::Int, {}},
                                           {QStringLiteral("maxBandwidthSet"), FieldType::Int, {}},
                                           {QStringLiteral("microphoneAudioQualitySet"), FieldType::Int, {}},
                                           {QStringLiteral("microphoneBoostSet"), FieldType::Int, {}},
                                           {QStringLiteral("microphoneEchoSuppressionEnable"), FieldType::Flag, {}},
                                           {QStringLiteral("microphoneVolumeSet"), FieldType::Int, {}},
                                           {QStringLiteral("pipPositionSet"), FieldType::Int, {}},
                                           {QStringLiteral("speakerVolumeSet"), FieldType::Int, {}},
                                       });
    return metadata;
}

} // namespace kivora::services
