// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/HttpExchange.h"

#include "platform/runtime/Runtime.h"
#include "platform/soap/NetworkFailure.h"
#include "platform/soap/SoapLimits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <algorithm>

namespace kivora::soap {

namespace {

// Errors that Qt raises for an HTTP status: the reply itself is complete.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Qt maps 404 to ContentNotFoundError and 500 to InternalServerError, so both fall in these
    // ranges; HTTP 400 becomes ProtocolInvalidOperationError, which lies outside them and is named
    // on its own. The ranges rely on the numeric order of Qt's enum.
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

} // namespace

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// Nothing is sent before start(). The runtime and the network manager are held by reference and
// must outlive the exchange.
HttpExchange::HttpExchange(runtime::Runtime& runtime, QNetworkAccessManager& network, Request request,
                           std::function<void(const Outcome&)> done, QObject* parent)
    : QObject(parent), _runtime(runtime), _network(network), _request(std::move(request)), _done(std::move(done))
{}

HttpExchange::~HttpExchange()
{
    // Disconnected first, because abort() emits finished() at once and would run finish() in an
    // object that is being destroyed.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
}

void HttpExchange::start()
{
    // One timer covers the whole exchange: send() does not restart it, so followed redirects share
    // the same time limit.
    _timer = _runtime.createTimer(SoapLimits::TRANSFER_TIMEOUT_MS, 1);
    connect(_timer.get(), &runtime::Timer::tick, this, [this] {
        abortWith({Fault::Kind::Timeout,
                   QStringLiteral("no complete reply from %1 within %2 s")
                       .arg(shownAddress(_url), QString::number(SoapLimits::TRANSFER_TIMEOUT_MS / 1000)),
                   {},
                   {}});
    });
    _timer->start();
    send(_request.url);
}

// Sends the first request and, from finish(), every followed redirect. It resets what belongs to
// one reply; _redirects and the timer carry on across them.
void HttpExchange::send(const QUrl& url)
{
    _url = url;
    _body.clear();
    _tlsErrors.clear();
    QNetworkRequest request(url);
    // Redirects are judged here, so that none leaves the origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt applies its check for suspicious compression ratios above this decompressed size; up to
    // it, the cap in take() decides alone.
    request.setDecompressedSafetyCheckThreshold(_request.maxBytes);
    // These headers go out again after a redirect, so following one to another origin would hand
    // them to that server.
    for (const auto& [name, value] : _request.headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = isPost() ? _network.post(request, _request.body) : _network.get(request);
    // Without a read buffer, Qt's network thread reads whatever the server
    // sends while this thread is busy; with it, at most this much waits for
    // read(). Qt starts a POST from the event loop and forgets a size set
    // before that start, so the size is given again right after it.
    reply->setReadBufferSize(SoapLimits::READ_BUFFER_BYTES);
    // With the reply as context object, the queued call is dropped if the reply is deleted first.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(SoapLimits::READ_BUFFER_BYTES); }, Qt::QueuedConnection);
    _reply = reply;
    // Ends an oversized reply before its body is read. Without a Content-Length, known stays false
    // and take() enforces the cap as data arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        const qint64 length = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > _request.maxBytes)
            abortWith({Fault::Kind::Limit,
                       QStringLiteral("reply from %1 announces %2 bytes, more than the %3 allowed")
                           .arg(shownAddress(_url), QString::number(length), QString::number(_request.maxBytes)),
                       {},
                       {}});
    });
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::read);
    // The errors are only collected, not ignored, so the handshake still fails; finish() then
    // passes these texts to networkFailure.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            _tlsErrors.append(error.errorString());
    });
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::finish);
}

void HttpExchange::read()
{
    if (!_reply || _abortFault)
        return;
    if (!take(*_reply))
        abortWith(tooLarge());
}

bool HttpExchange::take(QNetworkReply& reply)
{
    // Reads what is there, and one byte past the cap at most.
    const qint64 room = _request.maxBytes - _body.size();
    // With a cap of 100 and 90 bytes held, room is 10 and at most 11 bytes are read. The eleventh
    // makes the body 101 long, which tells a reply that is too large from one of exactly 100
    // bytes.
    const qint64 available = reply.bytesAvailable();
    if (available > 0)
        _body += reply.read(std::min(available, room + 1));
    return _body.size() <= _request.maxBytes;
}

