// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/WsdlReader.h"

#include "platform/soap/GuardedXmlReader.h"
#include "platform/soap/SoapLimits.h"

namespace kivora::soap {

namespace {

// Turns the documents of a service description into lookup tables, then joins those tables to
// describe one port. Each addDocument call walks one document, stores what it declares and returns
// the references it found, which the caller loads through further calls. describe comes after
// them, because it follows names from service to port, binding, port type, message and schema
// element, and these may sit in different documents. Names are not checked against each other
// while reading, so declarations may come in any order. A broken link up to the binding fails
// describe; one behind a single operation only marks that operation unsupported.
bool is(const GuardedXmlReader& reader, const QString& ns, QLatin1StringView local)
{
    return reader.namespaceUri() == ns && reader.localName() == local;
}

// Accepts the SOAP 1.1 and the SOAP 1.2 binding namespace, so the callers compare only the local
// name and readBinding alone tells the versions apart.
bool isSoapBinding(const GuardedXmlReader& reader)
{
    return reader.namespaceUri() == xmlns::WSDL_SOAP11 || reader.namespaceUri() == xmlns::WSDL_SOAP12;
}

// Only an exceeded limit gets the kind Limit; the other failures become Xml. The wording splits
// differently: malformed input is called malformed, while a limit reads as refused, with the
// reader's own text following.
Fault xmlFault(const GuardedXmlReader& reader, const QUrl& url)
{
    // User name and password are dropped from the address, so they do not end up in the fault's
    // text.
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    const Fault::Kind kind =
        reader.failure() == GuardedXmlReader::Failure::Limit ? Fault::Kind::Limit : Fault::Kind::Xml;
    // Built by appending, in one string: the address and the parser's text are not templates.
    QString text = reader.failure() == GuardedXmlReader::Failure::Malformed ? QStringLiteral("malformed XML")
                                                                            : QStringLiteral("XML refused");
    text.reserve(text.size() + where.size() + 160);
    text += QLatin1StringView(" in the service description from ");
    text += where;
    text += QLatin1StringView(": ");
    reader.appendFailureText(text);
    return {kind, std::move(text), {}, {}};
}

// A binding's or operation's style attribute: anything but "rpc" is document style.
BindingStyle styleNamed(QStringView style) { return style == u"rpc" ? BindingStyle::Rpc : BindingStyle::Document; }

Fault descriptionFault(const QString& text) { return {Fault::Kind::Description, text, {}, {}}; }

} // namespace

// The tables are filled during the walk itself, so a document that fails halfway has already
// stored the declarations read before the failure. The returned references are in document order
// and may repeat; nothing here tracks which documents were already read.
Expected<QList<WsdlReader::Reference>, Fault> WsdlReader::addDocument(const QUrl& url, const QByteArray& bytes,
                                                                      DocumentKind kind,
                                                                      const QString& inheritedNamespace)
{
    // Set once, by the first call, even if that document then fails to parse. The first call must
    // therefore be for the main WSDL, or describe resolves relative port addresses against the
    // wrong document.
    if (_root.isEmpty())
        _root = url;
    QList<Reference> references;
    GuardedXmlReader reader(bytes);
    bool recognised = false;
    while (reader.next()) {
        if (!reader.isStart())
            continue;
        if (kind == DocumentKind::Wsdl && is(reader, xmlns::WSDL, QLatin1StringView("definitions"))) {
            recognised = readDefinitions(reader, url, references);
        } else if (is(reader, xmlns::XSD, QLatin1StringView("schema"))) {
            // The requested kind is not checked here, so a schema is also accepted where a WSDL
            // import pointed to it. The reverse does not hold: a definitions root in a document
            // requested as Schema is not recognised.
            readSchema(reader, url, inheritedNamespace, references);
            recognised = true;
        } else {
            reader.skipElement();
        }
        // Only the root element matters. Its handler has walked its children by now, so the loop
        // ends after the first start element.
        break;
    }
    // Tested before the root check, because input that breaks off early also leaves recognised
    // false, and the XML failure is the more exact reason.
    if (reader.failed())
        return unexpected(xmlFault(reader, url));
    if (!recognised) {
        const QString expected =
            kind == DocumentKind::Wsdl ? QStringLiteral("a WSDL document") : QStringLiteral("an XML schema");
        return unexpected(
            descriptionFault(QStringLiteral("%1 is not %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), expected)));
    }
    return references;
}

bool WsdlReader::readDefinitions(GuardedXmlReader& reader, const QUrl& url, QList<Reference>& references)
{
    // Messages, port types and bindings of this document are stored under this namespace. Services
    // are the exception: they are kept by bare name.
    const QString tns = reader.attribute(QLatin1StringView("targetNamespace"));
    _namespaces.insert(tns);
    reader.forEachChild([&] {
        if (reader.namespaceUri() != xmlns::WSDL)
            return;
        const QStringView local = reader.localName();
        if (local == u"import") {
            const QStringView location = reader.attributeView(QLatin1StringView("location"));
            // Locations resolve against the address of the document that holds them, not against
            // _root, so a relative import in a subdirectory stays in that subdirectory.
            if (!location.isEmpty())
                references.append({url.resolved(QUrl(location.toString())), DocumentKind::Wsdl, {}});
        } else if (local == u"types") {
            // A types section may hold several schemas, each with its own target namespace. They
            // get no inherited namespace, since nothing included them.
            reader.forEachChild([&] {
                if (is(reader, xmlns::XSD, QLatin1StringView("schema")))
                    readSchema(reader, url, QString(), references);
            });
        } else if (local == u"message") {
            readMessage(reader, tns);
        } else if (local == u"portType") {
            readPortType(reader, tns);
        } else if (local == u"binding") {
            readBinding(reader, tns);
        } else if (local == u"service") {
            readService(reader);
        }
    });
    return true;
}

// Stores the global elements and named complex types of one schema, whether it stands alone or
// inside a types section. Bases, element types and refs are kept as names and looked up only by
// describe, so a schema may refer to another that has not been read yet.
void WsdlReader::readSchema(GuardedXmlReader& reader, const QUrl& url, const QString& inheritedNamespace,
                            QList<Reference>& references)
{
    SchemaContext schema;
    // The test is for presence, not emptiness: only a schema without the attribute takes the
    // includer's namespace. Included from a schema for urn:a, its element Login is stored as Login
    // in urn:a.
    schema.targetNamespace = reader.hasAttribute(QLatin1StringView("targetNamespace"))
                                 ? reader.attribute(QLatin1StringView("targetNamespace"))
                                 : inheritedNamespace;
    // An absent elementFormDefault counts as unqualified, so local elements then carry no
    // namespace unless their own form says otherwise.
    schema.qualifiedByDefault = reader.attributeView(QLatin1StringView("elementFormDefault")) == u"qualified";
    _namespaces.insert(schema.targetNamespace);
    reader.forEachChild([&] {
        if (reader.namespaceUri() != xmlns::XSD)
            return;
        const QStringView local = reader.localName();
        const bool import = local == u"import";
        if (import || local == u"include" || local == u"redefine") {
            // An import may name just a namespace, without a location. There is nothing to fetch
            // then, so no reference is made. An include or redefine passes on the effective
            // namespace, inherited or not, so it also reaches schemas included at second hand; an
            // import passes none.
            const QStringView location = reader.attributeView(QLatin1StringView("schemaLocation"));
            if (!location.isEmpty())
                references.append({url.resolved(QUrl(location.toString())), DocumentKind::Schema,
                                   import ? QString() : schema.targetNamespace});
        } else if (local == u"element") {
            // Taken before the children are walked, because the reader then stands on the child
            // elements and their attributes.
            const QString name = reader.attribute(QLatin1StringView("name"));
            ElementDeclaration element;
            if (reader.hasAttribute(QLatin1StringView("type")))
                element.type = reader.resolve(reader.attributeView(QLatin1StringView("type")));
            // A complex type written inside the element has no name to look up, so it is stored
            // with the element. elementChildren prefers it to a type attribute.
            reader.forEachChild([&] {
                if (is(reader, xmlns::XSD, QLatin1StringView("complexType")))
                    element.inlineType = readComplexType(reader, schema);
            });
            if (!name.isEmpty())
                _elements.insert({schema.targetNamespace, name}, element);
        } else if (local == u"complexType") {
            const QString name = reader.attribute(QLatin1StringView("name"));
            ComplexType type = readComplexType(reader, schema);
            // A type without a name could not be referred to, so it is left out. A second type
            // with the same qualified name replaces the first.
            if (!name.isEmpty())
                _types.insert({schema.targetNamespace, name}, type);
        }
    });
}

// Collects a type's child elements in order. Content groups may stand directly in the type or
// inside complexContent under an extension or restriction; attributes, annotations and other parts
// are passed over because readContent reacts only to the three group names.
WsdlReader::ComplexType WsdlReader::readComplexType(GuardedXmlReader& reader, const SchemaContext& schema)
{
    ComplexType type;
    const auto readContent = [&] {
        const QStringView local = reader.localName();
        if (local == u"sequence" || local == u"all" || local == u"choice")
            readParticles(reader, schema, type.children);
    };
    reader.forEachChild([&] {
        if (reader.namespaceUri() != xmlns::XSD)
            return;
        if (reader.localName() == u"complexContent") {
            reader.forEachChild([&] {
                if (reader.namespaceUri() != xmlns::XSD)
                    return;
                // With a base holding a and b, an extension that adds c records the base and c,
                // which typeChildren later turns into a, b, c. A restriction that lists only a
                // leaves base empty and yields just a; recording its base would list a twice.
                const bool extension = reader.localName() == u"extension";
                if (!extension && reader.localName() != u"restriction")
                    return;
                // A restriction lists every child it keeps; an extension adds to its base's.
                if (extension)
                    type.base = reader.resolve(reader.attributeView(QLatin1StringView("base")));
                reader.forEachChild([&] {
                    if (reader.namespaceUri() == xmlns::XSD)
                        readContent();
                });
            });
        } else {
            readContent();
        }
    });
    return type;
}

// Flattens nested groups into one list in document order, so a sequence of a, a choice of b or c,
// and d gives a, b, c, d. The alternatives of a choice are all listed, and how often an element
// may occur is not kept.
void WsdlReader::readParticles(GuardedXmlReader& reader, const SchemaContext& schema, QList<ChildDeclaration>& children)
{
    reader.forEachChild([&] {
        if (reader.namespaceUri() != xmlns::XSD)
            return;
        const QStringView local = reader.localName();
        if (local == u"element") {
            ChildDeclaration child;
            // A ref points to a global element, so its namespace comes from the resolved name and
            // the form settings play no part. typeChildren tells the two cases apart by whether
            // ref is empty.
            if (reader.hasAttribute(QLatin1StringView("ref"))) {
                child.ref = reader.resolve(reader.attributeView(QLatin1StringView("ref")));
            } else {
                child.name = reader.attribute(QLatin1StringView("name"));
                const QStringView form = reader.attributeView(QLatin1StringView("form"));
                // The element's own form overrides the schema default: with a qualified default,
                // form unqualified leaves ns empty. An empty or absent form falls back to the
                // default.
                const bool qualified = form.isEmpty() ? schema.qualifiedByDefault : form == u"qualified";
                if (qualified)
                    child.ns = schema.targetNamespace;
            }
            children.append(child);
        } else if (local == u"sequence" || local == u"choice" || local == u"all") {
            readParticles(reader, schema, children);
        }
    });
}

// Keeps the parts in document order, since document style takes its element from the first one and
// RPC style lists them all. A message without parts is stored with an empty list, which
// describeOperation treats like an unknown message.
void WsdlReader::readMessage(GuardedXmlReader& reader, const QString& tns)
{
    const QString name = reader.attribute(QLatin1StringView("name"));
    QList<Part> parts;
    reader.forEachChild([&] {
        if (!is(reader, xmlns::WSDL, QLatin1StringView("part")))
            return;
        Part part;
        part.name = reader.attribute(QLatin1StringView("name"));
        if (reader.hasAttribute(QLatin1StringView("element")))
            part.element = reader.resolve(reader.attributeView(QLatin1StringView("element")));
        if (reader.hasAttribute(QLatin1StringView("type")))
            part.type = reader.resolve(reader.attributeView(QLatin1StringView("type")));
        parts.append(part);
    });
    _messages.insert({tns, name}, parts);
}

// Operations are keyed by name alone, so of two with the same name in one port type the later one
// is kept. A one-way operation leaves its output name empty.
void WsdlReader::readPortType(GuardedXmlReader& reader, const QString& tns)
{
    const QString name = reader.attribute(QLatin1StringView("name"));
    QHash<QString, PortTypeOperation> operations;
    reader.forEachChild([&] {
        if (!is(reader, xmlns::WSDL, QLatin1StringView("operation")))
            return;
        const QString operationName = reader.attribute(QLatin1StringView("name"));
        PortTypeOperation operation;
        reader.forEachChild([&] {
            if (is(reader, xmlns::WSDL, QLatin1StringView("input")))
                operation.input = reader.resolve(reader.attributeView(QLatin1StringView("message")));
            else if (is(reader, xmlns::WSDL, QLatin1StringView("output")))
                operation.output = reader.resolve(reader.attributeView(QLatin1StringView("message")));
        });
        operations.insert(operationName, operation);
    });
    _portTypes.insert({tns, name}, operations);
}

// Reads how a port type is carried over SOAP. The SOAP details sit in child elements of the SOAP
// namespaces, mixed with the WSDL operation elements, and both are handled in one walk.
void WsdlReader::readBinding(GuardedXmlReader& reader, const QString& tns)
{
    const QString name = reader.attribute(QLatin1StringView("name"));
    Binding binding;
    binding.portType = reader.resolve(reader.attributeView(QLatin1StringView("type")));
    reader.forEachChild([&] {
        if (isSoapBinding(reader) && reader.localName() == u"binding") {
            // This is the only place that sets version. A binding for another protocol leaves it
            // unset, and describe uses that to refuse the port.
            binding.version = reader.namespaceUri() == xmlns::WSDL_SOAP12 ? SoapVersion::Soap12 : SoapVersion::Soap11;
            binding.style = styleNamed(reader.attributeView(QLatin1StringView("style")));
            return;
        }
        if (!is(reader, xmlns::WSDL, QLatin1StringView("operation")))
            return;
        BindingOperation operation;
        operation.name = reader.attribute(QLatin1StringView("name"));
        reader.forEachChild([&] {
            if (isSoapBinding(reader) && reader.localName() == u"operation") {
                operation.soapAction = reader.attribute(QLatin1StringView("soapAction"));
                const QStringView style = reader.attributeView(QLatin1StringView("style"));
                // Left unset rather than filled with the binding's style, so describeOperation
                // applies the fallback once the whole binding is known, wherever the SOAP binding
                // element stood.
                operation.style = style.isEmpty() ? std::nullopt : std::optional(styleNamed(style));
                return;
            }
            // Remembered before descending, because inside the next walk the reader stands on the
            // body element and no longer shows which side it belongs to.
            const bool input = is(reader, xmlns::WSDL, QLatin1StringView("input"));
            const bool output = is(reader, xmlns::WSDL, QLatin1StringView("output"));
            if (!input && !output)
                return;
            // Only the body element counts; SOAP headers are passed over. A body without a use
            // attribute is taken as not encoded. The namespace matters only to RPC style, where it
            // qualifies the wrapper element.
            reader.forEachChild([&] {
                if (!isSoapBinding(reader) || reader.localName() != u"body")
                    return;
                (input ? operation.inputEncoded : operation.outputEncoded) =
                    reader.attributeView(QLatin1StringView("use")) == u"encoded";
                (input ? operation.inputNamespace : operation.outputNamespace) =
                    reader.attribute(QLatin1StringView("namespace"));
            });
        });
        binding.operations.append(operation);
    });
    _bindings.insert({tns, name}, binding);
}

void WsdlReader::readService(GuardedXmlReader& reader)
{
    const QString name = reader.attribute(QLatin1StringView("name"));
    // Creates the entry even if the service has no ports, so describe can tell an empty service
    // from an unknown one. Ports add up if the same name is read again. The reference stays valid
    // only while nothing else is inserted into _services.
    QList<Port>& ports = _services[name];
    reader.forEachChild([&] {
        if (!is(reader, xmlns::WSDL, QLatin1StringView("port")))
            return;
        Port port;
        port.name = reader.attribute(QLatin1StringView("name"));
        port.binding = reader.resolve(reader.attributeView(QLatin1StringView("binding")));
        reader.forEachChild([&] {
            // Only a SOAP address is taken. A port with another kind of address keeps an empty
            // one, which describe reports.
            if (isSoapBinding(reader) && reader.localName() == u"address")
                port.address = reader.attribute(QLatin1StringView("location"));
        });
        ports.append(port);
    });
}

// Follows the chain from service to port to binding and stops at the first link that is missing,
// with a fault that names it. Where a wrong name was asked for, the fault lists those that exist.
Expected<ServiceDescription, Fault> WsdlReader::describe(const QString& serviceName, const QString& portName) const
{
    const auto service = _services.constFind(serviceName);
    if (service == _services.cend()) {
        QStringList names = _services.keys();
        // The hash gives its keys in no fixed order; sorting keeps the message the same from run
        // to run.
        names.sort();
        return unexpected(descriptionFault(
            QStringLiteral("the service description has no service %1 (it has: %2)")
                .arg(serviceName, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")))));
    }
    // Points into the list held by _services, which this const method does not change. If two
    // ports share the name, the last one is used.
    const Port* port = nullptr;
    QStringList portNames;
    for (const Port& candidate : *service) {
        portNames.append(candidate.name);
        if (candidate.name == portName)
            port = &candidate;
    }
    if (!port)
        return unexpected(descriptionFault(
            QStringLiteral("service %1 has no port %2 (it has: %3)")
                .arg(serviceName, portName,
                     portNames.isEmpty() ? QStringLiteral("none") : portNames.join(QStringLiteral(", ")))));
    const auto binding = _bindings.constFind(port->binding);
    if (binding == _bindings.cend())
        return unexpected(
            descriptionFault(QStringLiteral("port %1 names the binding %2, which the service description lacks")
                                 .arg(portName, port->binding.toString())));
    if (!binding->version)
        return unexpected(
            descriptionFault(QStringLiteral("binding %1 is not a SOAP binding").arg(port->binding.toString())));
    if (port->address.isEmpty())
        return unexpected(descriptionFault(QStringLiteral("port %1 has no SOAP address").arg(portName)));

    ServiceDescription description;
    // A relative address such as /ws takes scheme and host from the first document, even if the
    // port was read from an imported one. An absolute address stays as it is.
    description.endpoint = _root.resolved(QUrl(port->address));
    // Checked after resolving, since a relative address has no scheme of its own.
    const QString scheme = description.endpoint.scheme();
    if (scheme != u"http" && scheme != u"https")
        return unexpected(descriptionFault(
            QStringLiteral("port %1 has the address %2, which is not http or https").arg(portName, port->address)));
    description.version = *binding->version;
    description.namespaces = _namespaces;
    // An operation that cannot be used is still listed, with its reason in unsupported, so it does
    // not block the other operations of the port.
    for (const BindingOperation& operation : binding->operations)
        description.operations.insert(operation.name, describeOperation(*binding, operation));
    return description;
}

// Works out the wrapper elements and their children for request and response. On a problem it
// returns early with unsupported set, and the fields not reached keep their defaults.
OperationDescription WsdlReader::describeOperation(const Binding& binding, const BindingOperation& operation) const
{
    OperationDescription result;
    result.name = operation.name;
    result.soapAction = operation.soapAction;
    result.style = operation.style.value_or(binding.style);
    // Encoding on either side rules out the operation, since a call needs both its request and its
    // reply.
    if (operation.inputEncoded || operation.outputEncoded) {
        result.unsupported =
            QStringLiteral("operation %1 uses SOAP encoding (use=\"encoded\"), which this client does not speak")
                .arg(operation.name);
        return result;
    }
    const auto portType = _portTypes.constFind(binding.portType);
    const auto abstract = portType == _portTypes.cend() ? nullptr : &*portType;
    if (!abstract || !abstract->contains(operation.name)) {
        result.unsupported = QStringLiteral("operation %1 is missing from port type %2")
                                 .arg(operation.name, binding.portType.toString());
        return result;
    }
    const PortTypeOperation& messages = abstract->value(operation.name);
    // value yields an empty list for a name that is not in the table, so a missing message and one
    // without parts look the same from here on.
    const QList<Part> input = _messages.value(messages.input);
    const QList<Part> output = _messages.value(messages.output);

    // RPC style needs no schema: the wrapper is named after the operation and its children after
    // the parts, without a namespace. GetUser with a part id gives the request element GetUser
    // holding id, and the response element GetUserResponse.
    if (result.style == BindingStyle::Rpc) {
        result.requestElement = {operation.inputNamespace, operation.name};
        result.responseElement = {operation.outputNamespace, operation.name + QStringLiteral("Response")};
        for (const Part& part : input)
            result.requestChildren.append({part.name, {}});
        for (const Part& part : output)
            result.responseChildren.append({part.name, {}});
        return result;
    }

    // Document style: the message's first part names a global element, which is the wrapper, and
    // its type supplies the children. Returns false after setting unsupported; a message without
    // parts succeeds and leaves element and children empty.
    const auto wrapper = [&](const QList<Part>& parts, const QualifiedName& message, QualifiedName& element,
                             QList<WrapperChild>& children) -> bool {
        if (parts.isEmpty())
            return true; // an operation without input or output message
        if (parts.first().element.isEmpty()) {
            result.unsupported = QStringLiteral("message %1 of operation %2 has a part without an element")
                                     .arg(message.toString(), operation.name);
            return false;
        }
        element = parts.first().element;
        const auto found = elementChildren(element);
        if (!found) {
            result.unsupported = QStringLiteral("operation %1: %2").arg(operation.name, found.error());
            return false;
        }
        children = found.value();
        return true;
    };
    // The response is looked at only if the request worked out, so the reason for the request is
    // not overwritten by a second one.
    if (wrapper(input, messages.input, result.requestElement, result.requestChildren))
        wrapper(output, messages.output, result.responseElement, result.responseChildren);
    return result;
}

// Finds the children of a global element through its inline type or its named type. The error is
// plain text, which describeOperation prefixes with the operation's name.
Expected<QList<WrapperChild>, QString> WsdlReader::elementChildren(const QualifiedName& element) const
{
    const auto declaration = _elements.constFind(element);
    if (declaration == _elements.cend())
        return unexpected(QStringLiteral("the schema declares no element %1").arg(element.toString()));
    if (declaration->inlineType)
        return typeChildren(*declaration->inlineType, 0);
    // An element declared with neither a type nor an inline complex type is a valid empty wrapper,
    // not an error.
    if (declaration->type.isEmpty())
        return QList<WrapperChild>();
    return namedTypeChildren(declaration->type, 0);
}

// Calls typeChildren, which calls back here for the base, so derivation counts the steps from the
// first type. Only complex types are in the table; an element of a simple type such as xs:string
// therefore ends in the error below.
Expected<QList<WrapperChild>, QString> WsdlReader::namedTypeChildren(const QualifiedName& type, int derivation) const
{
    // Also ends the recursion if types derive from each other in a circle. The first type counts
    // 0, so exactly MAX_TYPE_DERIVATION bases are allowed and the next one is refused.
    if (derivation > SoapLimits::MAX_TYPE_DERIVATION)
        return unexpected(QStringLiteral("type %1 derives from more than %2 base types")
                              .arg(type.toString(), QString::number(SoapLimits::MAX_TYPE_DERIVATION)));
    const auto found = _types.constFind(type);
    if (found == _types.cend())
        return unexpected(QStringLiteral("the schema declares no complex type %1").arg(type.toString()));
    return typeChildren(*found, derivation);
}

// Puts the inherited children before the type's own, the order in which an extended type's content
// appears in XML. An error anywhere up the chain is returned unchanged, without a partial list.
Expected<QList<WrapperChild>, QString> WsdlReader::typeChildren(const ComplexType& type, int derivation) const
{
    QList<WrapperChild> children;
    if (!type.base.isEmpty()) {
        auto base = namedTypeChildren(type.base, derivation + 1);
        if (!base)
            return base;
        children = base.value();
    }
    for (const ChildDeclaration& child : type.children) {
        if (!child.ref.isEmpty())
            children.append({child.ref.local, child.ref.ns});
        else
            children.append({child.name, child.ns});
    }
    return children;
}

} // namespace kivora::soap
