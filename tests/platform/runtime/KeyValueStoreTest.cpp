// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/runtime/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using kivora::runtime::KeyValueStore;

namespace {

// Keys that a settings file would read as groups, escapes, or INI syntax.
const QStringList awkwardKeys{QStringLiteral("/"),      QStringLiteral("a/b"),     QStringLiteral("a\\b"),
                              QStringLiteral("%2F"),    QStringLiteral("%"),       QStringLiteral(" spaced key "),
                              QStringLiteral("k=v;#x"), QStringLiteral("Ünïcødé"), QStringLiteral("//a//")};

// Checks a text store that lives either in a file or in memory. The parameterised cases run once
// for each entry of the backends table, so both kinds must give the same answers; the plain cases
// after them cover persistence, the file format and the separateness of memory stores. A Backend
// holds a factory instead of a store because the file kind needs a path inside the temporary
// directory that each test's fixture makes. Its name labels the test runs and the failure output.
struct Backend {
    const char* name;
    std::function<KeyValueStore(const QString& file)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Backend; without it a failing parameter is printed as raw bytes.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend backends[] = {
    {"file", [](const QString& file) { return KeyValueStore(file); }},
    {"memory", [](const QString&) { return KeyValueStore::inMemory(); }},
};

// The behaviour both backends share, within one instance.
class KeyValueStoreBackend : public testing::TestWithParam<Backend> {
protected:
    // Must stay above store: members are built in this order, and the store's path comes from dir.
    // Destruction runs the other way, so the store is gone before the directory is deleted.
    QTemporaryDir dir;
    KeyValueStore store = GetParam().make(QDir(dir.path()).filePath(QStringLiteral("store.ini")));
};

} // namespace

TEST_P(KeyValueStoreBackend, SetReplaceRemoveAndEmptyValues)
{
    // A missing key gives an empty optional, which callers can tell from a key whose value is the
    // empty text.
    EXPECT_FALSE(store.value(QStringLiteral("webServiceUrl")).has_value());
    EXPECT_TRUE(store.keys().isEmpty());
    store.setValue(QStringLiteral("webServiceUrl"), QStringLiteral("https://h/x/"));
    store.setValue(QStringLiteral("webServiceUrl"), QStringLiteral("https://h/y/"));
    store.setValue(QStringLiteral("empty"), QString());
    EXPECT_EQ(store.value(QStringLiteral("webServiceUrl")), QStringLiteral("https://h/y/"));
    // ASSERT, not EXPECT, since the next line dereferences the optional.
    ASSERT_TRUE(store.value(QStringLiteral("empty")).has_value());
    EXPECT_TRUE(store.value(QStringLiteral("empty"))->isEmpty());
    EXPECT_TRUE(store.contains(QStringLiteral("empty")));
    EXPECT_FALSE(store.contains(QStringLiteral("webserviceurl"))) << "keys are case-sensitive";

    store.remove(QStringLiteral("webServiceUrl"));
    // Removing a key that was never set has no effect.
    store.remove(QStringLiteral("never set"));
    EXPECT_FALSE(store.contains(QStringLiteral("webServiceUrl")));
    EXPECT_FALSE(store.value(QStringLiteral("webServiceUrl")).has_value());
    EXPECT_EQ(store.keys(), QStringList{QStringLiteral("empty")});
}

TEST_P(KeyValueStoreBackend, AnyNonEmptyTextIsAKeyAndTheEmptyTextIsNone)
{
    for (const QString& key : awkwardKeys)
        store.setValue(key, QStringLiteral("value of ") + key);
    // An empty key is dropped without an error; had it been stored, the key list compared below
    // would have one entry too many.
    store.setValue(QString(), QStringLiteral("dropped"));
    for (const QString& key : awkwardKeys) {
        EXPECT_EQ(store.value(key), QStringLiteral("value of ") + key) << key.toStdString();
        EXPECT_TRUE(store.contains(key)) << key.toStdString();
    }
    // "a/b" is not a group holding "b", nor is "//a//" the same key as "a".
    EXPECT_FALSE(store.contains(QStringLiteral("b")));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_FALSE(store.contains(QString()));
    EXPECT_FALSE(store.value(QString()).has_value());
    // Both lists are sorted before the comparison, so the order in which keys() returns them does
    // not matter.
    QStringList stored = store.keys();
    stored.sort();
    QStringList expected = awkwardKeys;
    expected.sort();
    EXPECT_EQ(stored, expected);

    // Removing "a/b" must leave "a\b" and "/" alone: slash and backslash are different characters
    // of a key, not two spellings of a separator.
    store.remove(QStringLiteral("a/b"));
    EXPECT_FALSE(store.contains(QStringLiteral("a/b")));
    EXPECT_TRUE(store.contains(QStringLiteral("a\\b")));
    EXPECT_TRUE(store.contains(QStringLiteral("/")));
}

// The generator puts the backend's name into the test name, so names in the table must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, KeyValueStoreBackend, testing::ValuesIn(backends),
                         [](const testing::TestParamInfo<Backend>& param) { return std::string(param.param.name); });

