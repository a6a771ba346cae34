// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QHashFunctions>
#include <QString>

namespace kivora::soap {

// An XML name with its namespace; an empty namespace is "no namespace".
struct QualifiedName {
    QString ns;
    QString local;

    bool isEmpty() const { return local.isEmpty(); }
    // "{namespace}local", or "local" without a namespace.
    QString toString() const
    {
        if (ns.isEmpty())
            return local;
        QString text;
        text.reserve(ns.size() + local.size() + 2);
        text += QLatin1Char('{');
        text += ns;
        text += QLatin1Char('}');
        text += local;
        return text;
    }
    friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

inline size_t qHash(const QualifiedName& name, size_t seed = 0) noexcept
{
    return qHashMulti(seed, name.ns, name.local);
}

// The namespaces the service description and the messages use.
namespace xmlns {
inline const QString WSDL = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
inline const QString WSDL_SOAP11 = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
inline const QString WSDL_SOAP12 = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap12/");
inline const QString XSD = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString XSI = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
inline const QString SOAP11_ENVELOPE = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString SOAP12_ENVELOPE = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
inline const QString XML = QStringLiteral("http://www.w3.org/XML/1998/namespace");
} // namespace xmlns

} // namespace kivora::soap
