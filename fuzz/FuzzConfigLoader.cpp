// Any bytes as the build configuration: loading never fails and stores only
// keys that are neither empty nor comments.

#include "log/LogFacade.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "util/ConfigLoader.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_config_loader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    kivora::runtime::SimulatedRuntime runtime;
    kivora::log::LogFacade facade(runtime.clock());
    kivora::util::ConfigLoader::loadText(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), runtime.store(), facade);
    for (const QString& key : runtime.store().keys()) {
        if (key.isEmpty() || key.startsWith(QLatin1Char('#')) || !runtime.store().value(key))
            std::abort();
    }
    return 0;
}
