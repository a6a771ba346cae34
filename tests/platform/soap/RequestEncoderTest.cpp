// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/RequestEncoder.h"
#include "platform/soap/GuardedXmlReader.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::soap;

namespace {

// Encodes requests with encodeRequest and checks them by parsing the envelope back, so the tests
// depend on names, namespaces and text rather than on prefixes or layout. operation() describes
// the call, and bodyChildren() returns the arguments as lines of text and hands back the wrapper
// and envelope namespace through its pointers. Content type and SOAP action are compared directly.
// The refusal tests look at the error instead of an envelope.
OperationDescription operation(QList<WrapperChild> children)
{
    OperationDescription op;
    op.name = QStringLiteral("getKivoraSettings");
    op.requestElement = {QStringLiteral("urn:svc"), QStringLiteral("getKivoraSettings")};
    op.requestChildren = std::move(children);
    return op;
}

// Every element of the body below the wrapper as "{ns}name=text".
QStringList bodyChildren(const QByteArray& envelope, QualifiedName* wrapper, QString* envelopeNs)
{
    GuardedXmlReader reader(envelope);
    QStringList out;
    // The loop also ends when the reader fails, which is why failed() is checked after it.
    while (reader.next()) {
        if (!reader.isStart())
            continue;
        // Depth counts from 1 at the Envelope. Body is at 2, the wrapper at 3 and the arguments at
        // 4.
        if (reader.depth() == 1)
            *envelopeNs = reader.namespaceUri().toString();
        if (reader.depth() == 3)
            *wrapper = reader.name();
        if (reader.depth() == 4) {
            // Taken before the text, because the name belongs to the start tag and reading the
            // text moves past it. A name without a namespace prints without braces: arg0, but
            // {urn:svc}login.
            const QString name = reader.name().toString();
            out.append(name + QLatin1Char('=') + reader.readText());
        }
    }
    // Without this check a truncated envelope would just look like one with fewer arguments.
    EXPECT_FALSE(reader.failed()) << reader.failureText().toStdString();
    return out;
}

} // namespace

TEST(RequestEncoder, UnqualifiedChildrenInDeclaredOrderWithSoap11Headers)
{
    ServiceDescription service;
    const auto op = operation({{QStringLiteral("arg0"), {}}, {QStringLiteral("arg1"), {}}});
    // Arguments are matched to children by position. The second holds the characters XML reserves,
    // and must come back unchanged once it has been escaped and parsed.
    const auto encoded = encodeRequest(service, op, {QStringLiteral("ann"), QStringLiteral("p<&>\"'x")});
    ASSERT_TRUE(encoded.hasValue()) << encoded.error().description.toStdString();
    EXPECT_EQ(encoded->contentType, QByteArray("text/xml; charset=utf-8"));
    // With no action set, the header value is a pair of quotes, two characters long, and not an
    // empty value.
    EXPECT_EQ(encoded->soapAction, QByteArray("\"\""));
    QualifiedName wrapper;
    QString envelopeNs;
    EXPECT_EQ(bodyChildren(encoded->body, &wrapper, &envelopeNs),
              (QStringList{QStringLiteral("arg0=ann"), QStringLiteral("arg1=p<&>\"'x")}));
    EXPECT_EQ(wrapper, op.requestElement);
    EXPECT_EQ(envelopeNs, QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
}

TEST(RequestEncoder, QualifiedChildrenAndSoap12ActionInTheContentType)
{
    ServiceDescription service;
    service.version = SoapVersion::Soap12;
    // Each child carries its own namespace, so when goes into urn:other while its neighbours go
    // into urn:svc.
    auto op = operation({{QStringLiteral("login"), QStringLiteral("urn:svc")},
                         {QStringLiteral("when"), QStringLiteral("urn:other")},
                         {QStringLiteral("flag"), QStringLiteral("urn:svc")},
                         {QStringLiteral("skipped"), QStringLiteral("urn:svc")}});
    op.soapAction = QStringLiteral("urn:svc/getKivoraSettings");
    // The 7 milliseconds must come out padded to three digits, as 09:05:03.007, with the UTC
    // offset written as +00:00.
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 5, 3, 7), QTimeZone::utc());
    // The null QVariant still counts as the fourth argument, so the number matches the
    // declaration, but its element is left out and three children remain.
    const auto encoded = encodeRequest(service, op, {QStringLiteral("ann"), when, true, QVariant()});
    ASSERT_TRUE(encoded.hasValue());
    EXPECT_EQ(encoded->contentType,
              QByteArray("application/soap+xml; charset=utf-8; action=\"urn:svc/getKivoraSettings\""));
    // SOAP 1.2 carries the action as a parameter of the content type, so there is nothing for a
    // separate header.
    EXPECT_TRUE(encoded->soapAction.isEmpty());
    QualifiedName wrapper;
    QString envelopeNs;
    EXPECT_EQ(bodyChildren(encoded->body, &wrapper, &envelopeNs),
              (QStringList{QStringLiteral("{urn:svc}login=ann"),
                           QStringLiteral("{urn:other}when=2026-03-14T09:05:03.007+00:00"),
                           QStringLiteral("{urn:svc}flag=true")}));
    EXPECT_EQ(envelopeNs, QStringLiteral("http://www.w3.org/2003/05/soap-envelope"));
}

TEST(RequestEncoder, RefusesArgumentsTheOperationDoesNotTake)
{
    ServiceDescription service;
    const auto op = operation({{QStringLiteral("arg0"), {}}});
    const auto tooMany = encodeRequest(service, op, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(tooMany.hasValue());
    EXPECT_EQ(tooMany.error().description, QStringLiteral("operation getKivoraSettings takes 1 arguments, not 2"));
    // One argument is the right number, so the refusal must come from its type: a list of strings
    // has no form as a single element's text.
    const auto wrongType = encodeRequest(service, op, {QVariant::fromValue(QStringList{QStringLiteral("x")})});
    ASSERT_FALSE(wrongType.hasValue());
    EXPECT_EQ(wrongType.error().kind, Fault::Kind::Usage);
}

// An operation's name comes from the service description: a "%2" in it is
// shown as it stands, not replaced by a count.
TEST(RequestEncoder, NamesTheOperationAsTheDescriptionSpellsIt)
{
    ServiceDescription service;
    auto op = operation({{QStringLiteral("arg0"), {}}});
    // Chained QString::arg calls that put the name in first would take this "%2" for a marker and
    // fill it with a count, for example get1Settings.
    op.name = QStringLiteral("get%2Settings");
    const auto tooMany = encodeRequest(service, op, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(tooMany.hasValue());
    EXPECT_EQ(tooMany.error().description, QStringLiteral("operation get%2Settings takes 1 arguments, not 2"));
}
