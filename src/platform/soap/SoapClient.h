// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/Fault.h"
#include "platform/soap/HttpExchange.h"
#include "platform/soap/RecordModel.h"
#include "platform/soap/ReplyDecoder.h"
#include "platform/soap/ServiceDescription.h"
#include "platform/soap/WsdlLoader.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <optional>

class QNetworkAccessManager;

namespace kivora::runtime {
class Runtime;
}

namespace kivora::soap {

// The handle of one call: exactly one of its signals is emitted, from the
// event loop, never during the call that made it. It is deleted soon after.
class PendingCall : public QObject {
    Q_OBJECT
public:
    PendingCall(QString operation, QObject* parent) : QObject(parent), _operation(std::move(operation)) {}
    const QString& operation() const { return _operation; }

Q_SIGNALS:
    void result(const kivora::soap::DecodedReply& reply);
    void fault(const kivora::soap::Fault& fault);

private:
    QString _operation;
};

// A SOAP client that reads its service's WSDL at run time: the chosen port's
// address, SOAP version, and each operation's action and message elements.
// Calls made while the description loads are held and sent once it has.
class SoapClient : public QObject {
    Q_OBJECT
public:
    SoapClient(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~SoapClient() override;

    void setWsdlUrl(const QUrl& url) { _wsdlUrl = url; }
    void setServiceName(const QString& name) { _serviceName = name; }
    void setPortName(const QString& name) { _portName = name; }
    // Observed: the records replies are decoded into; must outlive the client.
    void setRecordCatalog(const RecordCatalog* catalog) { _catalog = catalog; }
    // A call of name decodes its return value into resultRecord, or keeps it
    // as text when resultRecord is empty. Only declared operations are called.
    void declareOperation(const QString& name, const QString& resultRecord = {});

    // Starts loading the description unless it is loaded or loading.
    void loadWsdl();
    bool isLoaded() const { return _description.has_value(); }
    bool isLoading() const { return _loader != nullptr; }

    // Sends the call now, or when the description has loaded. The handle is a
    // child of this client.
    PendingCall* call(const QString& operation, const QVariantList& arguments);

private:
    struct Held {
        QPointer<PendingCall> call;
        QVariantList arguments;
    };

    void loaded(const WsdlLoader::Outcome& outcome);
    void send(PendingCall* call, const QVariantList& arguments);
    void answered(PendingCall* call, const HttpExchange::Outcome& outcome);
    void deliverFault(PendingCall* call, const Fault& fault);
    void deliverFaultLater(PendingCall* call, const Fault& fault);
    void deliverResult(PendingCall* call, const DecodedReply& reply);

    runtime::Runtime& _runtime;
    QNetworkAccessManager& _network;
    QUrl _wsdlUrl;
    QString _serviceName;
    QString _portName;
    const RecordCatalog* _catalog = nullptr;
    QHash<QString, QString> _resultRecords;
    std::optional<ServiceDescription> _description;
    // The load under way, a child of this client.
    WsdlLoader* _loader = nullptr;
    QList<Held> _held;
};

} // namespace kivora::soap
