#include "platform/runtime/KeyValueStore.h"

namespace kivora::runtime {

KeyValueStore::KeyValueStore(const QString& filePath) : _settings(filePath, QSettings::IniFormat) {}

std::optional<QString> KeyValueStore::value(const QString& key) const
{
    const QVariant v = _settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

bool KeyValueStore::contains(const QString& key) const { return _settings.contains(key); }

void KeyValueStore::setValue(const QString& key, const QString& value)
{
    _settings.setValue(key, value);
    _settings.sync();
}

void KeyValueStore::remove(const QString& key)
{
    _settings.remove(key);
    _settings.sync();
}

} // namespace kivora::runtime
