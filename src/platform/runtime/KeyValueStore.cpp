#include "platform/runtime/KeyValueStore.h"

namespace kivora::runtime {

namespace {

// "%", "/" and "\\" percent-encoded: QSettings reads "/" and "\\" as group separators.
QString encodeKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            out += QStringLiteral("%2F");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

QString decodeKey(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QStringView rest = QStringView(stored).mid(i, 3);
        if (rest == QLatin1String("%25")) {
            out += QLatin1Char('%');
            i += 2;
        } else if (rest == QLatin1String("%2F")) {
            out += QLatin1Char('/');
            i += 2;
        } else if (rest == QLatin1String("%5C")) {
            out += QLatin1Char('\\');
            i += 2;
        } else {
            out += stored.at(i);
        }
    }
    return out;
}

} // namespace

KeyValueStore::KeyValueStore(const QString& filePath) : _settings(filePath, QSettings::IniFormat) {}

std::optional<QString> KeyValueStore::value(const QString& key) const
{
    const QVariant v = _settings.value(encodeKey(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

bool KeyValueStore::contains(const QString& key) const { return _settings.contains(encodeKey(key)); }

void KeyValueStore::setValue(const QString& key, const QString& value)
{
    _settings.setValue(encodeKey(key), value);
    _settings.sync();
}

void KeyValueStore::remove(const QString& key)
{
    _settings.remove(encodeKey(key));
    _settings.sync();
}

QStringList KeyValueStore::keys() const
{
    QStringList out;
    for (const QString& stored : _settings.allKeys())
        out.append(decodeKey(stored));
    return out;
}

} // namespace kivora::runtime
