// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/ConfigLoader.h"

#include "log/LogFacade.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/RecordingTarget.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using kivora::util::ConfigLoader;

namespace {

// Feeds short configuration texts to ConfigLoader and compares what lands in a key-value store,
// and in the log, with tables of expected results. The first table looks up a fixed list of keys,
// so an entry under a key outside that list goes unseen there; the second reads back the whole
// store and the logged lines as well. Between the two, single tests check the level and short name
// of a log record and the configuration compiled in as a resource.
struct ConfigCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* text;
    std::map<QString, QString> stored;
};

class ConfigLines : public ::testing::TestWithParam<ConfigCase> {};

// Looks up just the given keys. An absent key gets no map entry while an empty value does, which
// is how "A=" (stored) and "B" (not stored) are told apart.
std::map<QString, QString> storeContents(kivora::runtime::KeyValueStore& store, const QStringList& keys)
{
    std::map<QString, QString> out;
    for (const QString& key : keys) {
        if (auto v = store.value(key))
            out[key] = *v;
    }
    return out;
}

} // namespace

TEST_P(ConfigLines, StoreHoldsExactlyTheseEntries)
{
    const ConfigCase& c = GetParam();
    kivora::runtime::SimulatedRuntime rt;
    kivora::log::LogFacade facade(rt.clock());
    kivora::test::RecordingTarget target;
    facade.setTarget(&target);
    ConfigLoader::loadText(QByteArray(c.text), rt.store(), facade);
    // Some keys are here to catch a wrong entry: "A" beside " A " shows whether blanks were
    // trimmed, and "#C" whether a comment line was stored under its raw key.
    const QStringList keys{QStringLiteral("PRODUCTION"), QStringLiteral("A"),  QStringLiteral(" A "),
                           QStringLiteral("B"),          QStringLiteral("#C"), QStringLiteral("C"),
                           QStringLiteral("url"),        QStringLiteral("Key")};
    EXPECT_EQ(storeContents(rt.store(), keys), c.stored);
}

// The value is what stands between the first and second equals sign, so "A=1=2" stores 1.
// QString() as an expected value matches any empty string, since Qt compares null and empty
// strings as equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLines,
    ::testing::Values(
        ConfigCase{"generated_form",
                   "#Tue Dec 22 19:51:25 +0000 2026\n\nPRODUCTION=true\n",
                   {{QStringLiteral("PRODUCTION"), QStringLiteral("true")}}},
        ConfigCase{"two_equals_keeps_the_middle", "A=1=2\n", {{QStringLiteral("A"), QStringLiteral("1")}}},
        ConfigCase{"blanks_stay", " A = x \n", {{QStringLiteral(" A "), QStringLiteral(" x ")}}},
        ConfigCase{"empty_value_stored_key_without_equals_not", "A=\nB\n", {{QStringLiteral("A"), QString()}}},
        ConfigCase{"hash_line_skipped_even_with_equals", "#C=1\nC=2\n", {{QStringLiteral("C"), QStringLiteral("2")}}},
        ConfigCase{
            "crlf_same_as_lf",
            "PRODUCTION=true\r\nA=1\r\n",
            {{QStringLiteral("PRODUCTION"), QStringLiteral("true")}, {QStringLiteral("A"), QStringLiteral("1")}}},
        ConfigCase{"escaped_colon_undone", "url=http\\://h\n", {{QStringLiteral("url"), QStringLiteral("http://h")}}},
        ConfigCase{"later_line_wins", "A=1\nA=2\n", {{QStringLiteral("A"), QStringLiteral("2")}}},
        ConfigCase{"empty_key_skipped", "=x\n", {}}, ConfigCase{"empty_text", "", {}}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });

TEST(ConfigLoaderLog, EachEntryIsLoggedAsKeyEqualsValueAtDebug)
{
    kivora::runtime::SimulatedRuntime rt;
    kivora::log::LogFacade facade(rt.clock());
    kivora::test::RecordingTarget target;
    facade.setTarget(&target);
    ConfigLoader::loadText("PRODUCTION=true\n", rt.store(), facade);
    // An ASSERT, so that a load that logs nothing ends the test before index 0 is read below.
    ASSERT_EQ(target.lines, QStringList{QStringLiteral("PRODUCTION=true")});
    EXPECT_EQ(target.records.at(0).level, kivora::log::LogLevel::Debug);
    EXPECT_EQ(target.records.at(0).shortName, QStringLiteral("ConfigLoader"));
}

