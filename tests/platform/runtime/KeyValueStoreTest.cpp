#include "platform/runtime/KeyValueStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kivora::runtime::KeyValueStore;

TEST(KeyValueStore, ValuesSurviveANewInstanceAndRemovalSticks)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("store.ini"));
    {
        KeyValueStore store(file);
        EXPECT_FALSE(store.value(QStringLiteral("webServiceUrl")).has_value());
        store.setValue(QStringLiteral("webServiceUrl"), QStringLiteral("https://h/x/"));
        store.setValue(QStringLiteral("PRODUCTION"), QStringLiteral("true"));
        store.setValue(QStringLiteral("empty"), QString());
    }
    {
        KeyValueStore store(file);
        EXPECT_EQ(store.value(QStringLiteral("webServiceUrl")), QStringLiteral("https://h/x/"));
        EXPECT_EQ(store.value(QStringLiteral("PRODUCTION")), QStringLiteral("true"));
        ASSERT_TRUE(store.value(QStringLiteral("empty")).has_value());
        EXPECT_TRUE(store.value(QStringLiteral("empty"))->isEmpty());
        store.remove(QStringLiteral("PRODUCTION"));
    }
    KeyValueStore store(file);
    EXPECT_FALSE(store.contains(QStringLiteral("PRODUCTION")));
    EXPECT_TRUE(store.contains(QStringLiteral("webServiceUrl")));
}

TEST(KeyValueStore, AnyTextIsAKeyGroupSeparatorsAndPercentIncluded)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("store.ini"));
    const QStringList keys{QStringLiteral("/"),        QStringLiteral("a/b"), QStringLiteral("a\\b"),
                           QStringLiteral("%2F"),      QStringLiteral("%"),   QStringLiteral(" spaced key "),
                           QStringLiteral("k=v;#x"),   QStringLiteral("Ünïcødé")};
    {
        KeyValueStore store(file);
        for (const QString& key : keys)
            store.setValue(key, QStringLiteral("value of ") + key);
    }
    KeyValueStore store(file);
    for (const QString& key : keys)
        EXPECT_EQ(store.value(key), QStringLiteral("value of ") + key) << key.toStdString();
    QStringList stored = store.keys();
    stored.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(stored, expected);
}
