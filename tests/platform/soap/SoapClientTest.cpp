// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/SoapClient.h"
#include "ScriptedHttpServer.h"
#include "TestCatalog.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "platform/soap/SoapLimits.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

using namespace kivora::soap;
using kivora::runtime::SimulatedRuntime;
using kivora::test::ScriptedHttpServer;
using kivora::test::ScriptedResponse;
using kivora::test::waitFor;

namespace {

// A document/literal service "Svc", port "SvcPort", with operation "get"
// whose request wrapper has the children login and password.
QByteArray wsdl(const QByteArray& endpoint, const QByteArray& schemaLocation, bool soap12 = false)
{
    // The soap prefix in the text below is bound to this namespace, so the flag alone turns the
    // same description into a SOAP 1.1 or a SOAP 1.2 binding.
    const QByteArray soap =
        soap12 ? "http://schemas.xmlsoap.org/wsdl/soap12/" : "http://schemas.xmlsoap.org/wsdl/soap/";
    // Both addresses are inserted without XML escaping, so a caller must not pass one with a bare
    // ampersand or a quote.
    return R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap=")" + soap + R"("
    xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:svc" targetNamespace="urn:svc">
  <types><xsd:schema><xsd:import namespace="urn:svc" schemaLocation=")" +
           schemaLocation + R"("/></xsd:schema></types>
  <message name="get"><part name="parameters" element="tns:get"/></message>
  <message name="getResponse"><part name="parameters" element="tns:getResponse"/></message>
  <portType name="P"><operation name="get"><input message="tns:get"/><output message="tns:getResponse"/></operation></portType>
  <binding name="B" type="tns:P"><soap:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="get"><soap:operation soapAction="urn:svc/get"/>
      <input><soap:body use="literal"/></input><output><soap:body use="literal"/></output></operation></binding>
  <service name="Svc"><port name="SvcPort" binding="tns:B"><soap:address location=")" +
           endpoint + R"("/></port></service>
</definitions>)";
}

// Declares the two elements the message parts refer to. The order of login and password decides
// which argument goes where, since a call passes its values by position.
const QByteArray SCHEMA =
    R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:svc" targetNamespace="urn:svc">
  <xs:element name="get"><xs:complexType><xs:sequence>
    <xs:element name="login" type="xs:string"/><xs:element name="password" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="getResponse"><xs:complexType><xs:sequence><xs:element name="return" type="xs:anyType"/></xs:sequence></xs:complexType></xs:element>
</xs:schema>)";

QByteArray reply(const QByteArray& fields, const QByteArray& envelopeNs = "http://schemas.xmlsoap.org/soap/envelope/")
{
    // The wrapper must be getResponse in urn:svc to match the schema. The fields are inserted as
    // raw XML, and envelopeNs selects the SOAP version of the answer.
    return "<S:Envelope xmlns:S=\"" + envelopeNs + "\"><S:Body><m:getResponse xmlns:m=\"urn:svc\"><return>" + fields +
           "</return></m:getResponse></S:Body></S:Envelope>";
}

// Both members stay empty until a signal arrives, so a call that is still running has neither.
struct Outcome {
    std::optional<DecodedReply> reply;
    std::optional<Fault> fault;
    bool done() const { return reply || fault; }
};

// Real HTTP over the loopback interface, combined with a simulated runtime for timeouts. The
// constructor scripts a working service, and a test replaces the answers it wants to go wrong
// before it makes a call. Members are destroyed in reverse order, so owner goes first, while the
// runtime, network, server and catalog that a client uses still exist.
class SoapClientTest : public ::testing::Test {
protected:
    SoapClientTest()
    {
        // The description points back to this server for both the endpoint and the schema, which
        // keeps them on one origin; an import from elsewhere is refused.
        server.on("GET", "/svc?wsdl",
                  ScriptedResponse::xml(wsdl(server.origin() + "/svc", server.origin() + "/svc?xsd=1")));
        server.on("GET", "/svc?xsd=1", ScriptedResponse::xml(SCHEMA));
        // The default answer to a call. Tests that need another one script the same method and
        // target again.
        server.on("POST", "/svc", ScriptedResponse::xml(reply("<status>OK</status><visit><id>5</id></visit>")));
    }

