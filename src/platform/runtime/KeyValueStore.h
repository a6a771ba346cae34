#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

namespace kivora::runtime {

// The application's persisted key-value store: text values that survive
// restarts. Any text is a key, "/" and "\\" included: keys are escaped so
// that the settings file does not read them as groups.
class KeyValueStore {
public:
    // Keeps the entries in an INI file at filePath, created on first write.
    explicit KeyValueStore(const QString& filePath);

    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const;
    // Written to disk before returning.
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);
    // Every key held, as written.
    QStringList keys() const;

    QString filePath() const { return _settings.fileName(); }

private:
    mutable QSettings _settings;
};

} // namespace kivora::runtime
