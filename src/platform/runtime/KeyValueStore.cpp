// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/KeyValueStore.h"

#include <QSettings>

#include <algorithm>
#include <map>

namespace kivora::runtime {

// Where the entries live. Keys reach a backend escaped (as the file holds
// them) and never empty.
class KeyValueStore::Backend {
public:
    // Virtual because the store owns its backend through a base pointer and deletes it that way.
    virtual ~Backend() = default;
    virtual std::optional<QString> value(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    virtual QString filePath() const = 0;
};

namespace {

// "%", "/" and "\\" percent-encoded: QSettings reads "/" and "\\" as group separators.
QString encodeKey(const QString& key)
{
    const auto escaped = [](QChar c) {
        return c == QLatin1Char('%') || c == QLatin1Char('/') || c == QLatin1Char('\\');
    };
    // The count lets a key without special characters go back unchanged, and sizes the buffer
    // exactly: each escape turns one character into three, so "a/b%" with two escapes grows from 4
    // to 8 as "a%2Fb%25".
    const qsizetype escapes = std::count_if(key.begin(), key.end(), escaped);
    if (escapes == 0)
        return key;
    QString out;
    out.reserve(key.size() + 2 * escapes);
    for (const QChar c : key) {
        // The percent sign needs escaping too, or the key "%2F" would be stored just like "/". It
        // is stored as "%252F" instead.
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
    if (!stored.contains(QLatin1Char('%')))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // A single pass from left to right never reads its own output again, so "%252F" becomes
        // "%2F" and not "/". Near the end the view is shorter than three characters and matches
        // nothing.
        const QStringView rest = QStringView(stored).mid(i, 3);
        if (rest == QLatin1String("%25")) {
            out += QLatin1Char('%');
            // With the loop's own step this passes over all three characters of the escape.
            i += 2;
        } else if (rest == QLatin1String("%2F")) {
            out += QLatin1Char('/');
            i += 2;
        } else if (rest == QLatin1String("%5C")) {
            out += QLatin1Char('\\');
            i += 2;
        } else {
            // A percent sign that starts none of the three escapes is kept as it stands, so a key
            // written into the file by other means still decodes.
            out += stored.at(i);
        }
    }
    return out;
}

// An INI file through QSettings, synced on every change.
class FileBackend final : public KeyValueStore::Backend {
public:
    explicit FileBackend(const QString& filePath) : _settings(filePath, QSettings::IniFormat) {}

    std::optional<QString> value(const QString& key) const override
    {
        const QVariant v = _settings.value(key);
        // QSettings gives an invalid variant for a missing key, which keeps that apart from a
        // stored empty text.
        if (!v.isValid())
            return std::nullopt;
        return v.toString();
    }
    bool contains(const QString& key) const override { return _settings.contains(key); }
    void setValue(const QString& key, const QString& value) override
    {
        _settings.setValue(key, value);
        // Besides writing, sync takes in changes that other processes made to the file, so every
        // change costs a file access.
        _settings.sync();
    }
    void remove(const QString& key) override
    {
        // QSettings would also remove keys below this one in a group; escaped keys hold no
        // separator, so only this entry goes.
        _settings.remove(key);
        _settings.sync();
    }
    QStringList keys() const override { return _settings.allKeys(); }
    QString filePath() const override { return _settings.fileName(); }

private:
    mutable QSettings _settings;
};

// The file's entries in a map, escaped keys and all.
class MemoryBackend final : public KeyValueStore::Backend {
public:
    std::optional<QString> value(const QString& key) const override
    {
        const auto found = _entries.find(key);
        if (found == _entries.end())
            return std::nullopt;
        return found->second;
    }
    bool contains(const QString& key) const override { return _entries.count(key) != 0; }
    void setValue(const QString& key, const QString& value) override { _entries.insert_or_assign(key, value); }
    void remove(const QString& key) override { _entries.erase(key); }
    QStringList keys() const override
    {
        QStringList out;
        out.reserve(qsizetype(_entries.size()));
        // The map is ordered by escaped key, so the list comes out sorted by that form.
        for (const auto& entry : _entries)
            out.append(entry.first);
        return out;
    }
    QString filePath() const override { return {}; }

private:
    std::map<QString, QString> _entries;
};

} // namespace

KeyValueStore::KeyValueStore(const QString& filePath) : _backend(std::make_unique<FileBackend>(filePath)) {}

KeyValueStore::KeyValueStore(std::unique_ptr<Backend> backend) : _backend(std::move(backend)) {}

KeyValueStore KeyValueStore::inMemory() { return KeyValueStore(std::make_unique<MemoryBackend>()); }

// The moves and the destructor are defined after Backend because deleting it through the pointer
// needs the complete type. A store that was moved from holds no backend and must not be asked for
// entries until another is assigned to it.
KeyValueStore::KeyValueStore(KeyValueStore&&) noexcept = default;
KeyValueStore& KeyValueStore::operator=(KeyValueStore&&) noexcept = default;
KeyValueStore::~KeyValueStore() = default;

std::optional<QString> KeyValueStore::value(const QString& key) const
{
    // Empty keys are answered here in the store: reading finds nothing, and setting or removing
    // does nothing.
    if (key.isEmpty())
        return std::nullopt;
    return _backend->value(encodeKey(key));
}

bool KeyValueStore::contains(const QString& key) const { return !key.isEmpty() && _backend->contains(encodeKey(key)); }

void KeyValueStore::setValue(const QString& key, const QString& value)
{
    if (!key.isEmpty())
        _backend->setValue(encodeKey(key), value);
}

void KeyValueStore::remove(const QString& key)
{
    // The check matters most here, since QSettings takes removal of an empty key as removal of
    // everything in the current group, which here is the whole file.
    if (!key.isEmpty())
        _backend->remove(encodeKey(key));
}

QStringList KeyValueStore::keys() const
{
    QStringList out;
    // Decoding gives back the keys as callers passed them to setValue, in the backend's order.
    for (const QString& stored : _backend->keys())
        out.append(decodeKey(stored));
    return out;
}

QString KeyValueStore::filePath() const { return _backend->filePath(); }

} // namespace kivora::runtime