    // Sets up a client but makes no call; loading is seen to be under way once the first call is
    // made. The URL is taken in encoded form, so its query reaches the server as written.
    SoapClient* client(const QByteArray& wsdlUrl)
    {
        auto* c = new SoapClient(runtime, network, &owner);
        c->setWsdlUrl(QUrl::fromEncoded(wsdlUrl));
        c->setServiceName(QStringLiteral("Svc"));
        c->setPortName(QStringLiteral("SvcPort"));
        // Ties the operation to the record its return value is decoded into. A name not declared
        // here is refused when it is called.
        c->declareOperation(QStringLiteral("get"), QStringLiteral("Settings"));
        c->setRecordCatalog(&catalog);
        return c;
    }
    SoapClient* client() { return client(server.origin() + "/svc?wsdl"); }

    // Calls get on the client and collects what arrives.
    std::shared_ptr<Outcome> call(SoapClient* c,
                                  const QVariantList& args = {QStringLiteral("ann"), QStringLiteral("secret")})
    {
        // Shared with both handlers, so a signal that arrives after the test has let go of its
        // copy still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        PendingCall* pending = c->call(QStringLiteral("get"), args);
        // Connecting after call() has returned works because a result or fault is not delivered
        // during the call itself. Two tests below check exactly that.
        QObject::connect(pending, &PendingCall::result, [outcome](const DecodedReply& r) { outcome->reply = r; });
        QObject::connect(pending, &PendingCall::fault, [outcome](const Fault& f) { outcome->fault = f; });
        return outcome;
    }

    Outcome callAndWait(SoapClient* c)
    {
        auto outcome = call(c);
        // EXPECT, because a GoogleTest ASSERT cannot be used in a function that returns a value.
        // After a timeout the outcome comes back empty, and the caller has to check for that.
        EXPECT_TRUE(waitFor([&] { return outcome->done(); }));
        return *outcome;
    }

    SimulatedRuntime runtime;
    QNetworkAccessManager network;
    ScriptedHttpServer server;
    kivora::test::TestCatalog catalog;
    QObject owner;
};

} // namespace

