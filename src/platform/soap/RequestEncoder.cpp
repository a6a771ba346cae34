// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/RequestEncoder.h"

#include "platform/soap/XsdValues.h"

#include <QDateTime>
#include <QXmlStreamWriter>

namespace kivora::soap {

namespace {

// Turns one call into a request body and its HTTP header values. encodeRequest first checks the
// number and types of the arguments, so that nothing is written for a call that cannot be sent,
// then streams the envelope straight into the result's body, with argumentText giving each value
// its text. The SOAP version picks the envelope's namespace, the content type and the place of the
// action.
QString argumentText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return xsdText(value.toDateTime());
    default:
        return value.toString();
    }
}

// A type added here also needs a fitting text in argumentText, whose default case falls back on
// QVariant's own conversion.
bool isWritable(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

Expected<EncodedRequest, Fault> encodeRequest(const ServiceDescription& service, const OperationDescription& operation,
                                              const QVariantList& arguments)
{
    // Fewer arguments than children are accepted: with three children and two arguments the last
    // child is left out. More would index past requestChildren in the writing loop.
    if (arguments.size() > operation.requestChildren.size())
        return unexpected(Fault{Fault::Kind::Usage,
                                QStringLiteral("operation %1 takes %2 arguments, not %3")
                                    .arg(operation.name, QString::number(operation.requestChildren.size()),
                                         QString::number(arguments.size())),
                                {},
                                {}});
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].isNull() && !isWritable(arguments[i]))
            return unexpected(Fault{Fault::Kind::Usage,
                                    QStringLiteral("argument %1 of operation %2 is of a type that cannot be sent (%3)")
                                        .arg(i + 1)
                                        .arg(operation.name, QString::fromLatin1(arguments[i].typeName())),
                                    {},
                                    {}});
    }

    const bool soap12 = service.version == SoapVersion::Soap12;
    const QString envelopeNs = soap12 ? xmlns::SOAP12_ENVELOPE : xmlns::SOAP11_ENVELOPE;
    EncodedRequest request;
    QXmlStreamWriter writer(&request.body);
    writer.writeStartDocument();
    writer.writeNamespace(envelopeNs, QStringLiteral("soap"));
    writer.writeStartElement(envelopeNs, QStringLiteral("Envelope"));
    writer.writeStartElement(envelopeNs, QStringLiteral("Body"));
    // Declared before the start element, the prefix m belongs to the wrapper, and children in the
    // same namespace reuse it.
    if (!operation.requestElement.ns.isEmpty())
        writer.writeNamespace(operation.requestElement.ns, QStringLiteral("m"));
    writer.writeStartElement(operation.requestElement.ns, operation.requestElement.local);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Skipping keeps i in step with requestChildren: for 5, null, true the first and third
        // children are written. An empty text is not null and gives an empty element.
        if (arguments[i].isNull())
            continue;
        const WrapperChild& child = operation.requestChildren[i];
        if (child.ns.isEmpty())
            writer.writeTextElement(child.name, argumentText(arguments[i]));
        else
            writer.writeTextElement(child.ns, child.name, argumentText(arguments[i]));
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();

    // A quote inside the action would end the quoted value early, so it becomes %22. An empty
    // action gives just the two quotes.
    const QByteArray action = '"' + operation.soapAction.toUtf8().replace('"', "%22") + '"';
    if (soap12) {
        request.contentType = QByteArrayLiteral("application/soap+xml; charset=utf-8");
        if (!operation.soapAction.isEmpty())
            request.contentType += "; action=" + action;
    } else {
        request.contentType = QByteArrayLiteral("text/xml; charset=utf-8");
        request.soapAction = action;
    }
    return request;
}

} // namespace kivora::soap
