// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "SettingsService.h"

#include "SettingsDocuments.h"
#include "platform/runtime/Clock.h"
#include "platform/soap/GuardedXmlReader.h"
#include "platform/soap/QualifiedName.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QStringList>
#include <QUrlQuery>

namespace kivora::tools {

namespace {

const QByteArray XML_TYPE = QByteArrayLiteral("text/xml; charset=utf-8");

struct Call {
    QString operation;
    QStringList arguments;
    QString error;
};

// The operation and its arg0, arg1, ... from a request envelope.
Call readCall(const QByteArray& body)
{
    using soap::GuardedXmlReader;
    GuardedXmlReader reader(body);
    Call call;
    int bodyDepth = 0;
    while (reader.next()) {
        if (!reader.isStart())
            continue;
        if (reader.depth() == 2 && reader.namespaceUri() == soap::xmlns::SOAP11_ENVELOPE &&
            reader.localName() == u"Body") {
            bodyDepth = 2;
        } else if (bodyDepth && reader.depth() == 3) {
            if (reader.namespaceUri() != settingsdocuments::NAMESPACE) {
                call.error = QStringLiteral("Cannot find dispatch method for {%1}%2")
                                 .arg(reader.namespaceUri(), reader.localName());
                return call;
            }
            call.operation = reader.localName().toString();
        } else if (bodyDepth && reader.depth() == 4) {
            if (!reader.namespaceUri().isEmpty()) {
                call.error = QStringLiteral("Unmarshalling Error: unexpected element {%1}%2")
                                 .arg(reader.namespaceUri(), reader.localName());
                return call;
            }
            const QString name = reader.localName().toString();
            const qsizetype index = name.startsWith(u"arg") ? name.mid(3).toInt() : -1;
            if (index < 0 || index > 8) {
                call.error = QStringLiteral("Unmarshalling Error: unexpected element %1").arg(name);
                return call;
            }
            while (call.arguments.size() <= index)
                call.arguments.append(QString());
            call.arguments[index] = reader.readText();
        } else if (reader.depth() >= 2 && !bodyDepth) {
            reader.skipElement();
        }
    }
    if (reader.failed())
        call.error = QStringLiteral("Couldn't create SOAP message: %1").arg(reader.failureText());
    else if (call.operation.isEmpty())
        call.error = QStringLiteral("Couldn't create SOAP message: no operation in the body");
    return call;
}

QHttpServerResponse xml(const QByteArray& body,
                        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
{
    return QHttpServerResponse(XML_TYPE, body, status);
}

QHttpServerResponse soapFault(const QString& code, const QString& text)
{
    return xml(settingsdocuments::fault(code, text), QHttpServerResponder::StatusCode::InternalServerError);
}

} // namespace

SettingsService::SettingsService(VisitFile visit, const runtime::Clock& clock, QObject* parent)
    : QObject(parent),
      _visit(std::move(visit)),
      _clock(clock),
      _startedMs(clock.currentTimeMs()),
      _server(std::make_unique<QHttpServer>())
{
    _server->route(settingsdocuments::PATH, QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request) { return get(request); });
    _server->route(settingsdocuments::PATH, QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request) { return post(request); });
}

SettingsService::~SettingsService() = default;

quint16 SettingsService::listen(quint16 port) { return listen(QHostAddress::LocalHost, port); }

quint16 SettingsService::listen(const QHostAddress& address, quint16 port, const QString& urlHost)
{
    _port = _server->listen(address, port);
    if (!urlHost.isEmpty())
        _urlHost = urlHost;
    else if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        _urlHost = QStringLiteral("127.0.0.1");
    else
        _urlHost = address.protocol() == QAbstractSocket::IPv6Protocol
                       ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                       : address.toString();
    return _port;
}

QString SettingsService::baseAddress() const { return QStringLiteral("http://%1:%2/").arg(_urlHost).arg(_port); }

QHttpServerResponse SettingsService::get(const QHttpServerRequest& request) const
{
    const QUrlQuery query(request.url());
    // The address as the client wrote it, so that the imports share its origin.
    QString host = QString::fromLatin1(request.value(QByteArrayLiteral("Host")));
    if (host.isEmpty())
        host = QStringLiteral("%1:%2").arg(_urlHost).arg(_port);
    if (query.hasQueryItem(QStringLiteral("wsdl")))
        return xml(settingsdocuments::wsdl(QStringLiteral("http://") + host));
    if (query.queryItemValue(QStringLiteral("xsd")) == u"1")
        return xml(settingsdocuments::schema());
    return QHttpServerResponse(QByteArrayLiteral("text/html"),
                               QByteArrayLiteral("<html><body>KivoraMobileSettingsService</body></html>"));
}

QHttpServerResponse SettingsService::post(const QHttpServerRequest& request)
{
    if (request.body().size() > MAX_REQUEST_BYTES)
        return QHttpServerResponse(QHttpServerResponder::StatusCode::PayloadTooLarge);
    const Call call = readCall(request.body());
    if (!call.error.isEmpty())
        return soapFault(QStringLiteral("Client"), call.error);
    ++_calls;
    const auto argument = [&](qsizetype i) { return call.arguments.value(i); };
    if (call.operation == u"getKivoraSettings") {
        if (argument(0) != _visit.login() || argument(1) != _visit.password())
            return soapFault(QStringLiteral("Server"), QStringLiteral("invalid login"));
        return xml(settingsdocuments::settingsReply(_visit, _clock.currentTimeMs(), _startedMs));
    }
    if (call.operation == u"getKivoraVersion")
        return xml(settingsdocuments::versionReply(_visit));
    if (call.operation == u"getContactUsBean")
        return xml(settingsdocuments::contactUsReply(_visit));
    if (call.operation == u"getPasswordResetEmail")
        return xml(settingsdocuments::passwordResetReply(_visit, argument(0)));
    return soapFault(
        QStringLiteral("Client"),
        QStringLiteral("Cannot find dispatch method for {%1}%2").arg(settingsdocuments::NAMESPACE, call.operation));
}

} // namespace kivora::tools