TEST(ConfigLoaderResource, TheCompiledInConfigurationStoresProduction)
{
    QFile resource(ConfigLoader::RESOURCE_PATH);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = resource.readAll().split('\n');
    // The text ends in a newline, so split gives an empty last element too; the check only guards
    // the indexes 0 to 2 used below.
    ASSERT_GE(lines.size(), 3);
    // "#Tue Dec 22 19:51:25 +0000 2026": date, time and time-zone offset.
    EXPECT_TRUE(lines.at(0).startsWith('#'));
    // Only the shape is matched, as in "19:51:25 +0000", so the file can carry any time and
    // offset.
    EXPECT_TRUE(QString::fromLatin1(lines.at(0))
                    .contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}"))))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).isEmpty());
    EXPECT_EQ(lines.at(2), "PRODUCTION=true");

    kivora::runtime::SimulatedRuntime rt;
    kivora::log::LogFacade facade(rt.clock());
    ConfigLoader::load(rt.store(), facade);
    EXPECT_EQ(rt.store().value(QStringLiteral("PRODUCTION")), QStringLiteral("true"));
}

namespace {

// A whole text, the whole store it leaves (keys sorted) and the debug lines it logs, in order.
struct ConfigText {
    const char* name;
    const char* text;
    std::map<QString, QString> stored;
    QStringList logged;
};

class ConfigTexts : public ::testing::TestWithParam<ConfigText> {};

std::map<QString, QString> wholeStore(const kivora::runtime::KeyValueStore& store)
{
    std::map<QString, QString> out;
    // A key that is listed but cannot be read back shows up as "(missing)" and fails the
    // comparison instead of dropping out of it.
    for (const QString& key : store.keys())
        out[key] = store.value(key).value_or(QStringLiteral("(missing)"));
    return out;
}

} // namespace

TEST_P(ConfigTexts, StoreAndLogHoldEveryEntryAndNothingElse)
{
    const ConfigText& c = GetParam();
    kivora::runtime::SimulatedTime time;
    kivora::log::LogFacade facade(time);
    kivora::test::RecordingTarget target;
    facade.setTarget(&target);
    kivora::runtime::KeyValueStore logged = kivora::runtime::KeyValueStore::inMemory();
    ConfigLoader::loadText(QByteArray(c.text), logged, facade);
    EXPECT_EQ(wholeStore(logged), c.stored);
    EXPECT_EQ(target.lines, c.logged);

    // Without a log target the store ends the same.
    facade.setTarget(nullptr);
    // A second, empty store: reusing the first would let its entries hide any that this load
    // failed to write.
    kivora::runtime::KeyValueStore unlogged = kivora::runtime::KeyValueStore::inMemory();
    ConfigLoader::loadText(QByteArray(c.text), unlogged, facade);
    EXPECT_EQ(wholeStore(unlogged), c.stored);
}

// Carriage returns go wherever they stand, so "1\r2" becomes 12. They must go before the colons
// are unescaped: in the "u" line one sits between backslash and colon, and only its removal forms
// the "\:" that turns into ":". A backslash before any other character stays, as in the key
// a/b\c%. The last line counts without a closing newline, as "B=2" shows, and the two bytes c3 a9
// are read as one UTF-8 character.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTexts,
    ::testing::Values(
        ConfigText{"skipped_lines_neither_stored_nor_logged",
                   "#c=1\nnone\n=x\nA=1\n\nB=2",
                   {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}},
                   {QStringLiteral("A=1"), QStringLiteral("B=2")}},
        ConfigText{"each_line_logged_even_when_a_later_one_wins",
                   "A=1\nA=2\n",
                   {{QStringLiteral("A"), QStringLiteral("2")}},
                   {QStringLiteral("A=1"), QStringLiteral("A=2")}},
        ConfigText{"value_ends_at_the_second_equals",
                   "A==x\nB=1=2=3\nC=\n",
                   {{QStringLiteral("A"), QString()},
                    {QStringLiteral("B"), QStringLiteral("1")},
                    {QStringLiteral("C"), QString()}},
                   {QStringLiteral("A="), QStringLiteral("B=1"), QStringLiteral("C=")}},
        ConfigText{"escaped_colon_in_key_and_value",
                   "h\\:k=v\\:w\\:\n",
                   {{QStringLiteral("h:k"), QStringLiteral("v:w:")}},
                   {QStringLiteral("h:k=v:w:")}},
        ConfigText{"carriage_returns_go_before_colons_are_unescaped",
                   "A=1\r2\nu=a\\\r:b\r\n\r",
                   {{QStringLiteral("A"), QStringLiteral("12")}, {QStringLiteral("u"), QStringLiteral("a:b")}},
                   {QStringLiteral("A=12"), QStringLiteral("u=a:b")}},
        ConfigText{"only_a_leading_hash_makes_a_comment",
                   " #A=1\nx#=2\n",
                   {{QStringLiteral(" #A"), QStringLiteral("1")}, {QStringLiteral("x#"), QStringLiteral("2")}},
                   {QStringLiteral(" #A=1"), QStringLiteral("x#=2")}},
        ConfigText{"keys_with_separators_and_text_beyond_ascii",
                   "a/b\\c%=\xc3\xa9\n",
                   {{QStringLiteral("a/b\\c%"), QString::fromUtf8("\xc3\xa9")}},
                   {QString::fromUtf8("a/b\\c%=\xc3\xa9")}}),
    [](const ::testing::TestParamInfo<ConfigText>& param) { return std::string(param.param.name); });
