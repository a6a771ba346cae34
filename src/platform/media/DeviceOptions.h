// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/media/DeviceSettings.h"
#include "platform/runtime/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QProcessEnvironment>

namespace kivora::media {

// The device and media options that programs share, each declared once: a
// program adds those it takes to its command line and reads them back here.
struct DeviceOptions {
    static constexpr int MAX_SECONDS = 24 * 3600;
    // Stands for the synthetic camera or microphone in --camera and --microphone.
    static constexpr const char* SYNTHETIC_DEVICE = "synthetic";

    // --synthetic-devices LIST (DeviceSettings); KIVORA_SYNTHETIC_DEVICES stands in when it is absent.
    static QCommandLineOption syntheticDevices();
    static Expected<DeviceSettings, QString> readSyntheticDevices(const QCommandLineParser& parser,
                                                                  const QProcessEnvironment& environment);

    // --camera NAME|synthetic and --microphone NAME|synthetic: a device by
    // its name, or the synthetic one.
    static QCommandLineOption camera();
    static QCommandLineOption microphone();

    // The picture the camera is asked for, the camera's bandwidth and
    // quality, and how long a program runs.
    static inline const runtime::NumberOption WIDTH{QStringLiteral("width"), QStringLiteral("W"),
                                                    QStringLiteral("The picture's width in pixels (default 640)."), 16,
                                                    4096};
    static inline const runtime::NumberOption HEIGHT{QStringLiteral("height"), QStringLiteral("H"),
                                                     QStringLiteral("The picture's height in pixels (default 480)."),
                                                     16, 4096};
    static inline const runtime::NumberOption FPS{QStringLiteral("fps"), QStringLiteral("F"),
                                                  QStringLiteral("Pictures a second (default 30)."), 1, 120};
    static inline const runtime::NumberOption BANDWIDTH{
        QStringLiteral("bandwidth"), QStringLiteral("BYTES_PER_S"),
        QStringLiteral("The camera's bandwidth limit in bytes a second (0: none; default the camera's)."), 0,
        100'000'000};
    static inline const runtime::NumberOption QUALITY{
        QStringLiteral("quality"), QStringLiteral("Q"),
        QStringLiteral("The camera's picture quality, 0 to 100 (default the camera's)."), 0, 100};
    static inline const runtime::NumberOption SECONDS{QStringLiteral("seconds"), QStringLiteral("N"),
                                                      QStringLiteral("Run for N seconds (default 10)."), 1,
                                                      MAX_SECONDS};
};

} // namespace kivora::media