TEST_F(SoapClientTest, ACallMadeBeforeTheDescriptionLoadsIsSentOnceItHas)
{
    SoapClient* c = client();
    auto outcome = call(c);
    // Checked before any waiting: a result delivered inside call() would come before the handlers
    // are connected and be lost.
    EXPECT_FALSE(outcome->done()) << "delivered during the call";
    EXPECT_TRUE(c->isLoading());
    ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
    ASSERT_TRUE(outcome->reply) << outcome->fault->description.toStdString();
    ASSERT_TRUE(outcome->reply->record);
    EXPECT_EQ(outcome->reply->record->find(QStringLiteral("status"))->value.text, QStringLiteral("OK"));

    // Exactly three requests, in a fixed order: the description, the schema it imports, then the
    // call that was waiting for both. ASSERT protects the indexing below.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].target, QByteArray("/svc?wsdl"));
    EXPECT_EQ(server.requests()[1].target, QByteArray("/svc?xsd=1"));
    const auto& post = server.requests()[2];
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.headers.value("content-type"), QByteArray("text/xml; charset=utf-8"));
    // The action comes from the description's binding and is sent inside quotes.
    EXPECT_EQ(post.headers.value("soapaction"), QByteArray("\"urn:svc/get\""));
    EXPECT_TRUE(post.body.contains("<login>ann</login><password>secret</password>")) << post.body.toStdString();

    // A second call on the loaded client goes straight to the endpoint.
    auto second = call(c);
    ASSERT_TRUE(waitFor([&] { return second->done(); }));
    EXPECT_TRUE(second->reply);
    // One more than the three before, so neither the description nor the schema was fetched again.
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(SoapClientTest, FailuresBecomeFaultsThatSayWhatHappened)
{
    const QByteArray origin = server.origin();
    // Each script replaces one answer of an otherwise working service, so the fault can be traced
    // to that change. The lambdas capture by reference and run within this test, while origin and
    // server are alive.
    struct Case {
        const char* name;
        std::function<void()> script;
        Fault::Kind kind;
        QByteArray says;
    } cases[] = {
        {"HTML error page",
         [&] {
             ScriptedResponse r;
             r.status = 500;
             r.reason = "Internal Server Error";
             r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
             // The unclosed br makes this invalid as XML, yet the HTTP status is what must be
             // reported, not a parsing error.
             r.body = "<html><head><title>Error</title></head><body><h1>500</h1><br></body></html>";
             server.on("POST", "/svc", r);
         },
         Fault::Kind::Http, "HTTP 500 Internal Server Error from " + origin + "/svc"},
        {"SOAP fault with status 500",
         [&] {
             // With the same status 500, a SOAP fault in the body takes precedence over the
             // status, which is added in brackets after the reason.
             server.on("POST", "/svc",
                       ScriptedResponse::xml(
                           "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><S:Fault>"
                           "<faultcode>S:Server</faultcode><faultstring>invalid "
                           "login</faultstring></S:Fault></S:Body></S:Envelope>",
                           500, "Internal Server Error"));
         },
         Fault::Kind::Soap, "SOAP fault S:Server: invalid login (HTTP 500 from " + origin + "/svc)"},
        {"description not found",
         [&] {
             // The fault names the step that failed, so a missing description is not mistaken for
             // a failing call.
             server.on("GET", "/svc?wsdl", ScriptedResponse{404, "Not Found", {}, "gone"});
         },
         Fault::Kind::Http, "HTTP 404 Not Found from " + origin + "/svc?wsdl (fetching the service description)"},
        {"100 MB reply",
         [&] {
             ScriptedResponse r;
             r.mode = ScriptedResponse::Mode::Stream;
             // 100 * 1024 * 1024 is the 104857600 in the expected text. The announced length is
             // enough to refuse the reply.
             r.streamBytes = 100LL * 1024 * 1024;
             server.on("POST", "/svc", r);
         },
         Fault::Kind::Limit, "reply from " + origin + "/svc announces 104857600 bytes, more than the 2097152 allowed"},
        {"100 MB reply without a length",
         [&] {
             ScriptedResponse r;
             r.mode = ScriptedResponse::Mode::Stream;
             r.streamBytes = 100LL * 1024 * 1024;
             // With no length to look at, the refusal has to come from counting what arrives, and
             // the wording changes from "announces" to "larger than".
             r.announceLength = false;
             server.on("POST", "/svc", r);
         },
         Fault::Kind::Limit, "reply from " + origin + "/svc larger than 2097152 bytes"},
        {"description too large",
         [&] {
             ScriptedResponse r;
             r.mode = ScriptedResponse::Mode::Stream;
             // One byte over the limit, the smallest size that must be refused. Description
             // documents have a limit of 1048576 bytes, half that of a reply.
             r.streamBytes = SoapLimits::MAX_DOCUMENT_BYTES + 1;
             server.on("GET", "/svc?xsd=1", r);
         },
         Fault::Kind::Limit, "more than the 1048576 allowed"},
        {"malformed reply",
         [&] { server.on("POST", "/svc", ScriptedResponse::xml(reply("<status>OK</status>").left(60))); },
         Fault::Kind::Xml, "malformed XML in the reply from " + origin + "/svc"},
        {"connection closed",
         [&] {
             server.on("POST", "/svc", ScriptedResponse{0, {}, {}, {}, ScriptedResponse::Mode::Close});
         },
         Fault::Kind::Network, "connection closed by 127.0.0.1:" + QByteArray::number(server.port())},
        {"redirect to another origin",
         [&] {
             // The target differs in host and port. The redirect must be refused on its address
             // alone, so no server is needed there.
             ScriptedResponse r{302, "Found", {{"Location", "http://127.0.0.2:1/svc?wsdl"}}, {}};
             server.on("GET", "/svc?wsdl", r);
         },
         Fault::Kind::Redirect,
         "redirect from " + origin + "/svc?wsdl to another origin (http://127.0.0.2:1/svc?wsdl) refused"},
        {"import from another origin",
         [&] {
             // Same host but port 1, which already makes it another origin. The refusal names the
             // imported address.
             server.on("GET", "/svc?wsdl", ScriptedResponse::xml(wsdl(origin + "/svc", "http://127.0.0.1:1/evil.xsd")));
         },
         Fault::Kind::Description,
         "imports http://127.0.0.1:1/evil.xsd, which is not on the service description's origin"},
        {"imports nested too deep",
         [&] {
             server.on("GET", "/svc?wsdl", ScriptedResponse::xml(wsdl(origin + "/svc", "/s0.xsd")));
             // With a limit of 4 this scripts five files, s0.xsd to s4.xsd, each including the
             // next by a relative address. The chain is longer than the limit, although each file
             // can be fetched.
             for (int i = 0; i <= SoapLimits::MAX_IMPORT_DEPTH; ++i)
                 server.on(
                     "GET", "/s" + QByteArray::number(i) + ".xsd",
                     ScriptedResponse::xml(
                         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"s" +
                         QByteArray::number(i + 1) + ".xsd\"/></xs:schema>"));
         },
         Fault::Kind::Limit, "nests imports deeper than 4"},
        {"too many imports",
         [&] {
             // With a limit of 16 this makes 17 imports, x0.xsd to x16.xsd. None of them has a
             // scripted answer, and the fault must still be about their number.
             QByteArray imports;
             for (int i = 0; i <= SoapLimits::MAX_IMPORTS; ++i)
                 imports += "<xs:import schemaLocation=\"/x" + QByteArray::number(i) + ".xsd\"/>";
             server.on("GET", "/svc?xsd=1",
                       ScriptedResponse::xml("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports +
                                             "</xs:schema>"));
         },
         Fault::Kind::Limit, "imports more than 16 documents"},
        {"operation missing",
         [&] {
             // The schema is valid but empty, so loading succeeds up to the point where the
             // operation's request element is looked up.
             server.on("GET", "/svc?xsd=1",
                       ScriptedResponse::xml("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"));
         },
         Fault::Kind::Description, "operation get: the schema declares no element {urn:svc}get"},
    };
    for (Case& c : cases) {
        // The server is shared by the cases, so the working answers are put back first; otherwise
        // the previous case's failure would carry over. The case's own script has to run after
        // this to take effect.
        server.on("GET", "/svc?wsdl", ScriptedResponse::xml(wsdl(origin + "/svc", origin + "/svc?xsd=1")));
        server.on("GET", "/svc?xsd=1", ScriptedResponse::xml(SCHEMA));
        server.on("POST", "/svc", ScriptedResponse::xml(reply("<status>OK</status>")));
        c.script();
        // A new client for each case, because one that has loaded its description does not fetch
        // it again and would miss a changed answer.
        const Outcome outcome = callAndWait(client());
        ASSERT_TRUE(outcome.fault) << c.name;
        EXPECT_EQ(outcome.fault->kind, c.kind) << c.name << ": " << outcome.fault->description.toStdString();
        EXPECT_TRUE(outcome.fault->description.contains(QString::fromLatin1(c.says)))
            << c.name << ": " << outcome.fault->description.toStdString();
    }
}

