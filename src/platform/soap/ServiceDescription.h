// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/QualifiedName.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace kivora::soap {

enum class SoapVersion { Soap11, Soap12 };
enum class BindingStyle { Document, Rpc };

// One child element of a request or response wrapper, as the schema declares it.
struct WrapperChild {
    QString name;
    // The child's namespace when it is qualified; empty when unqualified.
    QString ns;
};

// What the service description says about one operation of the chosen port.
struct OperationDescription {
    QString name;
    QString soapAction;
    BindingStyle style = BindingStyle::Document;
    QualifiedName requestElement;
    QList<WrapperChild> requestChildren;
    QualifiedName responseElement;
    QList<WrapperChild> responseChildren;
    // Set when the operation cannot be called (encoded use, missing schema
    // element); the reason is the call's fault.
    QString unsupported;
};

// The endpoint and encoding of one service port, taken from its WSDL.
struct ServiceDescription {
    QUrl endpoint;
    SoapVersion version = SoapVersion::Soap11;
    QHash<QString, OperationDescription> operations;
    // The target namespaces of the description's documents: children in any
    // of them, or in none, are read as the record's fields.
    QSet<QString> namespaces;
};

} // namespace kivora::soap
