// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kivora::runtime {

// The application's persisted key-value store: text values that survive
// restarts. Any non-empty text is a key, "/" and "\\" included: keys are
// escaped so that the settings file does not read them as groups. The empty
// text is no key: writing it does nothing and reading it finds nothing.
class KeyValueStore {
public:
    // Keeps the entries in an INI file at filePath, created on first write.
    explicit KeyValueStore(const QString& filePath);
    // The same store, keys escaped alike, without a file: the entries live as
    // long as the object, for runs that must touch no disk (fuzzing).
    static KeyValueStore inMemory();

    KeyValueStore(KeyValueStore&&) noexcept;
    KeyValueStore& operator=(KeyValueStore&&) noexcept;
    ~KeyValueStore();

    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const;
    // Written to disk before returning.
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);
    // Every key held, as written.
    QStringList keys() const;

    // Empty for a store in memory.
    QString filePath() const;

    class Backend;

private:
    explicit KeyValueStore(std::unique_ptr<Backend> backend);

    std::unique_ptr<Backend> _backend;
};

} // namespace kivora::runtime
