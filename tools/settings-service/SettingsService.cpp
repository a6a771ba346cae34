// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "SettingsService.h"

#include "ServiceCall.h"
#include "SettingsDocuments.h"
#include "platform/runtime/Clock.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QUrlQuery>

namespace kivora::tools {

namespace {

// Serves one visit over HTTP: GET hands out the service description and its schema, POST answers
// SOAP calls. The constructor ties both handlers to the same path, but requests arrive only after
// listen() has opened a port, which also settles the host for baseAddress(). post() turns the body
// into a ServiceCall, then chooses the reply by operation name from the visit held in memory. The
// start time is taken once and the clock is read again for each settings reply, so the two
// together place the visit relative to now.
const QByteArray XML_TYPE = QByteArrayLiteral("text/xml; charset=utf-8");

QHttpServerResponse xml(const QByteArray& body,
                        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
{
    return QHttpServerResponse(XML_TYPE, body, status);
}

// SOAP 1.1 over HTTP sends faults with status 500, so "Client" faults carry it too, not a 4xx
// code.
QHttpServerResponse soapFault(const QString& code, const QString& text)
{
    return xml(settingsdocuments::fault(code, text), QHttpServerResponder::StatusCode::InternalServerError);
}

} // namespace

// The clock is kept by reference and must outlive the service.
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

// Defined here because unique_ptr needs the complete QHttpServer to delete it, and the header only
// forward-declares it.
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
    // Only the key counts, so "?wsdl" and "?wsdl=x" both match, and wsdl wins when xsd is also
    // present.
    if (query.hasQueryItem(QStringLiteral("wsdl")))
        return xml(settingsdocuments::wsdl(QStringLiteral("http://") + host));
    if (query.queryItemValue(QStringLiteral("xsd")) == u"1")
        return xml(settingsdocuments::schema());
    return QHttpServerResponse(QByteArrayLiteral("text/html"),
                               QByteArrayLiteral("<html><body>KivoraMobileSettingsService</body></html>"));
}

QHttpServerResponse SettingsService::post(const QHttpServerRequest& request)
{
    // A body of exactly 65536 bytes still passes; 65537 gets status 413 before any parsing.
    if (request.body().size() > MAX_REQUEST_BYTES)
        return QHttpServerResponse(QHttpServerResponder::StatusCode::PayloadTooLarge);
    const ServiceCall call = readCall(request.body());
    if (!call.error.isEmpty())
        return soapFault(QStringLiteral("Client"), call.error);
    // Counts every call that could be read, including those answered with a fault below.
    ++_calls;
    // value() yields an empty string for a missing argument instead of indexing past the end.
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
