// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::runtime {
class KeyValueStore;
}
namespace kivora::log {
class LogFacade;
}

namespace kivora::util {

// Copies the build configuration, a properties text compiled into the client,
// into the persisted store. Never fails: lines that are not key=value are skipped.
class ConfigLoader {
public:
    // The resource that the build generates.
    static inline const QString RESOURCE_PATH = QStringLiteral(":/kivora/build.properties");

    static void load(runtime::KeyValueStore& store, log::LogFacade& log);
    // The same from a given text, read as UTF-8.
    static void loadText(const QByteArray& utf8, runtime::KeyValueStore& store, log::LogFacade& log);
};

} // namespace kivora::util