Fault HttpExchange::tooLarge() const
{
    return {Fault::Kind::Limit,
            QStringLiteral("reply from %1 larger than %2 bytes")
                .arg(shownAddress(_url), QString::number(_request.maxBytes)),
            {},
            {}};
}

// The first fault wins. It is stored before abort(), because abort() emits finished() and finish()
// looks for it there; on return _reply is already null.
void HttpExchange::abortWith(Fault fault)
{
    if (!_reply || _abortFault)
        return;
    _abortFault = std::move(fault);
    _reply->abort();
}

void HttpExchange::finish()
{
    QNetworkReply* reply = _reply;
    if (!reply)
        return;
    // Cleared before anything else, so read() and abortWith() do nothing until send() sets the
    // next reply.
    _reply = nullptr;
    // Bytes may still wait in the reply when it finishes; without this last take() the body could
    // lack its end.
    if (!_abortFault && !take(*reply))
        _abortFault = tooLarge();
    // Late signals of this reply must not touch the state of the next one. It is deleted from the
    // event loop, since this runs inside its own signal, and so stays readable below.
    reply->disconnect(this);
    reply->deleteLater();
    // Checked before the reply's error, which after abort() would just say that the operation was
    // cancelled.
    if (_abortFault)
        return deliver(unexpected(*_abortFault));

    // Having a status is not enough: a 200 whose connection closes halfway has one, but its error
    // is no status error, so it becomes a fault.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isStatusError(reply->error()))
        return deliver(unexpected(networkFailure(reply->error(), _url, reply->errorString(), _tlsErrors)));

    Response response;
    response.url = _url;
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.body = _body;

    // A 3xx without Location, such as 304, is delivered as an ordinary response.
    const bool redirect = response.status >= 300 && response.status < 400 && reply->hasRawHeader("Location");
    if (!redirect)
        return deliver(std::move(response));
    const QUrl target = _url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    if (!sameOrigin(target, _request.url))
        return deliver(unexpected(Fault{Fault::Kind::Redirect,
                                        QStringLiteral("redirect from %1 to another origin (%2) refused")
                                            .arg(shownAddress(_url), shownAddress(target)),
                                        {},
                                        {}}));
    // 307 and 308 keep the method and body; after the other codes a POST is commonly repeated as a
    // GET without its body. A GET has nothing to lose and may follow any of them.
    if (isPost() && response.status != 307 && response.status != 308)
        return deliver(unexpected(
            Fault{Fault::Kind::Redirect,
                  QStringLiteral("%1 answered the call with a redirect (HTTP %2) that would drop the request")
                      .arg(shownAddress(_url), QString::number(response.status)),
                  {},
                  {}}));
    // Counted before comparing: with a limit of 5, the fifth redirect is followed and the sixth
    // refused.
    if (++_redirects > SoapLimits::MAX_REDIRECTS)
        return deliver(
            unexpected(Fault{Fault::Kind::Redirect,
                             QStringLiteral("more than %1 redirects from %2")
                                 .arg(QString::number(SoapLimits::MAX_REDIRECTS), shownAddress(_request.url)),
                             {},
                             {}}));
    send(target);
}

// The queued call is bound to this object, so deleting the exchange before the call runs means the
// receiver is not called.
void HttpExchange::deliver(Outcome outcome)
{
    if (_delivered)
        return;
    _delivered = true;
    if (_timer)
        _timer->stop();
    // Handed over from the event loop, so the receiver may delete this exchange.
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome)] {
            // Taken out first: the receiver may delete this exchange.
            const auto done = std::exchange(_done, nullptr);
            // Scheduled before the call, since no member may be touched once the receiver has
            // deleted the exchange; done is a local for the same reason.
            deleteLater();
            done(outcome);
        },
        Qt::QueuedConnection);
}

QString HttpExchange::statusText(const Response& response)
{
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reason.isEmpty())
        text += QLatin1Char(' ') + response.reason;
    return text + QStringLiteral(" from ") + shownAddress(response.url);
}

} // namespace kivora::soap