TEST_F(SoapClientTest, ConnectionRefused)
{
    // Port 0 lets the system pick a free port. The probe is closed at the end of the block, so the
    // number is known but nothing listens on it when the client connects.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const Outcome outcome = callAndWait(client("http://127.0.0.1:" + QByteArray::number(closedPort) + "/svc?wsdl"));
    ASSERT_TRUE(outcome.fault);
    EXPECT_EQ(outcome.fault->kind, Fault::Kind::Network);
    EXPECT_EQ(outcome.fault->description, QStringLiteral("connection refused by 127.0.0.1:%1").arg(closedPort));
}

TEST_F(SoapClientTest, ASameOriginRedirectIsFollowed)
{
    server.on("GET", "/old?wsdl", ScriptedResponse{301, "Moved Permanently", {{"Location", "/svc?wsdl"}}, {}});
    const Outcome outcome = callAndWait(client(server.origin() + "/old?wsdl"));
    ASSERT_TRUE(outcome.reply) << outcome.fault->description.toStdString();
    // The relative Location was resolved against the server's origin, and the description was
    // fetched once from its new address.
    EXPECT_EQ(server.requestCount("GET", "/svc?wsdl"), 1);
}

TEST_F(SoapClientTest, AnExchangeThatNeverEndsFaultsAfterTheTransferTimeout)
{
    server.on("POST", "/svc", ScriptedResponse{0, {}, {}, {}, ScriptedResponse::Mode::Hang});
    auto outcome = call(client());
    // The clock may move only after the POST has reached the server. Advancing it earlier would
    // count against the description's loading instead of this exchange.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("POST", "/svc") == 1; }));
    // One millisecond short of the limit: at 29999 ms the call must still be open, and the next
    // step to 30000 ms ends it.
    runtime.advance(SoapLimits::TRANSFER_TIMEOUT_MS - 1);
    EXPECT_FALSE(outcome->done());
    runtime.advance(1);
    ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
    ASSERT_TRUE(outcome->fault);
    EXPECT_EQ(outcome->fault->kind, Fault::Kind::Timeout);
    EXPECT_EQ(outcome->fault->description,
              QStringLiteral("no complete reply from %1/svc within 30 s").arg(QString::fromLatin1(server.origin())));
}

