// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/ReplyDecoder.h"
#include "TestCatalog.h"
#include "platform/soap/SoapLimits.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kivora::soap;

namespace {

// Feeds hand-written SOAP replies to decodeReply and compares what comes out: a record rendered as
// one line of text, plain return text, or a fault's kind and wording. The fixture describes one
// operation and keeps a shared ReplyContext; tests build reply bytes with envelope() and result(),
// pass them through decode(), and read records with render(). A test that needs other conditions
// changes the context before it decodes. GoogleTest constructs a new fixture for each test, so
// such a change does not reach the next one.
const QString NS = QStringLiteral("urn:svc");

// The context keeps pointers to the members service, operation and catalog, so they have to stay
// in place while it is used. A copied fixture would still point into the first one.
class ReplyDecoderTest : public ::testing::Test {
protected:
    ReplyDecoderTest()
    {
        service.namespaces = {NS};
        operation.name = QStringLiteral("get");
        // The wrapper a reply must carry. result() binds its prefix to the same namespace, and the
        // refusals below quote this name as {urn:svc}getResponse, so the three have to change
        // together.
        operation.responseElement = {NS, QStringLiteral("getResponse")};
        // Declared without a namespace, yet the first test expects a return element inside urn:svc
        // to be accepted just as well.
        operation.responseChildren = {{QStringLiteral("return"), {}}};
        context.service = &service;
        context.operation = &operation;
        context.catalog = &catalog;
        // The expected strings start with this name. Clearing it switches decoding from a record
        // to the plain text of the return element.
        context.resultRecord = QStringLiteral("Settings");
        // Serves as text for fault messages; decoding works on bytes already in memory and needs
        // no server at this address.
        context.source = QStringLiteral("http://127.0.0.1:9/svc");
    }

    // Every envelope built here has a Header with a child element, so each test that uses it also
    // checks that headers are passed over. The prefix S is bound to ns, which lets a body fragment
    // write S:Fault without declaring it.
    static QByteArray envelope(const QByteArray& body,
                               const QByteArray& ns = "http://schemas.xmlsoap.org/soap/envelope/")
    {
        return "<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"" + ns + "\"><S:Header><h>ignored</h></S:Header><S:Body>" +
               body + "</S:Body></S:Envelope>";
    }
    // The wrapper is in urn:svc while return and the fields have no namespace, the unqualified
    // form of a reply. The fields go in as raw XML, so a test can pass nested, broken or hostile
    // markup.
    static QByteArray result(const QByteArray& fields)
    {
        return envelope("<ns2:getResponse xmlns:ns2=\"urn:svc\"><return>" + fields + "</return></ns2:getResponse>");
    }

    kivora::Expected<DecodedReply, Fault> decode(const QByteArray& reply) const { return decodeReply(reply, context); }

