// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/ConfigLoader.h"

#include "log/LogFacade.h"
#include "platform/runtime/KeyValueStore.h"

#include <QFile>
#include <QStringTokenizer>

namespace kivora::util {

// Reads key=value lines from a built-in resource and writes each usable one to the store, logging
// it first when a log target is set. load() only fetches the bytes; loadText() does the parsing. A
// resource that cannot be opened leaves the store untouched.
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
    // Without this, text with CRLF line ends would leave a carriage return at the end of the
    // values.
    text.remove(QLatin1Char('\r'));
    // Undoes the properties escape for a colon, so a\:b is stored as a:b.
    text.replace(QStringLiteral("\\:"), QStringLiteral(":"));
    // Lines and fields are views of the text: only a stored entry is copied.
    for (const QStringView line : QStringTokenizer(text, u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView key = line.first(equals);
        if (key.isEmpty() || key.startsWith(u'#'))
            continue;
        // For a=b=c the first "=" is at 1, so the value starts as b=c and is then cut to b.
        QStringView value = line.sliced(equals + 1);
        if (const qsizetype second = value.indexOf(u'='); second >= 0)
            value.truncate(second); // the value ends at a second "="
        const QString storedKey = key.toString();
        const QString storedValue = value.toString();
        if (log.hasTarget())
            logger.debug(QStringLiteral("{0}={1}"), {storedKey, storedValue});
        store.setValue(storedKey, storedValue);
    }
}

} // namespace kivora::util
