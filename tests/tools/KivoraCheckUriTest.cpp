// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

using kivora::test::ProgramRun;

// Unlike the helpers of the other kivora-check tests, this one adds no subcommand, so the callers
// pass "uri" themselves. No service is started, as the subcommand is given nothing but the text of
// the URI.
ProgramRun check(const QStringList& args) { return kivora::test::runProgram(QStringLiteral(KIVORA_CHECK_PATH), args); }

} // namespace

TEST(KivoraCheckUri, PrintsParametersAndDerivedAddressesWithThePasswordMasked)
{
    const ProgramRun r = check(
        {QStringLiteral("uri"),
         QStringLiteral(
             "kivora://visits.example/svc/start?lang=en&protocol=https&visitorLogin=ann&visitorPassword=hunter2")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("authServiceUrl: https://visits.example/svc/\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("visitorLogin: ann\n")));
    // The mask has eight characters for a password of seven, and the cases below get the same mask
    // for longer text, so it does not tell the password's length.
    EXPECT_TRUE(r.out.contains(QStringLiteral("visitorPassword: ********\n")));
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("wsdl: https://visits.example/svc/mobile/KivoraMobileSettingsService?wsdl\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("parameter: lang=en\n")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("hunter2")));
}

// An unencoded password may hold "&name=value" or "/": nothing of the masked
// span is shown, neither as a parameter nor in the derived addresses.
TEST(KivoraCheckUri, ShowsNothingThatLiesInsideTheMaskedPassword)
{
    // Each entry of lines must occur in the output followed by a line break. No entry of hidden
    // may occur anywhere, not even inside another word, so the pieces have to be texts that the
    // regular output does not contain.
    struct Case {
        const char* uri;
        QStringList lines;
        QStringList hidden;
    };
    // The masked span runs from the password to the next parameter the program knows, so
    // "&Wx2=Yy3" counts as password text. In the second case it also swallows lang=de and ends at
    // protocol, while tz=utc after visitorLogin is shown again. The slash in the third and fourth
    // cases must not move the base address away from "/svc/". In the last case "visitor%4Cogin"
    // decodes to visitorLogin, and since the encoded name follows the password, its value is
    // masked as well.
    const Case cases[] = {
        {"kivora://v.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3",
         {"visitorPassword: ********", "parameter: protocol=https"},
         {"Zq1", "Wx2", "Yy3"}},
        {"kivora://v.example/svc/start?visitorPassword=Zq1&Wx2=Yy3&lang=de&protocol=https&visitorLogin=ann&tz=utc",
         {"authServiceUrl: https://v.example/svc/", "visitorLogin: ann", "parameter: protocol=https",
          "parameter: tz=utc"},
         {"Zq1", "Wx2", "Yy3", "lang", "de"}},
        {"kivora://v.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=Zq1/Wx2",
         {"authServiceUrl: https://v.example/svc/", "webServiceUrl: https://v.example/svc/",
          "wsdl: https://v.example/svc/mobile/KivoraMobileSettingsService?wsdl"},
         {"Zq1", "Wx2"}},
        {"kivora://v.example/svc/start?protocol=https&visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3/%41",
         {"authServiceUrl: https://v.example/svc/", "webServiceUrl: https://v.example/svc/",
          "wsdl: https://v.example/svc/mobile/KivoraMobileSettingsService?wsdl", "visitorLogin: ann"},
         {"Zq1", "Wx2", "Yy3", "%41"}},
        {"kivora://v.example/svc/start?protocol=https&visitorPassword=Zq1&visitor%4Cogin=Yy3",
         {"visitorLogin: ********"},
         {"Zq1", "Yy3"}},
    };
    for (const Case& c : cases) {
        const ProgramRun r = check({QStringLiteral("uri"), QString::fromUtf8(c.uri)});
        // An unusual password is no error, so the program must still succeed in all of these
        // cases.
        EXPECT_EQ(r.status, 0) << c.uri << ": " << r.err.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(r.out.contains(line + QLatin1Char('\n'))) << c.uri << " lacks " << line.toStdString() << " in\n"
                                                                  << r.out.toStdString();
        for (const QString& piece : c.hidden) {
            EXPECT_FALSE(r.out.contains(piece)) << c.uri << " shows " << piece.toStdString() << " in\n"
                                                << r.out.toStdString();
            // Standard error is searched too, since a warning that quotes the URI would reveal the
            // password just as well.
            EXPECT_FALSE(r.err.contains(piece)) << c.uri;
        }
    }
}

TEST(KivoraCheckUri, MalformedUriFailsOnStandardError)
{
    // The URI carries a password on purpose: the error message may say that parsing failed, but
    // must not quote the input.
    const ProgramRun r = check({QStringLiteral("uri"), QStringLiteral("kivora://h/a/?visitorPassword=hunter2&broken")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot parse launch URI")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("hunter2")));
}
