// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/GuardedXmlReader.h"
#include "platform/soap/SoapLimits.h"

#include <gtest/gtest.h>

using kivora::soap::GuardedXmlReader;
using kivora::soap::SoapLimits;

namespace {

// Feeds GuardedXmlReader documents that it must refuse, give up on, or read correctly. A caller
// pulls with next() until it returns false, which can mean the end or a failure, so the tests ask
// for the failure once the loop is over. Each Hostile row pairs a document with the kind of
// failure and a piece of its text. The remaining cases read acceptable documents and check depth,
// text, attributes and the namespaces in force at each element.
struct Hostile {
    const char* name;
    QByteArray document;
    GuardedXmlReader::Failure failure;
    const char* says;
};

// nested(2) is "<a><a></a></a>", so the argument is also the deepest level reached.
QByteArray nested(int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); }

void readAll(GuardedXmlReader& reader)
{
    while (reader.next()) {
    }
}

} // namespace

TEST(GuardedXmlReader, RefusesOrStopsAtHostileDocuments)
{
    // Expanded, lol4 would be 10 x 10 x 10 copies of "lol", 3000 characters from a few lines. The
    // expected failure is Refused, for the DTD itself, and not Limit, for the size of its result.
    // The raw string starts right at "<?xml" because an XML declaration may only stand at the very
    // beginning.
    const QByteArray billionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
]>
<lolz>&lol4;</lolz>)";
    const QByteArray externalEntity = R"(<?xml version="1.0"?>
<!DOCTYPE foo [ <!ENTITY xxe SYSTEM "file:///etc/passwd"> ]>
<foo>&xxe;</foo>)";
    // Refused is for constructs that are turned away even when well-formed, Malformed for broken
    // XML, and Limit for sizes. An undeclared entity without a DTD counts as Malformed, and the
    // long text is just one character over its limit.
    const Hostile cases[] = {
        {"billion laughs", billionLaughs, GuardedXmlReader::Failure::Refused, "DTD"},
        {"external entity", externalEntity, GuardedXmlReader::Failure::Refused, "DTD"},
        {"processing instruction", "<?xml-stylesheet href=\"x.xsl\"?><a/>", GuardedXmlReader::Failure::Refused,
         "processing instruction"},
        {"undeclared entity", "<a>&xxe;</a>", GuardedXmlReader::Failure::Malformed, "xxe"},
        {"depth 10000", nested(10'000), GuardedXmlReader::Failure::Limit, "nested deeper"},
        {"long text", "<a>" + QByteArray(SoapLimits::MAX_TEXT_LENGTH + 1, 'x') + "</a>",
         GuardedXmlReader::Failure::Limit, "longer than"},
        {"not well-formed", "<a><b></a>", GuardedXmlReader::Failure::Malformed, "line 1"},
        {"not well-formed on line 3", "<a>\n<b>\n</a>", GuardedXmlReader::Failure::Malformed, "(line 3, column "},
    };
    for (const Hostile& c : cases) {
        GuardedXmlReader reader(c.document);
        readAll(reader);
        EXPECT_EQ(reader.failure(), c.failure) << c.name;
        EXPECT_TRUE(reader.failureText().contains(QLatin1String(c.says)))
            << c.name << ": " << reader.failureText().toStdString();
        // "root:" is how a passwd file usually begins, so this would show content of the external
        // entity leaking into the message.
        EXPECT_FALSE(reader.failureText().contains(QLatin1String("root:"))) << c.name;
    }
}

TEST(GuardedXmlReader, DepthUpToTheLimitIsRead)
{
    // Exactly the limit, which must still pass; only deeper nesting fails.
    const QByteArray document = nested(SoapLimits::MAX_ELEMENT_DEPTH);
    GuardedXmlReader reader(document);
    int deepest = 0;
    while (reader.next())
        deepest = std::max(deepest, reader.depth());
    // Needed because the loop above would also end, without a word, on a failure.
    EXPECT_FALSE(reader.failed()) << reader.failureText().toStdString();
    EXPECT_EQ(deepest, SoapLimits::MAX_ELEMENT_DEPTH);
}

TEST(GuardedXmlReader, ResolvesPrefixesInScopeAndTheDefaultNamespace)
{
    const QByteArray document = R"(<r xmlns="urn:default" xmlns:p="urn:outer">
  <c xmlns:p="urn:inner" ref="p:x" plain="y"/>
  <d ref="p:x"/>
</r>)";
    GuardedXmlReader reader(document);
    QStringList resolved;
    while (reader.next()) {
        if (reader.isStart() && reader.hasAttribute(QLatin1StringView("ref"))) {
            // Resolved while the element is current, since its bindings end with it: "p:x" means
            // urn:inner on c but urn:outer on d. A value without a prefix, such as "y", takes the
            // default namespace.
            resolved.append(reader.resolve(reader.attribute(QLatin1StringView("ref"))).toString());
            if (reader.hasAttribute(QLatin1StringView("plain")))
                resolved.append(reader.resolve(reader.attribute(QLatin1StringView("plain"))).toString());
        }
    }
    ASSERT_FALSE(reader.failed());
    EXPECT_EQ(resolved, (QStringList{QStringLiteral("{urn:inner}x"), QStringLiteral("{urn:default}y"),
                                     QStringLiteral("{urn:outer}x")}));
}

