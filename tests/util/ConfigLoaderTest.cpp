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

struct ConfigCase {
    const char* name;
    const char* text;
    std::map<QString, QString> stored;
};

class ConfigLines : public ::testing::TestWithParam<ConfigCase> {};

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
    const QStringList keys{QStringLiteral("PRODUCTION"), QStringLiteral("A"),  QStringLiteral(" A "),
                           QStringLiteral("B"),          QStringLiteral("#C"), QStringLiteral("C"),
                           QStringLiteral("url"),        QStringLiteral("Key")};
    EXPECT_EQ(storeContents(rt.store(), keys), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLines,
    ::testing::Values(
        ConfigCase{"generated_form", "#Tue Dec 22 19:51:25 +0000 2026\n\nPRODUCTION=true\n",
                   {{QStringLiteral("PRODUCTION"), QStringLiteral("true")}}},
        ConfigCase{"two_equals_keeps_the_middle", "A=1=2\n", {{QStringLiteral("A"), QStringLiteral("1")}}},
        ConfigCase{"blanks_stay", " A = x \n", {{QStringLiteral(" A "), QStringLiteral(" x ")}}},
        ConfigCase{"empty_value_stored_key_without_equals_not", "A=\nB\n", {{QStringLiteral("A"), QString()}}},
        ConfigCase{"hash_line_skipped_even_with_equals", "#C=1\nC=2\n", {{QStringLiteral("C"), QStringLiteral("2")}}},
        ConfigCase{"crlf_same_as_lf", "PRODUCTION=true\r\nA=1\r\n",
                   {{QStringLiteral("PRODUCTION"), QStringLiteral("true")}, {QStringLiteral("A"), QStringLiteral("1")}}},
        ConfigCase{"escaped_colon_undone", "url=http\\://h\n", {{QStringLiteral("url"), QStringLiteral("http://h")}}},
        ConfigCase{"later_line_wins", "A=1\nA=2\n", {{QStringLiteral("A"), QStringLiteral("2")}}},
        ConfigCase{"empty_key_skipped", "=x\n", {}},
        ConfigCase{"empty_text", "", {}}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });

TEST(ConfigLoaderLog, EachEntryIsLoggedAsKeyEqualsValueAtDebug)
{
    kivora::runtime::SimulatedRuntime rt;
    kivora::log::LogFacade facade(rt.clock());
    kivora::test::RecordingTarget target;
    facade.setTarget(&target);
    ConfigLoader::loadText("PRODUCTION=true\n", rt.store(), facade);
    ASSERT_EQ(target.lines, QStringList{QStringLiteral("PRODUCTION=true")});
    EXPECT_EQ(target.records.at(0).level, kivora::log::LogLevel::Debug);
    EXPECT_EQ(target.records.at(0).shortName, QStringLiteral("ConfigLoader"));
}

TEST(ConfigLoaderResource, TheCompiledInConfigurationStoresProduction)
{
    QFile resource(ConfigLoader::RESOURCE_PATH);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = resource.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    // "#Tue Dec 22 19:51:25 +0000 2026": date, time and time-zone offset.
    EXPECT_TRUE(lines.at(0).startsWith('#'));
    EXPECT_TRUE(QString::fromLatin1(lines.at(0)).contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}"))))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).isEmpty());
    EXPECT_EQ(lines.at(2), "PRODUCTION=true");

    kivora::runtime::SimulatedRuntime rt;
    kivora::log::LogFacade facade(rt.clock());
    ConfigLoader::load(rt.store(), facade);
    EXPECT_EQ(rt.store().value(QStringLiteral("PRODUCTION")), QStringLiteral("true"));
}
