// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the build configuration: loading never fails and stores only
// keys that are neither empty nor comments. The store lives in memory, so an
// input costs no file.

#include "log/LogFacade.h"
#include "platform/runtime/KeyValueStore.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "util/ConfigLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kivora::runtime::SimulatedTime time;
    static kivora::log::LogFacade facade(time);

    kivora::runtime::KeyValueStore store = kivora::runtime::KeyValueStore::inMemory();
    kivora::util::ConfigLoader::loadText(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), store, facade);
    for (const QString& key : store.keys()) {
        if (key.isEmpty() || key.startsWith(QLatin1Char('#')) || !store.value(key))
            std::abort();
    }
    return 0;
}
