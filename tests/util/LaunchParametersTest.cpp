// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/LaunchParameters.h"

#include <gtest/gtest.h>

#include <optional>

using kivora::util::LaunchParameters;
using kivora::util::maskPassword;
using kivora::util::maskPasswordInPlace;

namespace {

// Checks how a launch URI becomes an address, a login and a password, and how the password stays
// out of text that may be shown. A table of UriCase rows drives the parsing suite; the tests after
// it cover refused URIs, masking on a string and on raw bytes, and what parsed parameters reveal.
// One rule links them: a masked span runs from the password's value to the next known parameter or
// the end of the text, and the address cut, shownParameters() and toString() are expected to agree
// with it.
struct UriCase {
    const char* name;
    const char* uri;
    const char* authServiceUrl;
    // An empty optional means the URI has no such pair. That differs from an empty string, which
    // stands for a pair with nothing after its "=", as in "visitorLogin=&visitorPassword=".
    std::optional<const char*> login;
    std::optional<const char*> password;
};

// Keeps an absent value absent, so that comparing with a getter's optional tells a missing pair
// from an empty one. The text is read as UTF-8 because some rows expect characters outside ASCII,
// such as "€".
std::optional<QString> q(std::optional<const char*> v)
{
    return v ? std::optional<QString>(QString::fromUtf8(*v)) : std::nullopt;
}

// The fixture has no state of its own; it ties TEST_P and the table below together under one suite
// name and parameter type.
class LaunchUri : public ::testing::TestWithParam<UriCase> {};

} // namespace

