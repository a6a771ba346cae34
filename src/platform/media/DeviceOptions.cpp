// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/DeviceOptions.h"

namespace kivora::media {

// Declares the command line options for choosing devices and reads the synthetic device list back.
// A program adds syntheticDevices to its parser and processes the arguments before it calls
// readSyntheticDevices.
QCommandLineOption DeviceOptions::syntheticDevices()
{
    // QCommandLineOption takes names without the leading dashes, so the first two characters are
    // dropped.
    return {QString::fromLatin1(DeviceSettings::OPTION).mid(2),
            QStringLiteral("Synthetic devices in place of the real ones: \"on\" (a front camera and a speaking "
                           "microphone), or a list such as \"camera:back,modes=640x480@30;microphone:tone\" "
                           "(KIVORA_SYNTHETIC_DEVICES when absent)."),
            QStringLiteral("LIST")};
}

Expected<DeviceSettings, QString> DeviceOptions::readSyntheticDevices(const QCommandLineParser& parser,
                                                                      const QProcessEnvironment& environment)
{
    // Must be formed as in syntheticDevices, or the parser would not find the option.
    const QString name = QString::fromLatin1(DeviceSettings::OPTION).mid(2);
    // isSet tells an option given with an empty value from an absent one; only the absent one lets
    // the environment decide.
    return DeviceSettings::fromSources(parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt,
                                       environment);
}

QCommandLineOption DeviceOptions::camera()
{
    // "synthetic" is spelled out here and in microphone(), so a change to SYNTHETIC_DEVICE must be
    // repeated in both.
    return {QStringLiteral("camera"),
            QStringLiteral("The camera of that name, or \"synthetic\" (default: the default camera)."),
            QStringLiteral("NAME|synthetic")};
}

QCommandLineOption DeviceOptions::microphone()
{
    return {QStringLiteral("microphone"),
            QStringLiteral("The microphone of that name, or \"synthetic\" (default: the default microphone)."),
            QStringLiteral("NAME|synthetic")};
}

} // namespace kivora::media
