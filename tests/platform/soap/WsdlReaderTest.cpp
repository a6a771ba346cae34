// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/WsdlReader.h"
#include "SettingsDocuments.h"

#include <gtest/gtest.h>

using kivora::soap::BindingStyle;
using kivora::soap::Fault;
using kivora::soap::QualifiedName;
using kivora::soap::ServiceDescription;
using kivora::soap::SoapVersion;
using kivora::soap::WrapperChild;
using kivora::soap::WsdlReader;
namespace docs = kivora::tools::settingsdocuments;

namespace {

// Checks WsdlReader against WSDL and schema documents held in memory. A test hands bytes to
// addDocument, which returns references to the further documents it needs, and then asks describe
// for one service and port, which gives a ServiceDescription or a Fault. The reader keeps what it
// has been given between calls, so a document has to be added before the describe call that
// depends on it. inlineWsdl assembles a description from a schema and binding fragments, and
// describeInline takes it through both calls.
const QString SERVICE = QStringLiteral("KivoraMobileSettingsService");
// Both names are spelled out again in the text that inlineWsdl returns. Changing them in one place
// alone makes describe fail to find the service or port.
const QString PORT = QStringLiteral("KivoraMobileSettingsServicePort");

// Flattens the children to text so that one list comparison covers namespace, local name and
// order. A child in a namespace reads "{urn:t}login"; one without reads just "plain".
QStringList names(const QList<WrapperChild>& children)
{
    QStringList out;
    for (const WrapperChild& c : children)
        out.append(QualifiedName{c.ns, c.name}.toString());
    return out;
}

// A WSDL with its schema inline, the service's port bound as given.
QByteArray inlineWsdl(const QByteArray& schema, const QByteArray& binding, const QByteArray& operationBinding,
                      const QByteArray& bodyAttributes = "use=\"literal\"")
{
    // The root element declares the s11, s12, xs and t prefixes, so the spliced fragments can use
    // them without declarations of their own. The messages point at t:op and t:opResponse, so a
    // schema passed in has to declare both for op to be described. bodyAttributes reaches the
    // input and output of op but not rpcOp, whose style and literal use are fixed here. Both ports
    // share binding B and differ in name and address.
    return R"(<?xml version="1.0"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:s11="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:s12="http://schemas.xmlsoap.org/wsdl/soap12/" xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:t="urn:t" targetNamespace="urn:t">
  <wsdl:types>)" +
           schema + R"(</wsdl:types>
  <wsdl:message name="in"><wsdl:part name="parameters" element="t:op"/></wsdl:message>
  <wsdl:message name="out"><wsdl:part name="parameters" element="t:opResponse"/></wsdl:message>
  <wsdl:message name="rpcIn"><wsdl:part name="first" type="xs:string"/><wsdl:part name="second" type="xs:int"/></wsdl:message>
  <wsdl:portType name="P">
    <wsdl:operation name="op"><wsdl:input message="t:in"/><wsdl:output message="t:out"/></wsdl:operation>
    <wsdl:operation name="rpcOp"><wsdl:input message="t:rpcIn"/><wsdl:output message="t:out"/></wsdl:operation>
  </wsdl:portType>
  <wsdl:binding name="B" type="t:P">)" +
           binding + R"(
    <wsdl:operation name="op">)" +
           operationBinding + R"(
      <wsdl:input><s11:body )" +
           bodyAttributes + R"(/></wsdl:input><wsdl:output><s11:body )" + bodyAttributes + R"(/></wsdl:output>
    </wsdl:operation>
    <wsdl:operation name="rpcOp"><s11:operation soapAction="urn:rpc" style="rpc"/>
      <wsdl:input><s11:body use="literal" namespace="urn:rpcns"/></wsdl:input><wsdl:output><s11:body use="literal" namespace="urn:rpcns"/></wsdl:output>
    </wsdl:operation>
  </wsdl:binding>
  <wsdl:service name="KivoraMobileSettingsService">
    <wsdl:port name="KivoraMobileSettingsServicePort" binding="t:B"><s11:address location="http://127.0.0.1:9/svc"/></wsdl:port>
    <wsdl:port name="Other" binding="t:B"><s11:address location="http://127.0.0.1:9/other"/></wsdl:port>
  </wsdl:service>