TEST_P(LaunchUri, Parses)
{
    const UriCase& c = GetParam();
    const auto parsed = LaunchParameters::parse(QString::fromUtf8(c.uri));
    // Stops the row when parsing failed, since the lines below read through the result, which then
    // holds an error and no parameters.
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    EXPECT_EQ(parsed->authServiceUrl(), QString::fromUtf8(c.authServiceUrl));
    EXPECT_EQ(parsed->visitorLogin(), q(c.login));
    EXPECT_EQ(parsed->visitorPassword(), q(c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchUri,
    ::testing::Values(
        UriCase{"exact_base_and_three_parameters",
                "kivora://h.example/x/y/?protocol=https&visitorLogin=ann&visitorPassword=pw", "https://h.example/x/y/",
                "ann", "pw"},
        UriCase{"last_path_segment_dropped",
                "kivora://h.example/x/y/start?protocol=https&visitorLogin=ann&visitorPassword=pw",
                "https://h.example/x/y/", "ann", "pw"},
        UriCase{"percent_encoded_ampersand_in_password",
                "kivora://h/a/?protocol=http&visitorLogin=ann&visitorPassword=p%26w%3Dx", "http://h/a/", "ann",
                "p&w=x"},
        UriCase{"utf8_percent_decoding",
                "kivora://h/a/?protocol=http&visitorLogin=J%C3%BCrgen&visitorPassword=%E2%82%AC", "http://h/a/",
                "Jürgen", "€"},
        UriCase{"plus_is_a_blank", "kivora://h/a/?protocol=http&visitorLogin=a+b&visitorPassword=c%2Bd", "http://h/a/",
                "a b", "c+d"},
        UriCase{"slash_inside_query_moves_the_base", "kivora://h/a/b?protocol=http&x=c/d&visitorLogin=ann",
                "http://h/a/b?protocol=http&x=c/", "ann", std::nullopt},
        // No piece of the password goes into the address: a "/" inside the
        // password's masked span, or after it, cuts before the span.
        UriCase{"slash_in_password_cuts_before_it", "kivora://h/a/b?protocol=http&visitorLogin=ann&visitorPassword=p/q",
                "http://h/a/", "ann", "p/q"},
        UriCase{"slash_in_unencoded_pair_of_password",
                "kivora://h/svc/start?protocol=http&visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3/%41", "http://h/svc/",
                "ann", "Zq1"},
        UriCase{"slash_after_password_cuts_before_it",
                "kivora://h/a/b?visitorPassword=Zq1&protocol=http&x=c/d&visitorLogin=ann", "http://h/a/", "ann", "Zq1"},
        UriCase{"slash_before_password_still_moves_the_base",
                "kivora://h/a/b?x=c/d&protocol=http&visitorLogin=ann&visitorPassword=p/q", "http://h/a/b?x=c/", "ann",
                "p/q"},
        UriCase{"slash_in_password_of_encoded_name", "kivora://h/a/b?protocol=http&visitor%50assword=p/q",
                "http://h/a/", std::nullopt, "p/q"},
        UriCase{"slash_in_every_password_cuts_before_the_first",
                "kivora://h/a/b?protocol=http&visitorPassword=p/q&visitorLogin=ann&visitorPassword=r/s", "http://h/a/",
                "ann", "r/s"},
        UriCase{"pairs_after_second_question_mark_ignored",
                "kivora://h/a/?protocol=http&visitorLogin=ann?visitorPassword=pw", "http://h/a/", "ann", std::nullopt},
        UriCase{"names_are_case_sensitive", "kivora://h/a/?protocol=http&VisitorLogin=ann&visitorPassword=pw",
                "http://h/a/", std::nullopt, "pw"},
        UriCase{"no_query_at_all", "kivora://h/a/b", "://h/a/", std::nullopt, std::nullopt},
        UriCase{"empty_login_and_password_present",
                "kivora://h/a/?protocol=https&visitorLogin=&visitorPassword=", "https://h/a/", "", ""},
        UriCase{"authServiceUrl_pair_cannot_override",
                "kivora://h/a/?authServiceUrl=http://evil/&protocol=https&visitorLogin=l&visitorPassword=p",
                "https://h/a/?authServiceUrl=http://evil/", "l", "p"},
        UriCase{"value_split_at_first_equals", "kivora://h/a/?protocol=https&visitorLogin=a=b&visitorPassword=p",
                "https://h/a/", "a=b", "p"},
        UriCase{"scheme_only_before_first_slash", "host/a:/b/?protocol=https", "host/a:/b/", std::nullopt,
                std::nullopt},
        UriCase{"scheme_text_replaced_at_first_occurrence",
                "kv://kv.example/kv/?protocol=https&visitorLogin=l&visitorPassword=p", "https://kv.example/kv/", "l",
                "p"}),
    [](const ::testing::TestParamInfo<UriCase>& param) { return std::string(param.param.name); });

// One pair without "=" fails the whole URI, and so does the empty pair between two "&". The
// message must not quote the offending piece: in "visitorPassword=sec&secret" the piece after the
// "&" may well be the rest of an unencoded password.
TEST(LaunchUriErrors, PairWithoutEqualsFailsWithoutShowingThePassword)
{
    for (const char* uri : {"kivora://h/a/?protocol=https&visitorLogin&visitorPassword=secret",
                            "kivora://h/a/?visitorPassword=secret&flag", "kivora://h/a/?visitorPassword=sec&secret",
                            "kivora://h/a/?protocol=https&&x=1"}) {
        const auto parsed = LaunchParameters::parse(QString::fromUtf8(uri));
        // error() may be read only from a failed result, so a URI that parses by mistake has to
        // end the test here.
        ASSERT_FALSE(parsed) << uri;
        EXPECT_FALSE(parsed.error().isEmpty());
        EXPECT_FALSE(parsed.error().contains(QStringLiteral("secret"))) << parsed.error().toStdString();
    }
}

TEST(LaunchUriErrors, OverlongUriIsAnErrorNotACrash)
{
    // The value alone has MAX_URI_LENGTH characters, so the 31 characters before it put the whole
    // text over the limit. Each pair has its "=", which leaves the length as the reason to refuse
    // it.
    const QString uri =
        QStringLiteral("kivora://h/a/?protocol=https&x=") + QString(LaunchParameters::MAX_URI_LENGTH, QLatin1Char('a'));
    EXPECT_FALSE(LaunchParameters::parse(uri));
}

// The mask is eight asterisks although "secret" has six letters, so the text does not give away
// the password's length.
TEST(LaunchParametersText, ToStringMasksThePasswordAndListsInAlphabeticalOrder)
{
    const auto parsed =
        LaunchParameters::parse(QStringLiteral("kivora://h/a/?protocol=https&visitorLogin=ann&visitorPassword=secret"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(
        parsed->toString(),
        QStringLiteral("LaunchParameters [authServiceUrl=https://h/a/, visitorLogin=ann, visitorPassword=********]"));
}

// The two names are matched by different rules. The password's own name is found even when
// percent-encoded, but the name that ends the span must be written literally, in the right case,
// in full and with its "=". When in doubt the mask therefore covers more text, not less.
TEST(PasswordMask, MasksFromThePasswordToTheNextKnownParameterOrTheEnd)
{
    struct Case {
        const char* text;
        const char* masked;
    };
    // In the row with "protocolx", "Protocol", "visitor%4Cogin" and a bare "visitorLogin", none of
    // the four ends the span, so one mask swallows them all. A second visitorPassword inside a
    // span does not end it either; it gets a mask of its own only after a known parameter has
    // closed the first span. An empty password is masked like a full one.
    const Case cases[] = {
        {"kivora://h/a/?visitorLogin=ann&visitorPassword=secret&protocol=https",
         "kivora://h/a/?visitorLogin=ann&visitorPassword=********&protocol=https"},
        {"kivora://h/a/?visitorPassword=secret", "kivora://h/a/?visitorPassword=********"},
        {"kivora://h/a/?visitorPassword=", "kivora://h/a/?visitorPassword=********"},
        {"kivora://h/a/?visitorPassword=&protocol=https", "kivora://h/a/?visitorPassword=********&protocol=https"},
        // An unencoded password may hold "&name=value": only a known parameter ends it.
        {"kivora://h/a/?visitorPassword=Zq1&Wx2=Yy3", "kivora://h/a/?visitorPassword=********"},
        {"kivora://h/a/?visitorPassword=Zq1&Wx2=Yy3&visitorLogin=ann&lang=en",
         "kivora://h/a/?visitorPassword=********&visitorLogin=ann&lang=en"},
        {"x?visitorPassword=a?b&visitorPassword=c", "x?visitorPassword=********"},
        {"x?visitorPassword=a&protocolx=1&Protocol=2&visitor%4Cogin=3&visitorLogin", "x?visitorPassword=********"},
        {"x?visitorPassword=a&protocol=1&visitorPassword=b&visitorLogin=2",
         "x?visitorPassword=********&protocol=1&visitorPassword=********&visitorLogin=2"},
        // The name percent-encoded.
        {"kivora://h/a/?visitor%50assword=secret&a=b", "kivora://h/a/?visitor%50assword=********"},
        {"kivora://h/a/?visitor%50assword=s&a=b&protocol=https",
         "kivora://h/a/?visitor%50assword=********&protocol=https"},
        // Every character of the name encoded, and a plus that decodes to a blank.
        {"x?%76%69%73%69%74%6F%72%50%61%73%73%77%6F%72%64=s&a=b",
         "x?%76%69%73%69%74%6F%72%50%61%73%73%77%6F%72%64=********"},
        {"x?visitor+Password=s&a=b", "x?visitor+Password=s&a=b"},
        {"no password here", "no password here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskPassword(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

// A process's own argument cannot grow: the mask takes the password's room,
// the rest moves up and NUL bytes fill the end; a password shorter than the
// mask becomes as many "*". The bytes outside the masked spans stay as they
// are, UTF-8 or not.
TEST(PasswordMask, InPlaceMasksWithinTheTextsOwnBytes)
{
    struct Case {
        // Held as bytes and not as QString, because some rows contain sequences such as \xff that
        // are not valid UTF-8 and would not survive a conversion.
        QByteArray text;
        QByteArray masked; // before the NUL bytes that fill the rest
        // The expected return value. An empty password counts as unchanged, as it has no room for
        // even one asterisk.
        bool changed;
    };
    // In the row with two passwords, "first-one" has 9 bytes and "second-one" 10. Each shrinks to
    // 8 asterisks, so the text gets 1 + 2 = 3 bytes shorter and three NUL bytes follow it.
    // "exactly8" fills the mask precisely and needs no NUL, while "abc" turns into three
    // asterisks.
    const Case cases[] = {
        {"x?visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3/%41long&protocol=http",
         "x?visitorLogin=ann&visitorPassword=********&protocol=http", true},
        {"x?visitorPassword=exactly8", "x?visitorPassword=********", true},
        {"x?visitorPassword=abc&protocol=https", "x?visitorPassword=***&protocol=https", true},
        {"x?visitorPassword=a&protocol=1&visitorPassword=b&visitorLogin=2",
         "x?visitorPassword=*&protocol=1&visitorPassword=*&visitorLogin=2", true},
        {"x?visitorPassword=first-one&protocol=1&visitor%50assword=second-one&visitorLogin=2",
         "x?visitorPassword=********&protocol=1&visitor%50assword=********&visitorLogin=2", true},
        {"kivora://h\xc3\xa9/a/?visitorPassword=p\xc3\xa4sswort-lang&visitorLogin=j\xc3\xb6",
         "kivora://h\xc3\xa9/a/?visitorPassword=********&visitorLogin=j\xc3\xb6", true},
        {"kivora://h\xff/a/?visitorPassword=s\xfe\xffsecret\x80&protocol=http",
         "kivora://h\xff/a/?visitorPassword=********&protocol=http", true},
        {"x?visitorPassword=", "x?visitorPassword=", false},
        {"--screen-trace=/tmp/t.jsonl", "--screen-trace=/tmp/t.jsonl", false},
    };
    for (const Case& c : cases) {
        // The masking works on a copy: the non-const data() detaches it from c.text, which is
        // still needed for the lengths and the failure messages.
        QByteArray bytes = c.text;
        EXPECT_EQ(maskPasswordInPlace(bytes.data(), std::size_t(bytes.size())), c.changed) << c.text.constData();
        ASSERT_EQ(bytes.size(), c.text.size()) << c.text.constData();
        // QByteArray compares by length and content, so the NUL bytes at the end are checked as
        // well and do not cut the comparison short.
        EXPECT_EQ(bytes, c.masked + QByteArray(c.text.size() - c.masked.size(), '\0')) << c.text.constData();
    }
}

// Parsing keeps every pair; what may be shown leaves out those inside the masked span.
TEST(PasswordMask, ShownParametersLeaveOutPairsInsideTheMaskedSpan)
{
    struct Case {
        const char* uri;
        // A hash, so the comparison covers names and values but not the order of the pairs.
        QHash<QString, QString> shown;
    };
    // The password itself is in none of the expected sets. In the second row "x" shows although it
    // follows the password, because "protocol" stands between them and has already ended the span.
    const Case cases[] = {
        {"kivora://h/a/?protocol=https&visitorLogin=ann&visitorPassword=Zq1&Wx2=Yy3",
         {{"protocol", "https"}, {"visitorLogin", "ann"}}},
        {"kivora://h/a/?lang=en&visitorPassword=Zq1&Wx2=Yy3&protocol=https&x=1",
         {{"lang", "en"}, {"protocol", "https"}, {"x", "1"}}},
        // The value a name keeps comes from its last pair; it shows when that pair does.
        {"kivora://h/a/?Wx2=ok&visitorPassword=Zq1&Wx2=Yy3", {}},
        {"kivora://h/a/?visitorPassword=Zq1&Wx2=Yy3&protocol=https&Wx2=ok", {{"protocol", "https"}, {"Wx2", "ok"}}},
        // A login the password's span swallows is not shown either.
        {"kivora://h/a/?visitorPassword=Zq1&visitor%4Cogin=ann", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = LaunchParameters::parse(QString::fromUtf8(c.uri));
        ASSERT_TRUE(parsed) << c.uri;
        EXPECT_EQ(parsed->shownParameters(), c.shown) << c.uri;
        // Parsing splits at the "&" and reads the password as "Zq1", whereas masking allows for
        // "&Wx2=Yy3" being the rest of it. The two views differ on purpose, and hiding a pair must
        // not change the parsed value.
        EXPECT_EQ(parsed->visitorPassword(), QStringLiteral("Zq1")) << c.uri;
    }
    const auto parsed = LaunchParameters::parse(QStringLiteral("kivora://h/a/?visitorPassword=Zq1&Wx2=Yy3"));
    ASSERT_TRUE(parsed);
    // parameters() still holds the pair that shownParameters() leaves out, so its content is for
    // use and not for display.
    EXPECT_EQ(parsed->parameters().value(QStringLiteral("Wx2")), QStringLiteral("Yy3"));
}

TEST(PasswordMask, ToStringMasksWhatStemsFromThePassword)
{
    // A plain cut at the last slash would fall inside "p/q" and carry the "p" into the address.
    // The cut is made before the span, at the slash after "a".
    const auto slash =
        LaunchParameters::parse(QStringLiteral("kivora://h/a/b?protocol=http&visitorLogin=ann&visitorPassword=p/q"));
    ASSERT_TRUE(slash);
    EXPECT_EQ(
        slash->toString(),
        QStringLiteral("LaunchParameters [authServiceUrl=http://h/a/, visitorLogin=ann, visitorPassword=********]"));
    // The encoded "visitor%4Cogin" does not end the password's span, yet it decodes to
    // visitorLogin. The getter therefore returns "Yy3", while toString() has to mask the login as
    // well, since it may be part of the password.
    const auto swallowed =
        LaunchParameters::parse(QStringLiteral("kivora://h/a/?protocol=http&visitorPassword=Zq1&visitor%4Cogin=Yy3"));
    ASSERT_TRUE(swallowed);
    EXPECT_EQ(swallowed->visitorLogin(), QStringLiteral("Yy3"));
    EXPECT_EQ(swallowed->toString(),
              QStringLiteral(
                  "LaunchParameters [authServiceUrl=http://h/a/, visitorLogin=********, visitorPassword=********]"));
}

TEST(LaunchUriText, ATextThatUtf8CannotCarryReadsAsUtf8CarriesIt)
{
    // A lone surrogate, in a value without escapes and in one with them.
    const QString lone(QChar(0xD800));
    // The empty tail leaves the value without escapes; "%41+" adds one escape and a plus, so that
    // decoding has work to do.
    for (const QString& tail : {QString(), QStringLiteral("%41+")}) {
        SCOPED_TRACE(tail.toStdString());
        const QString value = QStringLiteral("a") + lone + tail;
        const auto parsed = LaunchParameters::parse(QStringLiteral("kivora://h/a/?protocol=http&visitorLogin=") +
                                                    value + QStringLiteral("&visitorPassword=pw"));
        ASSERT_TRUE(parsed);
        // The expected text makes the same round trip through UTF-8 first and is then decoded by
        // hand, "%41" to "A" and "+" to a blank. The test thus does not depend on which
        // replacement Qt picks for the surrogate.
        const QString carried =
            QString::fromUtf8(value.toUtf8()).replace(QStringLiteral("%41"), QStringLiteral("A")).replace(u'+', u' ');
        EXPECT_EQ(parsed->visitorLogin(), carried);
        // With the empty tail this proves that the surrogate was really replaced and not passed
        // through.
        EXPECT_NE(parsed->visitorLogin(), value);
    }
}
