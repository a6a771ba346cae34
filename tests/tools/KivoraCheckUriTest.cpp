#include "support/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

using kivora::test::ProgramRun;

ProgramRun check(const QStringList& args)
{
    return kivora::test::runProgram(QStringLiteral(KIVORA_CHECK_PATH), args);
}

} // namespace

TEST(KivoraCheckUri, PrintsParametersAndDerivedAddressesWithThePasswordMasked)
{
    const ProgramRun r = check({QStringLiteral("uri"),
                         QStringLiteral("kivora://visits.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=hunter2&lang=en")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("authServiceUrl: https://visits.example/svc/\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("visitorLogin: ann\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("visitorPassword: ********\n")));
    EXPECT_TRUE(r.out.contains(
        QStringLiteral("wsdl: https://visits.example/svc/mobile/KivoraMobileSettingsService?wsdl\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("parameter: lang=en\n")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("hunter2")));
}

TEST(KivoraCheckUri, MalformedUriFailsOnStandardError)
{
    const ProgramRun r = check({QStringLiteral("uri"), QStringLiteral("kivora://h/a/?visitorPassword=hunter2&broken")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot parse launch URI")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("hunter2")));
}