</wsdl:definitions>)";
}

// The request type of op draws its children from two places: login from the base type, the rest
// from the extension. The schema qualifies local elements by default, plain opts out through its
// form attribute, and shared is a reference to a global element, which belongs to the target
// namespace.
const QByteArray QUALIFIED_SCHEMA = R"(
    <xs:schema targetNamespace="urn:t" elementFormDefault="qualified">
      <xs:element name="shared" type="xs:string"/>
      <xs:complexType name="base"><xs:sequence><xs:element name="login" type="xs:string"/></xs:sequence></xs:complexType>
      <xs:element name="op"><xs:complexType><xs:complexContent><xs:extension base="t:base"><xs:sequence>
        <xs:element name="password" type="xs:string"/>
        <xs:element name="plain" type="xs:string" form="unqualified"/>
        <xs:element ref="t:shared"/>
      </xs:sequence></xs:extension></xs:complexContent></xs:complexType></xs:element>
      <xs:element name="opResponse"><xs:complexType><xs:sequence><xs:element name="opResult" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
    </xs:schema>)";

// The style here is the default for the binding's operations. op names none and takes "document",
// while rpcOp overrides it with its own style="rpc".
const QByteArray SOAP11_BINDING = R"(<s11:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>)";

// Uses EXPECT rather than ASSERT because a fatal googletest assertion returns without a value and
// so compiles only in a void function.
ServiceDescription describeInline(const QByteArray& wsdl)
{
    WsdlReader reader;
    const auto refs =
        reader.addDocument(QUrl(QStringLiteral("http://127.0.0.1:9/svc?wsdl")), wsdl, WsdlReader::DocumentKind::Wsdl);
    EXPECT_TRUE(refs.hasValue()) << (refs ? "" : refs.error().description.toStdString());
    auto described = reader.describe(SERVICE, PORT);
    EXPECT_TRUE(described.hasValue()) << (described ? "" : described.error().description.toStdString());
    // After a failure the caller gets an empty description, so its own checks run and fail on
    // missing operations instead of reading a value that isn't there.
    return described ? described.value() : ServiceDescription{};
}

} // namespace

