// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/Fault.h"
#include "platform/soap/ServiceDescription.h"
#include "platform/soap/WsdlReader.h"

#include <QObject>
#include <QSet>
#include <QUrl>

#include <deque>
#include <functional>

class QNetworkAccessManager;

namespace kivora::runtime {
class Runtime;
}

namespace kivora::soap {

class HttpExchange;

// Fetches a WSDL document and the documents it imports or includes, one after
// another, and describes the chosen port. Every document must come from the
// WSDL's origin; their number, import depth and sizes are capped.
class WsdlLoader : public QObject {
    Q_OBJECT
public:
    using Outcome = Expected<ServiceDescription, Fault>;

    WsdlLoader(runtime::Runtime& runtime, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~WsdlLoader() override;

    // The outcome is handed to done once, after load has returned.
    void load(const QUrl& wsdl, const QString& serviceName, const QString& portName,
              std::function<void(const Outcome&)> done);

private:
    struct Pending {
        WsdlReader::Reference reference;
        int depth;
    };

    void fetchNext();
    void fail(Fault fault);
    void succeed();

    runtime::Runtime& _runtime;
    QNetworkAccessManager& _network;
    QUrl _wsdl;
    QString _serviceName;
    QString _portName;
    std::function<void(const Outcome&)> _done;
    WsdlReader _reader;
    std::deque<Pending> _queue;
    QSet<QUrl> _seen;
    qint64 _totalBytes = 0;
    int _imports = 0;
    // The exchange under way, a child of this loader.
    HttpExchange* _exchange = nullptr;
};

} // namespace kivora::soap
