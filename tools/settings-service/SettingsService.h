// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "VisitFile.h"

#include <QHostAddress>
#include <QHttpServerResponse>
#include <QObject>

#include <memory>

class QHttpServer;
class QHttpServerRequest;

namespace kivora::runtime {
class Clock;
}

namespace kivora::tools {

// A local settings service on loopback: the WSDL at
// "/mobile/KivoraMobileSettingsService?wsdl", its schema at "?xsd=1", and
// the four operations answered from a visit file. Wrong credentials get a
// SOAP fault. Offsets come from the clock at each request.
class SettingsService : public QObject {
    Q_OBJECT
public:
    // Requests larger than this are refused.
    static constexpr qsizetype MAX_REQUEST_BYTES = 64 * 1024;

    // Observes clock; the clock's time at construction is the service's start.
    SettingsService(VisitFile visit, const runtime::Clock& clock, QObject* parent = nullptr);
    ~SettingsService() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, or 0.
    quint16 listen(quint16 port = 0);
    // Listens on address; urlHost is the host of baseAddress() (the
    // address when empty, 127.0.0.1 when the address is any).
    quint16 listen(const QHostAddress& address, quint16 port, const QString& urlHost = {});
    quint16 port() const { return _port; }
    // "http://HOST:port/", the address a launch URI carries.
    QString baseAddress() const;
    // The clock's wall-clock time at construction, from which a visit
    // file's "start" and "end" count.
    qint64 startedMs() const { return _startedMs; }

    void setVisit(VisitFile visit) { _visit = std::move(visit); }
    // Calls answered so far, by any operation.
    int calls() const { return _calls; }

private:
    QHttpServerResponse get(const QHttpServerRequest& request) const;
    QHttpServerResponse post(const QHttpServerRequest& request);

    VisitFile _visit;
    const runtime::Clock& _clock;
    qint64 _startedMs;
    std::unique_ptr<QHttpServer> _server;
    quint16 _port = 0;
    QString _urlHost = QStringLiteral("127.0.0.1");
    int _calls = 0;
};

} // namespace kivora::tools
