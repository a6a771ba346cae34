// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/soap/Fault.h"
#include "platform/soap/QualifiedName.h"
#include "platform/soap/ServiceDescription.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>

namespace kivora::soap {

class GuardedXmlReader;

// Reads the documents of a WSDL 1.1 service description, one at a time, and
// describes one port of it. It does no input or output: addDocument names the
// documents a document refers to, and the caller fetches them.
class WsdlReader {
public:
    enum class DocumentKind { Wsdl, Schema };
    struct Reference {
        QUrl url;
        DocumentKind kind;
        // For an included schema without a target namespace: the includer's.
        QString inheritedNamespace;
    };

    // Reads one document fetched from url. The first document read is the
    // WSDL whose address relative locations resolve against.
    Expected<QList<Reference>, Fault> addDocument(const QUrl& url, const QByteArray& bytes, DocumentKind kind,
                                                  const QString& inheritedNamespace = {});

    // The endpoint, SOAP version and operations of the named service's named port.
    Expected<ServiceDescription, Fault> describe(const QString& serviceName, const QString& portName) const;

private:
    struct Part {
        QString name;
        QualifiedName element;
        QualifiedName type;
    };
    struct PortTypeOperation {
        QualifiedName input;
        QualifiedName output;
    };
    struct BindingOperation {
        QString name;
        QString soapAction;
        // Unset when the operation names no style of its own.
        std::optional<BindingStyle> style;
        // Whether the input or output body is SOAP-encoded (use="encoded").
        bool inputEncoded = false;
        bool outputEncoded = false;
        QString inputNamespace;
        QString outputNamespace;
    };
    struct Binding {
        QualifiedName portType;
        std::optional<SoapVersion> version;
        BindingStyle style = BindingStyle::Document;
        QList<BindingOperation> operations;
    };
    struct Port {
        QString name;
        QualifiedName binding;
        QString address;
    };
    struct ChildDeclaration {
        QString name;
        QString ns;
        QualifiedName ref;
    };
    struct ComplexType {
        QualifiedName base;
        QList<ChildDeclaration> children;
    };
    struct ElementDeclaration {
        QualifiedName type;
        std::optional<ComplexType> inlineType;
    };
    struct SchemaContext {
        QString targetNamespace;
        bool qualifiedByDefault = false;
    };

    bool readDefinitions(GuardedXmlReader& reader, const QUrl& url, QList<Reference>& references);
    void readSchema(GuardedXmlReader& reader, const QUrl& url, const QString& inheritedNamespace,
                    QList<Reference>& references);
    ComplexType readComplexType(GuardedXmlReader& reader, const SchemaContext& schema);
    void readParticles(GuardedXmlReader& reader, const SchemaContext& schema, QList<ChildDeclaration>& children);
    void readMessage(GuardedXmlReader& reader, const QString& tns);
    void readPortType(GuardedXmlReader& reader, const QString& tns);
    void readBinding(GuardedXmlReader& reader, const QString& tns);
    void readService(GuardedXmlReader& reader);

    Expected<QList<WrapperChild>, QString> elementChildren(const QualifiedName& element) const;
    Expected<QList<WrapperChild>, QString> typeChildren(const ComplexType& type, int derivation) const;
    Expected<QList<WrapperChild>, QString> namedTypeChildren(const QualifiedName& type, int derivation) const;
    OperationDescription describeOperation(const Binding& binding, const BindingOperation& operation) const;

    QUrl _root;
    QHash<QualifiedName, QList<Part>> _messages;
    QHash<QualifiedName, QHash<QString, PortTypeOperation>> _portTypes;
    QHash<QualifiedName, Binding> _bindings;
    QHash<QString, QList<Port>> _services;
    QHash<QualifiedName, ElementDeclaration> _elements;
    QHash<QualifiedName, ComplexType> _types;
    QSet<QString> _namespaces;
};

} // namespace kivora::soap