TEST(GuardedXmlReader, ReadTextSkipsChildElementsAndSaysSo)
{
    const QByteArray document = "<a>one<b>two</b>three</a>";
    GuardedXmlReader reader(document);
    ASSERT_TRUE(reader.next());
    bool hadElements = false;
    // Starts on the start tag of a and reads through to its end tag, leaving out the "two" inside
    // b. Nothing is left after that, so the next() below returns false without a failure.
    EXPECT_EQ(reader.readText(&hadElements), QStringLiteral("onethree"));
    EXPECT_TRUE(hadElements);
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.failed());
}

TEST(GuardedXmlReader, HasAttributeSeesOnlyUnprefixedAttributesOfTheCurrentElement)
{
    struct Case {
        const char* document;
        bool hasA;
    };
    // An empty value still counts as present. Neither p:a, which is in a namespace, nor the
    // declaration xmlns:a is the attribute "a".
    const Case cases[] = {
        {R"(<e a=""/>)", true},
        {R"(<e b="1" a="2"/>)", true},
        {R"(<e xmlns:p="urn:p" p:a="1"/>)", false},
        {R"(<e xmlns:p="urn:p" p:a="1" a="2"/>)", true},
        {R"(<e xmlns:a="urn:a"/>)", false},
        {R"(<e xmlns="urn:d" b="1"/>)", false},
        {R"(<e/>)", false},
    };
    for (const Case& c : cases) {
        GuardedXmlReader reader(QByteArray(c.document));
        ASSERT_TRUE(reader.next()) << c.document;
        EXPECT_EQ(reader.hasAttribute(QLatin1StringView("a")), c.hasA) << c.document;
    }
    // A child's attributes are its own, not its parent's.
    GuardedXmlReader reader(QByteArray(R"(<r a="1"><c/></r>)"));
    ASSERT_TRUE(reader.next());
    EXPECT_TRUE(reader.hasAttribute(QLatin1StringView("a")));
    // Moves on to c, whose empty attribute list replaces that of r.
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.hasAttribute(QLatin1StringView("a")));
}

TEST(GuardedXmlReader, NamespaceBindingsEndWithTheirElement)
{
    // Several declarations on one element, a default namespace undone by xmlns="",
    // and the bindings of a closed sibling gone.
    const QByteArray document = R"(<r xmlns="urn:d" xmlns:p="urn:p" xmlns:q="urn:q">
  <c xmlns="" xmlns:p="urn:p2" ref="p:x" other="q:y" plain="z"/>
  <d ref="p:x" plain="z"/>
</r>)";
    GuardedXmlReader reader(document);
    QStringList resolved;
    while (reader.next()) {
        // Attributes belong to start tags, so the other steps are passed over.
        if (!reader.isStart())
            continue;
        for (const char* name : {"ref", "other", "plain"}) {
            if (reader.hasAttribute(QLatin1StringView(name)))
                resolved.append(reader.resolve(reader.attribute(QLatin1StringView(name))).toString());
        }
    }
    ASSERT_FALSE(reader.failed());
    // On c the prefix p is bound anew, q is inherited from r, and xmlns="" leaves "z" without a
    // namespace. On d the bindings of r are back, so the same "p:x" and "z" resolve to urn:p and
    // urn:d.
    EXPECT_EQ(resolved, (QStringList{QStringLiteral("{urn:p2}x"), QStringLiteral("{urn:q}y"), QStringLiteral("z"),
                                     QStringLiteral("{urn:p}x"), QStringLiteral("{urn:d}z")}));
}

// Text taken from the document ("%2" here) stays as it was in the failure
// text; it is not read as a place for the line or the column.
TEST(GuardedXmlReader, FailureTextKeepsPercentSignsOfTheDocument)
{
    GuardedXmlReader reader(QByteArray(R"(<?xml version="1.0" encoding="%2%3"?><a/>)"));
    readAll(reader);
    // "%2%3" is not a valid encoding name, so the document fails in its declaration, and the
    // message can quote that name.
    ASSERT_EQ(reader.failure(), GuardedXmlReader::Failure::Malformed);
    EXPECT_TRUE(reader.failureText().contains(QLatin1String("%2%3"))) << reader.failureText().toStdString();
    // The position is still filled in next to the quoted percent signs; the column is left open.
    EXPECT_TRUE(reader.failureText().contains(QLatin1String("(line 1, column "))) << reader.failureText().toStdString();
}
