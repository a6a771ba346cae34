// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

namespace kivora::soap {

// Why a call or a load did not give a result, in words for a support person.
struct Fault {
    enum class Kind {
        Soap, // the service answered with a SOAP fault
        Http, // an HTTP status without a SOAP fault
        Network, // connection refused, reset, closed, no route
        NameLookup, // the host name was not resolved
        Tls, // the TLS handshake or the certificate failed
        Timeout, // the exchange did not end within its time-out
        Xml, // malformed XML, or XML we refuse (DTD, entities, processing instructions)
        Limit, // a size, depth or count limit was exceeded
        Redirect, // a redirect we do not follow
        Description, // the service description lacks what the call needs
        Reply, // the reply is well-formed XML but not the expected SOAP message
        Usage, // the call itself was wrong (unknown operation, arguments)
    };

    Kind kind = Kind::Usage;
    QString description;
    // The SOAP fault's code ("soap:Server") when kind is Soap.
    QString code;
    // The SOAP fault's detail as text, when it has one.
    QString detail;
};

} // namespace kivora::soap