TEST_F(SoapClientTest, Soap12BindingSendsSoap12)
{
    // Description and reply both change to SOAP 1.2; the schema scripted by the fixture fits
    // either version.
    server.on("GET", "/svc?wsdl",
              ScriptedResponse::xml(wsdl(server.origin() + "/svc", server.origin() + "/svc?xsd=1", true)));
    server.on("POST", "/svc",
              ScriptedResponse::xml(reply("<status>twelve</status>", "http://www.w3.org/2003/05/soap-envelope")));
    const Outcome outcome = callAndWait(client());
    ASSERT_TRUE(outcome.reply) << outcome.fault->description.toStdString();
    EXPECT_EQ(outcome.reply->record->find(QStringLiteral("status"))->value.text, QStringLiteral("twelve"));
    // The call is the last request, after the description and the schema.
    const auto& post = server.requests().last();
    EXPECT_EQ(post.headers.value("content-type"),
              QByteArray("application/soap+xml; charset=utf-8; action=\"urn:svc/get\""));
    // The action is already in the content type, so the SOAP 1.1 header must be absent.
    EXPECT_FALSE(post.headers.contains("soapaction"));
    EXPECT_TRUE(post.body.contains("http://www.w3.org/2003/05/soap-envelope"));
}

TEST_F(SoapClientTest, UnknownOperationFaultsAfterTheCallReturns)
{
    SoapClient* c = client();
    auto outcome = std::make_shared<Outcome>();
    PendingCall* pending = c->call(QStringLiteral("nope"), {});
    QObject::connect(pending, &PendingCall::fault, [outcome](const Fault& f) { outcome->fault = f; });
    // Although the name can be refused at once, the fault has to wait until the caller has had a
    // chance to connect.
    EXPECT_FALSE(outcome->done());
    ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->fault->description, QStringLiteral("operation nope is not declared"));
}

TEST_F(SoapClientTest, TlsCertificatesAreVerified)
{
    QFile certFile(QStringLiteral(KIVORA_SOAP_FIXTURES "/selfsigned.crt"));
    QFile keyFile(QStringLiteral(KIVORA_SOAP_FIXTURES "/selfsigned.key"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    // Without TLS support in Qt the handshake could not take place, so the test is skipped rather
    // than failed.
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server presents a self-signed certificate. The client is given no exception for it, so
    // the description must not load.
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer tlsServer;
    tlsServer.setSslConfiguration(tls);
    ASSERT_TRUE(tlsServer.listen(QHostAddress::LocalHost, 0));
    const Outcome outcome =
        callAndWait(client("https://127.0.0.1:" + QByteArray::number(tlsServer.serverPort()) + "/svc?wsdl"));
    ASSERT_TRUE(outcome.fault);
    EXPECT_EQ(outcome.fault->kind, Fault::Kind::Tls) << outcome.fault->description.toStdString();
    // Just the start is compared, since the rest of the text depends on the TLS library.
    EXPECT_TRUE(outcome.fault->description.startsWith(
        QStringLiteral("TLS error with 127.0.0.1:%1: ").arg(tlsServer.serverPort())))
        << outcome.fault->description.toStdString();
}

TEST_F(SoapClientTest, NothingIsLeftBehindAfterDelivery)
{
    SoapClient* c = client();
    // Repeated on one client, so objects left over from each call would add up.
    for (int i = 0; i < 3; ++i) {
        const Outcome outcome = callAndWait(c);
        ASSERT_TRUE(outcome.reply);
    }
    // Checked right after the last delivery, so whatever the client created for a call must be
    // gone by then.
    EXPECT_TRUE(c->children().isEmpty()) << c->children().size() << " children left";
    // QNetworkAccessManager is the parent of the replies it creates, so one that was not deleted
    // would be found here.
    EXPECT_TRUE(network.findChildren<QNetworkReply*>().isEmpty());
}
