#include "util/ConfigLoader.h"

#include "log/LogFacade.h"
#include "platform/runtime/KeyValueStore.h"

#include <QFile>
#include <QStringList>

namespace kivora::util {

void ConfigLoader::load(runtime::KeyValueStore& store, log::LogFacade& log)
{
    QFile resource(RESOURCE_PATH);
    if (!resource.open(QIODevice::ReadOnly))
        return;
    loadText(resource.readAll(), store, log);
}

void ConfigLoader::loadText(const QByteArray& utf8, runtime::KeyValueStore& store, log::LogFacade& log)
{
    const log::Logger logger(log, QStringLiteral("ConfigLoader"));
    QString text = QString::fromUtf8(utf8);
    text.remove(QLatin1Char('\r'));
    text.replace(QStringLiteral("\\:"), QStringLiteral(":"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        const QString& key = parts.at(0);
        if (key.isEmpty() || key.startsWith(QLatin1Char('#')))
            continue;
        const QString& value = parts.at(1);
        logger.debug(QStringLiteral("{0}={1}"), {key, value});
        store.setValue(key, value);
    }
}

} // namespace kivora::util
