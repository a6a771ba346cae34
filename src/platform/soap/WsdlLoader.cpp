// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/WsdlLoader.h"

#include "platform/soap/HttpExchange.h"
#include "platform/soap/NetworkFailure.h"
#include "platform/soap/SoapLimits.h"

#include <QMetaObject>

namespace kivora::soap {

// Collects a service description by walking its imports breadth first, one HTTP exchange at a
// time. load queues the WSDL; fetchNext takes the front of the queue, feeds the response to the
// reader, queues the references not met before and calls itself again. An empty queue leads to
// succeed, which asks the reader for the chosen port, while an error leads to fail. The reader,
// the seen addresses and the counters are not reset, so a loader serves one load.
WsdlLoader::WsdlLoader(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), _runtime(runtime), _network(network)
{}

WsdlLoader::~WsdlLoader() = default;

void WsdlLoader::load(const QUrl& wsdl, const QString& serviceName, const QString& portName,
                      std::function<void(const Outcome&)> done)
{
    _wsdl = wsdl;
    _serviceName = serviceName;
    _portName = portName;
    _done = std::move(done);
    const QString scheme = wsdl.scheme();
    if (!wsdl.isValid() || (scheme != u"http" && scheme != u"https")) {
        const Fault fault{Fault::Kind::Usage,
                          QStringLiteral("the service description address \"%1\" is not an http or https address")
                              .arg(shownAddress(wsdl)),
                          {},
                          {}};
        // Queued, so that done does not run before load has returned.
        QMetaObject::invokeMethod(
            this, [this, fault] { fail(fault); }, Qt::QueuedConnection);
        return;
    }
    // Addresses are compared without their fragment, so types.xsd#a and types.xsd count as one
    // document. Entering the WSDL itself keeps an import that points back to it from fetching it
    // again.
    _seen.insert(wsdl.adjusted(QUrl::RemoveFragment));
    _queue.push_back({{wsdl, WsdlReader::DocumentKind::Wsdl, {}}, 0});
    fetchNext();
}

void WsdlLoader::fetchNext()
{
    if (_queue.empty())
        return succeed();
    const Pending pending = _queue.front();
    _queue.pop_front();
    // After 3.5 MiB in total the next document may have only 0.5 MiB, not 1 MiB. Room is above
    // zero here, because the callback fails when the total is used up and documents are still
    // queued.
    const qint64 room = std::min(SoapLimits::MAX_DOCUMENT_BYTES, SoapLimits::MAX_DESCRIPTION_BYTES - _totalBytes);
    HttpExchange::Request request;
    request.url = pending.reference.url;
    request.maxBytes = room;
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("text/xml, application/xml, */*")});
    _exchange = new HttpExchange(
        _runtime, _network, request,
        [this, pending](const HttpExchange::Outcome& outcome) {
            _exchange = nullptr;
            if (!outcome)
                return fail(outcome.error());
            const HttpExchange::Response& response = outcome.value();
            if (response.status != 200)
                return fail({Fault::Kind::Http,
                             HttpExchange::statusText(response) + QStringLiteral(" (fetching the service description)"),
                             {},
                             {}});
            _totalBytes += response.body.size();
            // The reader gets the address the response came from, not the one asked for, along
            // with the kind and namespace noted by the document that made the reference.
            const auto references = _reader.addDocument(response.url, response.body, pending.reference.kind,
                                                        pending.reference.inheritedNamespace);
            if (!references)
                return fail(references.error());
            for (const WsdlReader::Reference& reference : references.value()) {
                const QUrl key = reference.url.adjusted(QUrl::RemoveFragment);
                // This test comes before the limits, so repeated references cost nothing and
                // import cycles end. As the queue is first in, first out, a document is first met
                // at its smallest depth.
                if (_seen.contains(key))
                    continue;
                // Compared with the WSDL's address, not the importing document's, so the origin
                // cannot shift along a chain.
                if (!sameOrigin(reference.url, _wsdl))
                    return fail({Fault::Kind::Description,
                                 QStringLiteral("%1 imports %2, which is not on the service description's origin")
                                     .arg(shownAddress(response.url), shownAddress(reference.url)),
                                 {},
                                 {}});
                // The WSDL has depth 0: a document at depth 3 may import one at depth 4, but a new
                // import found at depth 4 fails.
                if (pending.depth + 1 > SoapLimits::MAX_IMPORT_DEPTH)
                    return fail({Fault::Kind::Limit,
                                 QStringLiteral("the service description at %1 nests imports deeper than %2")
                                     .arg(shownAddress(_wsdl))
                                     .arg(SoapLimits::MAX_IMPORT_DEPTH),
                                 {},
                                 {}});
                if (++_imports > SoapLimits::MAX_IMPORTS)
                    return fail({Fault::Kind::Limit,
                                 QStringLiteral("the service description at %1 imports more than %2 documents")
                                     .arg(shownAddress(_wsdl))
                                     .arg(SoapLimits::MAX_IMPORTS),
                                 {},
                                 {}});
                // Marked when queued rather than when fetched, so two documents naming the same
                // import before its turn queue it once.
                _seen.insert(key);
                _queue.push_back({reference, pending.depth + 1});
            }
            // A description that reaches the cap exactly is accepted if nothing is left to fetch.
            if (_totalBytes >= SoapLimits::MAX_DESCRIPTION_BYTES && !_queue.empty())
                return fail({Fault::Kind::Limit,
                             QStringLiteral("the service description at %1 is larger than %2 bytes")
                                 .arg(shownAddress(_wsdl))
                                 .arg(SoapLimits::MAX_DESCRIPTION_BYTES),
                             {},
                             {}});
            fetchNext();
        },
        this);
    _exchange->start();
}

void WsdlLoader::fail(Fault fault)
{
    _queue.clear();
    // Taking _done out first means it runs at most once, and the local copy keeps the callable
    // alive while it runs.
    if (auto done = std::exchange(_done, nullptr))
        done(unexpected(std::move(fault)));
}

void WsdlLoader::succeed()
{
    // The reader may still find no usable description; that fault reaches done in the same way as
    // a success.
    auto described = _reader.describe(_serviceName, _portName);
    if (auto done = std::exchange(_done, nullptr))
        done(described);
}

} // namespace kivora::soap