TEST(KeyValueStore, FileValuesSurviveANewInstanceAndRemovalSticks)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("store.ini"));
    {
        // The scope ends this instance before the next one opens the file, so what the second
        // reads can only have come from disk.
        KeyValueStore store(file);
        EXPECT_EQ(store.filePath(), file);
        store.setValue(QStringLiteral("webServiceUrl"), QStringLiteral("https://h/x/"));
        store.setValue(QStringLiteral("PRODUCTION"), QStringLiteral("true"));
        store.setValue(QStringLiteral("empty"), QString());
        for (const QString& key : awkwardKeys)
            store.setValue(key, QStringLiteral("value of ") + key);
    }
    {
        KeyValueStore store(file);
        EXPECT_EQ(store.value(QStringLiteral("webServiceUrl")), QStringLiteral("https://h/x/"));
        EXPECT_EQ(store.value(QStringLiteral("PRODUCTION")), QStringLiteral("true"));
        ASSERT_TRUE(store.value(QStringLiteral("empty")).has_value());
        EXPECT_TRUE(store.value(QStringLiteral("empty"))->isEmpty());
        for (const QString& key : awkwardKeys)
            EXPECT_EQ(store.value(key), QStringLiteral("value of ") + key) << key.toStdString();
        // Removed by the second instance and checked by a third, which shows that the removal
        // reached the file too.
        store.remove(QStringLiteral("PRODUCTION"));
    }
    KeyValueStore store(file);
    EXPECT_FALSE(store.contains(QStringLiteral("PRODUCTION")));
    EXPECT_TRUE(store.contains(QStringLiteral("webServiceUrl")));
}

// A store file as clients already hold it: escaped keys under [General].
TEST(KeyValueStore, FileFormatOfEscapedKeysIsKept)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("store.ini"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Slash, backslash and percent are escaped twice: "a%252Fb" decodes to "a%2Fb" and then to
        // "a/b", and "%25252F" to "%252F" and then to "%2F". The characters "=", ";" and "#" are
        // escaped once.
        out.write("[General]\n"
                  "%25252F=pct\n"
                  "a%252Fb=slash\n"
                  "a%255Cb=back\n"
                  "k%3Dv%3B%23x=odd\n"
                  "webServiceUrl=https://h/x/\n");
    }
    {
        KeyValueStore store(file);
        EXPECT_EQ(store.value(QStringLiteral("%2F")), QStringLiteral("pct"));
        EXPECT_EQ(store.value(QStringLiteral("a/b")), QStringLiteral("slash"));
        EXPECT_EQ(store.value(QStringLiteral("a\\b")), QStringLiteral("back"));
        EXPECT_EQ(store.value(QStringLiteral("k=v;#x")), QStringLiteral("odd"));
        EXPECT_EQ(store.value(QStringLiteral("webServiceUrl")), QStringLiteral("https://h/x/"));
        // The new key must be in the file once this scope has ended the store, because the file is
        // read directly below.
        store.setValue(QStringLiteral("c/d"), QStringLiteral("new"));
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll();
    // The newlines on both sides make this match a whole line, so neither a longer key nor a
    // longer value would pass.
    EXPECT_TRUE(text.contains("\nc%252Fd=new\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\na%252Fb=slash\n")) << text.toStdString();
}

TEST(KeyValueStore, InMemoryStoresAreSeparateAndHaveNoFile)
{
    KeyValueStore first = KeyValueStore::inMemory();
    KeyValueStore second = KeyValueStore::inMemory();
    first.setValue(QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_FALSE(second.contains(QStringLiteral("k")));
    EXPECT_TRUE(first.filePath().isEmpty());
    // A move takes the values along; first is not used again after it.
    KeyValueStore moved = std::move(first);
    EXPECT_EQ(moved.value(QStringLiteral("k")), QStringLiteral("1"));
}
