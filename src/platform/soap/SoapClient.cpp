// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/SoapClient.h"

#include "platform/soap/HttpExchange.h"
#include "platform/soap/NetworkFailure.h"
#include "platform/soap/RequestEncoder.h"
#include "platform/soap/SoapLimits.h"
#include "platform/soap/SoapLog.h"

#include <QMetaObject>

namespace kivora::soap {

// Makes SOAP calls whose addresses and message shapes come from a WSDL loaded on demand. A call
// gets its handle at once; it is held until loaded has stored the description, then send encodes
// it and starts an HTTP exchange, and answered turns the response into a result or a fault. Faults
// found before the exchange starts go through the event loop, so the caller can connect to the
// handle first. Handles may be deleted at any time, so they are kept in QPointers while a call
// waits.
SoapClient::SoapClient(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), _runtime(runtime), _network(network)
{}

SoapClient::~SoapClient() = default;

void SoapClient::declareOperation(const QString& name, const QString& resultRecord)
{
    // An empty resultRecord is still an entry, which is what marks the operation as declared. The
    // entry is read again when the reply arrives, so declaring a name anew also affects calls
    // under way.
    _resultRecords.insert(name, resultRecord);
}

void SoapClient::loadWsdl()
{
    // After a failed load neither condition holds, so the next call starts a fresh load.
    if (isLoaded() || isLoading())
        return;
    _loader = new WsdlLoader(_runtime, _network, this);
    _loader->load(_wsdlUrl, _serviceName, _portName, [this](const WsdlLoader::Outcome& outcome) { loaded(outcome); });
}

void SoapClient::loaded(const WsdlLoader::Outcome& outcome)
{
    // The loader is still running the callback that led here, so it must not be deleted directly.
    // Clearing _loader and taking _held first lets a slot make a new call below: it starts a new
    // load and joins a new list instead of changing the one being walked.
    std::exchange(_loader, nullptr)->deleteLater();
    const QList<Held> held = std::exchange(_held, {});
    if (!outcome) {
        // Not the description: it names the caller's address, which may carry what the caller must keep out of logs.
        qCDebug(lcSoap) << "service description not loaded," << held.size() << "held calls fail";
        // A receiver may delete this client, and with it the calls still held.
        const QPointer<SoapClient> alive(this);
        for (const Held& h : held) {
            if (!alive)
                return;
            if (h.call)
                deliverFault(h.call, outcome.error());
        }
        return;
    }
    // Must be set before the loop, as send reads it.
    _description = outcome.value();
    for (const Held& h : held) {
        if (h.call)
            send(h.call, h.arguments);
    }
}

PendingCall* SoapClient::call(const QString& operation, const QVariantList& arguments)
{
    auto* pending = new PendingCall(operation, this);
    // Checked before anything is loaded, so an undeclared name does not cause a fetch.
    if (!_resultRecords.contains(operation)) {
        deliverFaultLater(pending,
                          {Fault::Kind::Usage, QStringLiteral("operation %1 is not declared").arg(operation), {}, {}});
        return pending;
    }
    if (isLoaded()) {
        send(pending, arguments);
    } else {
        // Held before loading starts, so the call is on the list when the load ends. If a load is
        // already under way, loadWsdl does nothing and the call joins those waiting.
        _held.append({pending, arguments});
        loadWsdl();
    }
    return pending;
}

void SoapClient::send(PendingCall* call, const QVariantList& arguments)
{
    const auto operation = _description->operations.constFind(call->operation());
    if (operation == _description->operations.cend())
        return deliverFaultLater(call, {Fault::Kind::Description,
                                        QStringLiteral("port %1 of %2 has no operation %3")
                                            .arg(_portName, shownAddress(_wsdlUrl), call->operation()),
                                        {},
                                        {}});
    if (!operation->unsupported.isEmpty())
        return deliverFaultLater(call, {Fault::Kind::Description, operation->unsupported, {}, {}});
    const auto encoded = encodeRequest(*_description, *operation, arguments);
    if (!encoded)
        return deliverFaultLater(call, encoded.error());

    HttpExchange::Request request;
    request.url = _description->endpoint;
    request.body = encoded->body;
    request.maxBytes = SoapLimits::MAX_REPLY_BYTES;
    request.headers.append({QByteArrayLiteral("Content-Type"), encoded->contentType});
    // An empty SOAP 1.1 action still arrives here as two quotes, so its header is sent; for SOAP
    // 1.2 the field is empty and the header is left out.
    if (!encoded->soapAction.isEmpty())
        request.headers.append({QByteArrayLiteral("SOAPAction"), encoded->soapAction});
    request.headers.append({QByteArrayLiteral("Accept"), _description->version == SoapVersion::Soap12
                                                             ? QByteArrayLiteral("application/soap+xml")
                                                             : QByteArrayLiteral("text/xml")});
    // The caller may delete the handle before the answer comes; the answer is then dropped.
    QPointer<PendingCall> target = call;
    auto* exchange = new HttpExchange(
        _runtime, _network, request,
        [this, target](const HttpExchange::Outcome& outcome) {
            if (target)
                answered(target, outcome);
        },
        this);
    exchange->start();
}

void SoapClient::answered(PendingCall* call, const HttpExchange::Outcome& outcome)
{
    if (!outcome)
        return deliverFault(call, outcome.error());
    const HttpExchange::Response& response = outcome.value();
    // An error status can still carry a SOAP fault, which says more than the status line, so the
    // body is tried first. A 500 without a readable fault becomes an Http fault.
    if (response.status != 200) {
        if (auto fault = decodeFault(response.body)) {
            fault->description +=
                QStringLiteral(" (HTTP %1 from %2)").arg(response.status).arg(shownAddress(response.url));
            return deliverFault(call, *fault);
        }
        return deliverFault(call, {Fault::Kind::Http, HttpExchange::statusText(response), {}, {}});
    }
    // value returns a copy, which this reference keeps alive until the function ends; the context
    // points to it while decoding.
    const OperationDescription& operation = _description->operations.value(call->operation());
    ReplyContext context;
    context.service = &*_description;
    context.operation = &operation;
    context.catalog = _catalog;
    context.resultRecord = _resultRecords.value(call->operation());
    context.source = shownAddress(response.url);
    const auto decoded = decodeReply(response.body, context);
    if (!decoded)
        return deliverFault(call, decoded.error());
    // Notes do not fail the call: the reply is still delivered, with the notes in it.
    for (const QString& note : decoded->notes)
        qCWarning(lcSoap).noquote() << call->operation() << "reply from" << context.source << ":" << note;
    deliverResult(call, decoded.value());
}

void SoapClient::deliverFault(PendingCall* call, const Fault& fault)
{
    // Scheduled before the signal because a slot may delete the client and the call with it;
    // neither is touched after the emit. The handle itself lives until control is back in the
    // event loop.
    call->deleteLater();
    Q_EMIT call->fault(fault);
}

void SoapClient::deliverFaultLater(PendingCall* call, const Fault& fault)
{
    QPointer<PendingCall> target = call;
    // With this as the context object, the queued delivery is dropped if the client is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, target, fault] {
            if (target)
                deliverFault(target, fault);
        },
        Qt::QueuedConnection);
}

void SoapClient::deliverResult(PendingCall* call, const DecodedReply& reply)
{
    call->deleteLater();
    Q_EMIT call->result(reply);
}

} // namespace kivora::soap
