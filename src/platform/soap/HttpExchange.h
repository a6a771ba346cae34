// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/Fault.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::soap {

// True when both addresses have the same scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b);

// One HTTP exchange: a GET or a POST whose reply is capped in size and must
// end within SoapLimits::TRANSFER_TIMEOUT_MS. Redirects are followed only
// within the origin; TLS certificates are always verified. The outcome is
// handed over once, after the event that ended the exchange has returned;
// then the exchange deletes itself (deleteLater). Its parent owns it until then.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUrl url;
        // Empty: GET; otherwise POST of this body.
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 maxBytes = 0;
    };
    // A reply with any HTTP status; failures below HTTP are faults.
    struct Response {
        QUrl url;
        int status = 0;
        QString reason;
        QByteArray contentType;
        QByteArray body;
    };
    using Outcome = Expected<Response, Fault>;

    HttpExchange(runtime::Runtime& runtime, QNetworkAccessManager& network, Request request,
                 std::function<void(const Outcome&)> done, QObject* parent);
    ~HttpExchange() override;

    void start();

    // "HTTP 500 Internal Server Error from http://host/path"
    static QString statusText(const Response& response);

private:
    void send(const QUrl& url);
    void read();
    // Appends what the reply has to the body; false once the body exceeds maxBytes.
    bool take(QNetworkReply& reply);
    Fault tooLarge() const;
    void finish();
    void abortWith(Fault fault);
    void deliver(Outcome outcome);
    bool isPost() const { return !_request.body.isEmpty(); }

    runtime::Runtime& _runtime;
    QNetworkAccessManager& _network;
    Request _request;
    std::function<void(const Outcome&)> _done;
    std::unique_ptr<runtime::Timer> _timer;
    QPointer<QNetworkReply> _reply;
    QUrl _url;
    QByteArray _body;
    QStringList _tlsErrors;
    std::optional<Fault> _abortFault;
    int _redirects = 0;
    bool _delivered = false;
};

} // namespace kivora::soap