TEST(WsdlReader, ReadsAJaxWsStyleDescriptionWithAnImportedSchema)
{
    const QUrl wsdlUrl(QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService?wsdl"));
    WsdlReader reader;
    const auto refs = reader.addDocument(wsdlUrl, docs::wsdl(QStringLiteral("http://127.0.0.1:8080")),
                                         WsdlReader::DocumentKind::Wsdl);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(refs.hasValue()) << refs.error().description.toStdString();
    // Fatal, because first() below needs a non-empty list.
    ASSERT_EQ(refs->size(), 1);
    EXPECT_EQ(refs->first().url.toString(),
              QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService?xsd=1"));
    EXPECT_EQ(refs->first().kind, WsdlReader::DocumentKind::Schema);

    // Before the schema is read the operations cannot be described.
    const auto early = reader.describe(SERVICE, PORT);
    // A missing schema does not fail describe as a whole. The service and port are found, and the
    // gap is recorded in the operation's unsupported text.
    ASSERT_TRUE(early.hasValue());
    EXPECT_FALSE(early->operations.value(QStringLiteral("getKivoraSettings")).unsupported.isEmpty());

    // The schema goes to the same reader under the URL it asked for. Calling describe again then
    // works from both documents.
    ASSERT_TRUE(reader.addDocument(refs->first().url, docs::schema(), WsdlReader::DocumentKind::Schema).hasValue());
    const auto described = reader.describe(SERVICE, PORT);
    ASSERT_TRUE(described.hasValue()) << described.error().description.toStdString();
    EXPECT_EQ(described->endpoint.toString(),
              QStringLiteral("http://127.0.0.1:8080/mobile/KivoraMobileSettingsService"));
    EXPECT_EQ(described->version, SoapVersion::Soap11);
    EXPECT_EQ(described->operations.size(), 4);
    const auto op = described->operations.value(QStringLiteral("getKivoraSettings"));
    EXPECT_TRUE(op.unsupported.isEmpty()) << op.unsupported.toStdString();
    EXPECT_EQ(op.style, BindingStyle::Document);
    // QString compares null and empty as equal, so either form of an absent action passes.
    EXPECT_EQ(op.soapAction, QString());
    EXPECT_EQ(op.requestElement, (QualifiedName{docs::NAMESPACE, QStringLiteral("getKivoraSettings")}));
    // The arguments carry no namespace although their wrapper element is in docs::NAMESPACE, hence
    // the bare names.
    EXPECT_EQ(names(op.requestChildren), (QStringList{QStringLiteral("arg0"), QStringLiteral("arg1")}));
    EXPECT_EQ(op.responseElement, (QualifiedName{docs::NAMESPACE, QStringLiteral("getKivoraSettingsResponse")}));
    EXPECT_EQ(names(op.responseChildren), QStringList{QStringLiteral("return")});
    EXPECT_TRUE(names(described->operations.value(QStringLiteral("getKivoraVersion")).requestChildren).isEmpty());
    EXPECT_TRUE(described->namespaces.contains(docs::NAMESPACE));
}

TEST(WsdlReader, QualificationFollowsElementFormDefaultFormAndRefs)
{
    const ServiceDescription d =
        describeInline(inlineWsdl(QUALIFIED_SCHEMA, SOAP11_BINDING, R"(<s11:operation soapAction="urn:op"/>)"));
    const auto op = d.operations.value(QStringLiteral("op"));
    ASSERT_TRUE(op.unsupported.isEmpty()) << op.unsupported.toStdString();
    // The base type's children come first, then the extension's.
    EXPECT_EQ(names(op.requestChildren), (QStringList{QStringLiteral("{urn:t}login"), QStringLiteral("{urn:t}password"),
                                                      QStringLiteral("plain"), QStringLiteral("{urn:t}shared")}));
    EXPECT_EQ(op.soapAction, QStringLiteral("urn:op"));
    // The address comes from the requested port: the port Other uses the same binding but ends in
    // /other.
    EXPECT_EQ(d.endpoint.toString(), QStringLiteral("http://127.0.0.1:9/svc"));
}

// An rpc wrapper has no schema element behind it. Its namespace comes from the body's namespace
// attribute and its name from the operation, and the message parts become unqualified children in
// their written order.
TEST(WsdlReader, RpcStyleTakesTheMessagePartsAsChildren)
{
    const ServiceDescription d =
        describeInline(inlineWsdl(QUALIFIED_SCHEMA, SOAP11_BINDING, R"(<s11:operation soapAction=""/>)"));
    const auto op = d.operations.value(QStringLiteral("rpcOp"));
    EXPECT_EQ(op.style, BindingStyle::Rpc);
    EXPECT_EQ(op.requestElement, (QualifiedName{QStringLiteral("urn:rpcns"), QStringLiteral("rpcOp")}));
    EXPECT_EQ(names(op.requestChildren), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // The response name is the operation name plus "Response", even though the output message's
    // part points at t:opResponse.
    EXPECT_EQ(op.responseElement, (QualifiedName{QStringLiteral("urn:rpcns"), QStringLiteral("rpcOpResponse")}));
}

// The version follows the namespace of the binding element. The action is likewise read from the
// s12 operation element, while the body and address elements in inlineWsdl stay s11.
TEST(WsdlReader, Soap12BindingIsRecognised)
{
    const ServiceDescription d = describeInline(inlineWsdl(
        QUALIFIED_SCHEMA, R"(<s12:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>)",
        R"(<s12:operation soapAction="urn:op12"/>)"));
    EXPECT_EQ(d.version, SoapVersion::Soap12);
    EXPECT_EQ(d.operations.value(QStringLiteral("op")).soapAction, QStringLiteral("urn:op12"));
}

// Support is judged per operation: describe still succeeds, op carries a reason, and rpcOp stays
// callable because its body remains literal.
TEST(WsdlReader, EncodedUseMakesTheOperationUncallable)
{
    const ServiceDescription d =
        describeInline(inlineWsdl(QUALIFIED_SCHEMA, SOAP11_BINDING, R"(<s11:operation soapAction=""/>)",
                                  R"(use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")"));
    EXPECT_TRUE(d.operations.value(QStringLiteral("op")).unsupported.contains(QLatin1String("encoded")));
    EXPECT_TRUE(d.operations.value(QStringLiteral("rpcOp")).unsupported.isEmpty());
}

TEST(WsdlReader, DescribesWhatIsMissing)
{
    const QByteArray wsdl = inlineWsdl(QUALIFIED_SCHEMA, SOAP11_BINDING, R"(<s11:operation soapAction=""/>)");
    WsdlReader reader;
    ASSERT_TRUE(reader.addDocument(QUrl(QStringLiteral("http://127.0.0.1:9/w")), wsdl, WsdlReader::DocumentKind::Wsdl)
                    .hasValue());
    struct Case {
        QString service, port;
        const char* says;
    } cases[] = {
        {QStringLiteral("Nope"), PORT, "has no service Nope (it has: KivoraMobileSettingsService)"},
        {SERVICE, QStringLiteral("Nope"), "has no port Nope (it has: KivoraMobileSettingsServicePort, Other)"},
    };
    for (const Case& c : cases) {
        const auto d = reader.describe(c.service, c.port);
        // Fatal, since error() below is meaningful only on a failed result.
        ASSERT_FALSE(d.hasValue());
        EXPECT_EQ(d.error().kind, Fault::Kind::Description);
        EXPECT_TRUE(d.error().description.contains(QLatin1String(c.says))) << d.error().description.toStdString();
    }

    // A fresh reader, so the valid description added above plays no part in this case.
    WsdlReader other;
    // The text is well-formed XML, so it is the html root that gets it turned down, and the
    // message names the document by its URL.
    const auto notWsdl = other.addDocument(QUrl(QStringLiteral("http://127.0.0.1:9/w")),
                                           "<html><body>hello</body></html>", WsdlReader::DocumentKind::Wsdl);
    ASSERT_FALSE(notWsdl.hasValue());
    EXPECT_EQ(notWsdl.error().description, QStringLiteral("http://127.0.0.1:9/w is not a WSDL document"));
}

TEST(WsdlReader, RefusesADtdInTheDescription)
{
    WsdlReader reader;
    // The entity is declared internally and would expand to "y", so nothing is undefined here. The
    // DOCTYPE alone is the ground for refusal, reported as an Xml fault rather than a Description
    // one.
    const auto refs = reader.addDocument(
        QUrl(QStringLiteral("http://127.0.0.1:9/w")),
        R"(<!DOCTYPE d [<!ENTITY x "y">]><definitions xmlns="http://schemas.xmlsoap.org/wsdl/">&x;</definitions>)",
        WsdlReader::DocumentKind::Wsdl);
    ASSERT_FALSE(refs.hasValue());
    EXPECT_EQ(refs.error().kind, Fault::Kind::Xml);
    EXPECT_TRUE(refs.error().description.contains(QLatin1String("DTD"))) << refs.error().description.toStdString();
}

// A type that derives from itself stops at the derivation limit, and the
// reason names the type as the schema spells it, "%2" and all.
TEST(WsdlReader, ADerivationCycleStopsAtTheLimitAndNamesTheType)
{
    // The type extends itself, so following base types never reaches an end. The "%2" in its name
    // looks like a QString::arg place marker, which a later arg call would replace if the name had
    // already been inserted into the message.
    const QByteArray schema = R"(
    <xs:schema targetNamespace="urn:t">
      <xs:complexType name="loop%2"><xs:complexContent><xs:extension base="t:loop%2"/></xs:complexContent></xs:complexType>
      <xs:element name="op" type="t:loop%2"/>
      <xs:element name="opResponse" type="xs:string"/>
    </xs:schema>)";
    const ServiceDescription described =
        describeInline(inlineWsdl(schema, SOAP11_BINDING, R"(<s11:operation soapAction=""/>)"));
    // value() returns a default operation for an unknown key, so presence is checked first. The
    // cycle leaves op in the description, marked as unsupported.
    ASSERT_TRUE(described.operations.contains(QStringLiteral("op")));
    EXPECT_EQ(described.operations.value(QStringLiteral("op")).unsupported,
              QStringLiteral("operation op: type {urn:t}loop%2 derives from more than 16 base types"));
}