    kivora::test::TestCatalog catalog;
    ServiceDescription service;
    OperationDescription operation;
    ReplyContext context;
};

// The decoded record as text: "name=value" per field, nested records in braces.
QString render(const DecodedRecord& record)
{
    QStringList parts;
    // Fields are rendered in the order the record holds them, without sorting, and a field that
    // was not decoded does not appear. An expected string therefore checks order and absence as
    // well as values.
    for (const DecodedField& f : record.fields) {
        const DecodedValue& v = f.value;
        QString value;
        // There is no default label, so a compiler can warn when a new FieldType lacks a case; its
        // value would otherwise render as nothing.
        switch (v.type) {
        case FieldType::Text:
            // The quotes make an empty text visible: status="" is a decoded field with no
            // characters, unlike a field that is missing.
            value = QLatin1Char('"') + v.text + QLatin1Char('"');
            break;
        case FieldType::Int:
            value = QString::number(v.number);
            break;
        case FieldType::Flag:
            value = v.flag ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case FieldType::DateTime:
            // Converting to UTC makes equal moments render alike: 10:05:03+01:00 and 09:05:03Z
            // both give 09:05:03Z.
            value = v.dateTime.toUTC().toString(Qt::ISODate);
            break;
        case FieldType::Record:
        case FieldType::Collection: {
            QStringList records;
            // Single records and collections both keep their content in records, so one recursive
            // loop serves both.
            for (const DecodedRecord& r : v.records)
                records.append(render(r));
            // The word "list" is what tells a collection from a single record. Items follow
            // without a separator, so three of them read listItem{n=1}Item{n=2}Item{n=3}, and an
            // empty collection reads just "list".
            value = (v.type == FieldType::Record ? QString() : QStringLiteral("list")) + records.join(QString());
            break;
        }
        }
        parts.append(f.name + QLatin1Char('=') + value);
    }
    // The record name comes first even when nothing was decoded, so an empty nested record shows
    // as Visit{}.
    return record.recordName + QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

TEST_F(ReplyDecoderTest, QualifiedAndUnqualifiedRepliesGiveTheSameRecord)
{
    // The two replies differ in more than namespaces: true against 1 for the flag, a +01:00 offset
    // against Z for the time, and an escaped ampersand against a CDATA section. One expected
    // string for both shows that these spellings mean the same.
    const QByteArray unqualified = result("<status>OK</status><visit><id>7</id><ok>true</"
                                          "ok><at>2026-03-14T10:05:03+01:00</at><name>Sam &amp; Co</name></visit>"
                                          "<items><n>1</n></items><items><n>2</n></items><items><n>3</n></items>");
    const QByteArray qualified = envelope(
        "<t:getResponse xmlns:t=\"urn:svc\"><t:return><t:status>OK</t:status><t:visit><t:id>7</t:id><t:ok>1</t:ok>"
        "<t:at>2026-03-14T09:05:03Z</t:at><t:name><![CDATA[Sam & Co]]></t:name></t:visit>"
        "<t:items><t:n>1</t:n></t:items><t:items><t:n>2</t:n></t:items><t:items><t:n>3</t:n></t:items></t:return></"
        "t:getResponse>");
    const QString expected = QStringLiteral(
        "Settings{status=\"OK\", visit=Visit{id=7, ok=true, at=2026-03-14T09:05:03Z, name=\"Sam & Co\"}, "
        "items=listItem{n=1}Item{n=2}Item{n=3}}");
    for (const QByteArray& reply : {unqualified, qualified}) {
        const auto decoded = decode(reply);
        ASSERT_TRUE(decoded.hasValue()) << decoded.error().description.toStdString();
        // ASSERT rather than EXPECT, because render() below dereferences the optional.
        ASSERT_TRUE(decoded->record.has_value());
        EXPECT_EQ(render(*decoded->record), expected);
        EXPECT_TRUE(decoded->notes.isEmpty());
    }
}

TEST_F(ReplyDecoderTest, NilMissingForeignAndUnknownElementsLeaveFieldsOut)
{
    // Each element tests one reason for leaving something out: id and name are nil in the two
    // spellings of true, ok is in a foreign namespace, and unknown is not a field of the record.
    // The nil items element adds no entry, so the list holds just n=4. The empty status is present
    // and not nil, so it gives an empty text.
    const auto decoded = decode(result(
        "<visit xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><id xsi:nil=\"true\"/><name xsi:nil=\"1\"/>"
        "<x:ok xmlns:x=\"urn:foreign\">true</x:ok><unknown>5</unknown></visit>"
        "<items xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/><items><n>4</n></items>"
        "<status></status>"));
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description.toStdString();
    EXPECT_EQ(render(*decoded->record), QStringLiteral("Settings{visit=Visit{}, items=listItem{n=4}, status=\"\"}"));
}

TEST_F(ReplyDecoderTest, ValuesThatDoNotFitTheirTypeAreLeftOutAndNoted)
{
    // A bad value costs its own field and nothing more: name survives next to three bad siblings,
    // and the item whose n is NaN stays in the list as Item{}. The status holds an element where
    // text is expected, so it is left out too.
    const auto decoded = decode(
        result("<visit><id>seven</id><ok>yes</ok><at>tomorrow</at><name>kept</name></visit><items><n>NaN</n></items>"
               "<status><b>bold</b></status>"));
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(render(*decoded->record), QStringLiteral("Settings{visit=Visit{name=\"kept\"}, items=listItem{}}"));
    // ASSERT, because the lines below index notes 0 to 4. The notes come in document order, one
    // for each value left out.
    ASSERT_EQ(decoded->notes.size(), 5);
    EXPECT_EQ(decoded->notes[0],
              QStringLiteral("Visit.id: \"seven\" is not a 32-bit integer, left at its initial value"));
    EXPECT_TRUE(decoded->notes[1].startsWith(QLatin1String("Visit.ok: \"yes\" is not a boolean")));
    EXPECT_TRUE(decoded->notes[2].startsWith(QLatin1String("Visit.at: \"tomorrow\" is not a date and time")));
    EXPECT_TRUE(decoded->notes[3].startsWith(QLatin1String("Item.n: \"NaN\" is not a 32-bit integer")));
    EXPECT_TRUE(decoded->notes[4].startsWith(QLatin1String("Settings.status: element content")));
}

TEST_F(ReplyDecoderTest, AnIntegerBeyondTheRangeIsClampedIntoItAndNoted)
{
    // A number too large or too small is moved to the nearest limit: 253402300799 becomes
    // 2147483647 and -99999999999 becomes -2147483648. " 1e308 " shows that spaces are trimmed
    // before the note quotes the text and that exponent notation counts as a number. NaN has no
    // nearest limit, so the field is left out. A null note means that none is expected.
    const struct {
        const char* text;
        const char* rendered;
        const char* note;
    } cases[] = {
        {"253402300799", "n=2147483647", "Item.n: \"253402300799\" is beyond the 32-bit range, read as 2147483647"},
        {" 1e308 ", "n=2147483647", "Item.n: \"1e308\" is beyond the 32-bit range, read as 2147483647"},
        {"-99999999999", "n=-2147483648", "Item.n: \"-99999999999\" is beyond the 32-bit range, read as -2147483648"},
        {"NaN", "", "Item.n: \"NaN\" is not a 32-bit integer, left at its initial value"},
        {"1800", "n=1800", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode(result(QByteArray("<items><n>") + c.text + QByteArray("</n></items>")));
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(render(*decoded->record),
                  QStringLiteral("Settings{items=listItem{%1}}").arg(QString::fromUtf8(c.rendered)));
        // Comparing the complete list also catches a surplus note, such as one for 1800, which
        // fits the range.
        EXPECT_EQ(decoded->notes, c.note ? QStringList{QString::fromUtf8(c.note)} : QStringList());
    }
}

TEST_F(ReplyDecoderTest, AReplyWithoutAReturnValueGivesAnEmptyRecord)
{
    // A wrapper without a return element and one whose return is nil are both successes. The
    // record is present with no fields, so a caller can tell this from a fault.
    for (const QByteArray& reply :
         {envelope("<ns2:getResponse xmlns:ns2=\"urn:svc\"/>"),
          envelope("<ns2:getResponse xmlns:ns2=\"urn:svc\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                   "<return xsi:nil=\"true\"/></ns2:getResponse>")}) {
        const auto decoded = decode(reply);
        ASSERT_TRUE(decoded.hasValue()) << decoded.error().description.toStdString();
        ASSERT_TRUE(decoded->record.has_value());
        EXPECT_TRUE(decoded->record->fields.empty());
    }
}

TEST_F(ReplyDecoderTest, WithoutAResultRecordTheReturnTextIsDelivered)
{
    // Has to happen before decode(), which reads the context as it is at that moment.
    context.resultRecord.clear();
    const auto decoded = decode(result("mail sent to a***@example.org"));
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_FALSE(decoded->record.has_value());
    EXPECT_EQ(decoded->value, QStringLiteral("mail sent to a***@example.org"));
    const auto none = decode(envelope("<ns2:getResponse xmlns:ns2=\"urn:svc\"/>"));
    ASSERT_TRUE(none.hasValue());
    // Without a return element the value is absent, which differs from an empty string.
    EXPECT_FALSE(none->value.has_value());
}

TEST_F(ReplyDecoderTest, SoapFaultsBecomeFaultsWithTheirCodeReasonAndDetail)
{
    // The second case shows how a detail becomes text: "arg1" and "missing" stand in separate
    // elements with two spaces between them, and are joined by a single space. In the third, the
    // SOAP 1.2 code and subcode are joined by a slash, and the first of the two reason texts is
    // used. The last has neither code nor reason, so fixed phrases fill both places.
    struct Case {
        QByteArray reply;
        const char* description;
    } cases[] = {
        {envelope("<S:Fault><faultcode>S:Server</faultcode><faultstring>invalid login</faultstring></S:Fault>"),
         "SOAP fault S:Server: invalid login"},
        {envelope("<S:Fault><faultcode>S:Client</faultcode><faultstring>bad request</faultstring>"
                  "<detail><e:Problem xmlns:e=\"urn:e\"><e:field>arg1</e:field>  "
                  "<e:why>missing</e:why></e:Problem></detail></S:Fault>"),
         "SOAP fault S:Client: bad request (detail: arg1 missing)"},
        {envelope("<env:Fault "
                  "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Code><env:Value>env:Sender</env:Value>"
                  "<env:Subcode><env:Value>m:BadLogin</env:Value></env:Subcode></env:Code>"
                  "<env:Reason><env:Text xml:lang=\"en\">invalid login</env:Text><env:Text "
                  "xml:lang=\"de\">falsch</env:Text></env:Reason></env:Fault>",
                  "http://www.w3.org/2003/05/soap-envelope"),
         "SOAP fault env:Sender/m:BadLogin: invalid login"},
        {envelope("<S:Fault/>"), "SOAP fault (no code): (no reason given)"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode(c.reply);
        ASSERT_FALSE(decoded.hasValue()) << c.description;
        EXPECT_EQ(decoded.error().kind, Fault::Kind::Soap);
        EXPECT_EQ(decoded.error().description, QString::fromLatin1(c.description));
        // decodeFault gets the bytes without a context and must still produce the same description
        // as the full decoder.
        const auto fault = decodeFault(c.reply);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->description, QString::fromLatin1(c.description));
    }
    // A body that is not a SOAP fault, be it HTML or an ordinary result, gives nothing rather than
    // an error.
    EXPECT_FALSE(decodeFault("<html><body>500</body></html>").has_value());
    EXPECT_FALSE(decodeFault(result("<status>OK</status>")).has_value());
}

TEST_F(ReplyDecoderTest, HostileOrBrokenRepliesFailWithoutAResult)
{
    // Opening and closing tags balance, and the text is 10,000 times 17 characters, 170,000 bytes,
    // well below the reply size limit. The nesting depth is thus what gets it refused.
    const QByteArray deep = QByteArray("<status>").repeated(10'000) + QByteArray("</status>").repeated(10'000);
    // Both DOCTYPE cases put a DTD before the XML declaration that result() brings, so the refusal
    // has to come at the DTD, before the reader gets to that misplaced declaration. In "too large"
    // the status text alone fills the limit and the markup around it goes over. "cut short" drops
    // 12 of the 13 characters of the closing Envelope tag, leaving a lone "<".
    struct Case {
        const char* name;
        QByteArray reply;
        Fault::Kind kind;
        const char* says;
    } cases[] = {
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE S:Envelope [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c "
         "\"&b;&b;&b;&b;\">]>" +
             result("<status>&c;</status>"),
         Fault::Kind::Xml, "DTD"},
        {"external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + result("<status>&e;</status>"),
         Fault::Kind::Xml, "DTD"},
        {"depth 10000", result(deep), Fault::Kind::Limit, "nested deeper than"},
        {"processing instruction", result("<?php echo 1; ?><status>x</status>"), Fault::Kind::Xml,
         "processing instruction"},
        {"too large", result("<status>" + QByteArray(SoapLimits::MAX_REPLY_BYTES, 'x') + "</status>"),
         Fault::Kind::Limit, "larger than"},
        {"cut short", result("<status>OK</status>").chopped(12), Fault::Kind::Xml, "malformed XML"},
        {"not soap", "<html><body>Welcome</body></html>", Fault::Kind::Reply, "is not a SOAP envelope"},
        {"wrong wrapper", envelope("<ns2:other xmlns:ns2=\"urn:svc\"/>"), Fault::Kind::Reply,
         "carries {urn:svc}other where {urn:svc}getResponse was expected"},
        {"wrapper in another namespace", envelope("<ns2:getResponse xmlns:ns2=\"urn:evil\"/>"), Fault::Kind::Reply,
         "where {urn:svc}getResponse"},
        {"empty body", envelope(""), Fault::Kind::Reply, "is empty"},
        {"empty", "", Fault::Kind::Xml, "Premature end of document"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode(c.reply);
        ASSERT_FALSE(decoded.hasValue()) << c.name;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.name << ": " << decoded.error().description.toStdString();
        EXPECT_TRUE(decoded.error().description.contains(QLatin1String(c.says)))
            << c.name << ": " << decoded.error().description.toStdString();
        // Faults of kind Reply are exempt from naming the source; the other kinds must contain it.
        EXPECT_TRUE(decoded.error().description.contains(context.source) || c.kind == Fault::Kind::Reply) << c.name;
    }
}

// The address in a refusal is shown as it stands: its escapes ("%2F") are
// not places for the size limit.
TEST_F(ReplyDecoderTest, ARefusalShowsAnAddressWithEscapesAsItStands)
{
    context.source = QStringLiteral("http://127.0.0.1:9/a%2Fb");
    const auto decoded = decode(result("<status>" + QByteArray(SoapLimits::MAX_REPLY_BYTES, 'x') + "</status>"));
    ASSERT_FALSE(decoded.hasValue());
    // QString::arg fills the lowest-numbered marker. Here that is %1, so the "%2" in "%2F" stays
    // as written and the size lands at the end.
    EXPECT_EQ(
        decoded.error().description,
        QStringLiteral("reply from http://127.0.0.1:9/a%2Fb larger than %1 bytes").arg(SoapLimits::MAX_REPLY_BYTES));
}
