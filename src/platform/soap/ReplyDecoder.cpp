// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/ReplyDecoder.h"

#include "platform/soap/GuardedXmlReader.h"
#include "platform/soap/QualifiedName.h"
#include "platform/soap/SoapLimits.h"
#include "platform/soap/XsdValues.h"

namespace kivora::soap {

namespace {

// Limits the detail quoted in a fault's description, in UTF-16 units; Fault::detail keeps the
// longer text.
constexpr qsizetype MAX_DETAIL_SHOWN = 500;

// Accepts SOAP 1.1 and 1.2 alike. Envelope, Body and Fault are each tested on their own, so their
// versions are not compared with one another.
bool isEnvelopeNamespace(QStringView ns) { return ns == xmlns::SOAP11_ENVELOPE || ns == xmlns::SOAP12_ENVELOPE; }

// Up to this many namespaces are compared one by one instead of copying the
// element's namespace for a look-up; a description has one or a few.
constexpr qsizetype NAMESPACES_COMPARED = 8;

// Children in no namespace, or in one of the description's documents, are the record's fields.
bool inKnownNamespace(const GuardedXmlReader& reader, const ServiceDescription& service)
{
    const QStringView ns = reader.namespaceUri();
    if (ns.isEmpty())
        return true;
    if (service.namespaces.size() > NAMESPACES_COMPARED)
        return service.namespaces.contains(ns.toString());
    for (const QString& known : service.namespaces) {
        if (known == ns)
            return true;
    }
    return false;
}

bool isNil(const GuardedXmlReader& reader)
{
    // Both XML Schema spellings of true count, with blanks around them allowed; "false" or "0"
    // means the element has a value.
    const QStringView nil = reader.attributeView(xmlns::XSI, QLatin1StringView("nil")).trimmed();
    return nil == u"true" || nil == u"1";
}

// Appends all character data below the current element, each run followed by a blank.
void appendTexts(GuardedXmlReader& reader, QString& text)
{
    // Elements recurse and text is appended in document order. The blank keeps neighbours apart:
    // <a>x</a><b>y</b> gives "x y ", not "xy".
    reader.forEachChild([&] { appendTexts(reader, text); },
                        [&] {
                            // Tested before appending, so the last run may carry the text past the
                            // limit; later runs are passed over while the walk goes on.
                            if (text.size() < SoapLimits::MAX_TEXT_LENGTH) {
                                text += reader.text();
                                text += QLatin1Char(' ');
                            }
                        });
}

// All character data below the current element, whitespace simplified.
QString flattenedText(GuardedXmlReader& reader)
{
    QString text;
    appendTexts(reader, text);
    return text.simplified();
}

// Calls take at each element named local below the current one, at any depth.
template <typename Take>
void forEachNamed(GuardedXmlReader& reader, QLatin1StringView local, Take&& take)
{
    // A match is left to take and not searched further here; any other element is searched in
    // turn, which is how Value is found both in Code and in Code/Subcode.
    reader.forEachChild([&] {
        if (reader.localName() == local)
            take();
        else
            forEachNamed(reader, local, take);
    });
}

// Reads the Fault element the reader is at (SOAP 1.1 or 1.2).
Fault readFault(GuardedXmlReader& reader)
{
    // Children are matched by local name alone, so the unqualified ones of SOAP 1.1 and the
    // qualified ones of 1.2 pass through the same branches. The description is put together after
    // the loop, because it needs the code, reason and detail whatever their order.
    Fault fault;
    fault.kind = Fault::Kind::Soap;
    QString reason;
    reader.forEachChild([&] {
        const QStringView local = reader.localName();
        if (local == u"faultcode") {
            fault.code = reader.readText().trimmed();
        } else if (local == u"faultstring") {
            reason = reader.readText().trimmed();
        } else if (local == u"detail" || local == u"Detail") {
            fault.detail = flattenedText(reader);
        } else if (local == u"Code") {
            // SOAP 1.2: Code/Value, with optional Subcode/Value.
            forEachNamed(reader, QLatin1StringView("Value"), [&] {
                const QString value = reader.readText().trimmed();
                // Codes are joined from the outside in: Value "env:Sender" with Subcode/Value
                // "m:BadDate" gives "env:Sender/m:BadDate".
                fault.code = fault.code.isEmpty() ? value : fault.code + QLatin1Char('/') + value;
            });
        } else if (local == u"Reason") {
            forEachNamed(reader, QLatin1StringView("Text"), [&] {
                const QString text = reader.readText().trimmed();
                // SOAP 1.2 may give the reason in several languages; the first text that is not
                // empty is kept.
                if (reason.isEmpty())
                    reason = text;
            });
        }
    });
    fault.description = QStringLiteral("SOAP fault %1: %2")
                            .arg(fault.code.isEmpty() ? QStringLiteral("(no code)") : fault.code,
                                 reason.isEmpty() ? QStringLiteral("(no reason given)") : reason);
    if (!fault.detail.isEmpty()) {
        QString shown = fault.detail.left(MAX_DETAIL_SHOWN);
        // A detail of 500 units is shown whole; one of 501 loses its last unit and gets the dots.
        if (shown.size() < fault.detail.size())
            shown += QStringLiteral("...");
        fault.description += QStringLiteral(" (detail: %1)").arg(shown);
    }
    return fault;
}

// Turns elements into records by recursion: readRecord calls readField for each child, and
// readField calls readRecord for nested records. A value that does not fit adds a note and does
// not fail the reply; XML errors stay in the reader, for the caller to check.
class Decoder {
    // A record carries a few fields at least: room for them at the first one.
    static constexpr std::size_t FIELDS_RESERVED = 8;

public:
    // All three are held by reference and must outlive the decoder. The context's service and
    // catalog are dereferenced without a test, so both must be set.
    Decoder(GuardedXmlReader& reader, const ReplyContext& context, QStringList& notes)
        : _reader(reader), _context(context), _notes(notes)
    {}

    // Reads the children of the element the reader is at into a record.
    DecodedRecord readRecord(const QString& recordName)
    {
        // If the reader fails midway, the record holds what was read up to then; callers must look
        // at failed() before trusting it.
        DecodedRecord record;
        record.recordName = recordName;
        _reader.forEachChild([&] { readField(record); });
        return record;
    }

private:
    // Callers return right after this without calling slot(), so the value complained about is not
    // stored.
    void note(const QString& recordName, const QString& field, const QString& why)
    {
        _notes.append(QStringLiteral("%1.%2: %3, left at its initial value").arg(recordName, field, why));
    }

    // Finds the field by name or adds it at the end, so a repeated element keeps the place of its
    // first appearance. The reference is good until the next field is added to this record.
    static DecodedField& slot(DecodedRecord& record, const QString& name, FieldType type)
    {
        if (record.fields.empty())
            record.fields.reserve(FIELDS_RESERVED);
        for (DecodedField& f : record.fields) {
            if (f.name == name) {
                // A repeated Collection element adds to what is there, so three such elements give
                // one field with three records. For other types the old value is cleared and the
                // last one counts.
                if (type != FieldType::Collection)
                    f.value = DecodedValue{};
                f.value.type = type;
                return f;
            }
        }
        record.fields.push_back({name, DecodedValue{}});
        record.fields.back().value.type = type;
        return record.fields.back();
    }

    void readField(DecodedRecord& record)
    {
        // Elements of a foreign namespace, fields the catalog does not know and nil elements are
        // passed over without a note, so additions to the service do not disturb decoding. An
        // empty Text element is different from a nil one: it stores an empty string.
        if (!inKnownNamespace(_reader, *_context.service))
            return;
        const std::optional<FieldShape> shape = _context.catalog->field(record.recordName, _reader.localName());
        if (!shape || isNil(_reader))
            return;
        // The catalog's own copy of the element's name.
        const QString& name = shape->name;
        if (shape->type == FieldType::Record || shape->type == FieldType::Collection) {
            // A field whose record type the catalog lacks is also left out silently.
            if (!_context.catalog->hasRecord(shape->recordName))
                return;
            // Read in full before slot() is called, so a reader failure inside it leaves the outer
            // record unchanged.
            DecodedRecord nested = readRecord(shape->recordName);
            if (_reader.failed())
                return;
            DecodedField& field = slot(record, name, shape->type);
            if (shape->type == FieldType::Record)
                field.value.records.clear();
            field.value.records.push_back(std::move(nested));
            return;
        }
        bool hadElements = false;
        const QString text = _reader.readText(&hadElements);
        // Tested before hadElements and the parsers, so broken XML is reported by the reader's
        // fault and not as a misfit value.
        if (_reader.failed())
            return;
        if (hadElements) {
            note(record.recordName, name, QStringLiteral("element content where a value was expected"));
            return;
        }
        DecodedValue value;
        // The assignment at the end replaces the slot's whole value, its type included, so the
        // type has to be set here too.
        value.type = shape->type;
        switch (shape->type) {
        case FieldType::Text:
            value.text = text;
            break;
        case FieldType::Int: {
            const auto number = parseXsdInt(text);
            if (!number) {
                note(record.recordName, name, QStringLiteral("\"%1\" is not a 32-bit integer").arg(text.left(40)));
                return;
            }
            // An integer out of range is kept as the parser adjusted it, with a note; text that is
            // no integer at all is dropped above.
            if (number->clamped)
                _notes.append(QStringLiteral("%1.%2: \"%3\" is beyond the 32-bit range, read as %4")
                                  .arg(record.recordName, name, text.trimmed().left(40))
                                  .arg(number->value));
            value.number = number->value;
            break;
        }
        case FieldType::Flag: {
            const auto flag = parseXsdBoolean(text);
            if (!flag) {
                note(record.recordName, name, QStringLiteral("\"%1\" is not a boolean").arg(text.left(40)));
                return;
            }
            value.flag = *flag;
            break;
        }
        case FieldType::DateTime: {
            const auto dateTime = parseXsdDateTime(text);
            if (!dateTime) {
                note(record.recordName, name, QStringLiteral("\"%1\" is not a date and time").arg(text.left(40)));
                return;
            }
            value.dateTime = *dateTime;
            break;
        }
        // Handled before the switch; listed so that it names every FieldType and needs no default.
        case FieldType::Record:
        case FieldType::Collection:
            return;
        }
        // Reached once the text has parsed, so a misfit value creates no field.
        slot(record, name, shape->type).value = std::move(value);
    }

    GuardedXmlReader& _reader;
    const ReplyContext& _context;
    QStringList& _notes;
};

Fault readerFault(const GuardedXmlReader& reader, const QString& source)
{
    // Built by appending, in one string: the address and the parser's text are not templates.
    const bool limit = reader.failure() == GuardedXmlReader::Failure::Limit;
    // To be called after the reader has failed. A limit gets its own fault kind; malformed and
    // refused XML share Kind::Xml and differ in wording, as in "malformed XML in the reply from X:
    // ...".
    QString text = limit ? QStringLiteral("reply from ")
                   : reader.failure() == GuardedXmlReader::Failure::Malformed
                       ? QStringLiteral("malformed XML in the reply from ")
                       : QStringLiteral("XML refused in the reply from ");
    text.reserve(text.size() + source.size() + 160);
    text += source;
    text += limit ? QLatin1StringView(" exceeds a limit: ") : QLatin1StringView(": ");
    reader.appendFailureText(text);
    return {limit ? Fault::Kind::Limit : Fault::Kind::Xml, std::move(text), {}, {}};
}

Fault replyFault(const QString& text) { return {Fault::Kind::Reply, text, {}, {}}; }

// Where enterBody left the reader; only AtBodyChild goes on.
enum class BodyEntry {
    AtBodyChild, // at the first element child of Body
    EmptyBody, // Body has no element child
    NoDocument, // no element at all
    NotEnvelope, // at a root element that is not a SOAP envelope
    NoBody, // the envelope has no Body
    ReaderFailed, // the XML is malformed or refused
};

// Moves the reader to the first element child of Body. The fault texts are
// the caller's: decodeFault has no use for them.
BodyEntry enterBody(GuardedXmlReader& reader)
{
    // The first token must be the root element. If it is not, the reader's state tells broken XML
    // from a reply without any element.
    if (!reader.next() || !reader.isStart())
        return reader.failed() ? BodyEntry::ReaderFailed : BodyEntry::NoDocument;
    if (!isEnvelopeNamespace(reader.namespaceUri()) || reader.localName() != u"Envelope")
        return BodyEntry::NotEnvelope;
    // Envelope children: Header (skipped), then Body.
    std::optional<bool> inBody;
    // Returning true goes on to the next child; returning false stops the walk with the reader
    // where it is. Both levels return false once in Body, which leaves the reader at Body's first
    // child for the caller.
    reader.forEachChild([&] {
        if (!isEnvelopeNamespace(reader.namespaceUri()) || reader.localName() != u"Body")
            return true;
        // inBody has three states: unset while no Body was seen, false for a Body without element
        // children, true once a child is found.
        inBody = false;
        reader.forEachChild([&] {
            inBody = true;
            return false;
        });
        return false;
    });
    // A failure inside Body may leave inBody false; without the failed() test it would be reported
    // as an empty body.
    if (inBody && !reader.failed())
        return *inBody ? BodyEntry::AtBodyChild : BodyEntry::EmptyBody;
    return reader.failed() ? BodyEntry::ReaderFailed : BodyEntry::NoBody;
}

// Reads to the end, so that a reply cut short or broken after its result still fails.
bool readToEnd(GuardedXmlReader& reader)
{
    while (reader.next()) {
    }
    return !reader.failed();
}

std::optional<Fault> finish(GuardedXmlReader& reader, const QString& source)
{
    // Run after a fault or a result has been decoded, so broken XML further on outweighs what was
    // already read.
    if (!readToEnd(reader))
        return readerFault(reader, source);
    return std::nullopt;
}

} // namespace

Expected<DecodedReply, Fault> decodeReply(const QByteArray& reply, const ReplyContext& context)
{
    // Checked before the reader is built, so an oversized reply is not parsed at all.
    if (reply.size() > SoapLimits::MAX_REPLY_BYTES)
        return unexpected(Fault{Fault::Kind::Limit,
                                QStringLiteral("reply from %1 larger than %2 bytes")
                                    .arg(context.source, QString::number(SoapLimits::MAX_REPLY_BYTES)),
                                {},
                                {}});
    GuardedXmlReader reader(reply);
    switch (enterBody(reader)) {
    case BodyEntry::AtBodyChild:
        break;
    case BodyEntry::EmptyBody:
        return unexpected(replyFault(QStringLiteral("the SOAP body from %1 is empty").arg(context.source)));
    case BodyEntry::NoDocument:
        return unexpected(replyFault(QStringLiteral("empty reply from %1").arg(context.source)));
    case BodyEntry::NotEnvelope:
        return unexpected(replyFault(QStringLiteral("the reply from %1 is not a SOAP envelope (it begins with %2)")
                                         .arg(context.source, reader.name().toString())));
    case BodyEntry::NoBody:
        return unexpected(replyFault(QStringLiteral("the SOAP envelope from %1 has no body").arg(context.source)));
    case BodyEntry::ReaderFailed:
        return unexpected(readerFault(reader, context.source));
    }
    // Must come before the check of the response element, which would report a SOAP fault as an
    // unexpected element.
    if (isEnvelopeNamespace(reader.namespaceUri()) && reader.localName() == u"Fault") {
        Fault fault = readFault(reader);
        if (const auto broken = finish(reader, context.source))
            return unexpected(*broken);
        return unexpected(fault);
    }

    const OperationDescription& operation = *context.operation;
    // Namespace and local name must both match. An operation without a response element accepts
    // whatever Body holds first.
    if (!operation.responseElement.isEmpty() && (reader.namespaceUri() != operation.responseElement.ns ||
                                                 reader.localName() != operation.responseElement.local))
        return unexpected(
            replyFault(QStringLiteral("the reply from %1 carries %2 where %3 was expected")
                           .arg(context.source, reader.name().toString(), operation.responseElement.toString())));

    DecodedReply decoded;
    // Without a record name, a catalog or a matching record in it, the result is read as plain
    // text into decoded.value.
    const bool toRecord =
        !context.resultRecord.isEmpty() && context.catalog && context.catalog->hasRecord(context.resultRecord);
    // Set in advance, so a nil or absent return element still yields a record with its name and no
    // fields.
    if (toRecord)
        decoded.record = DecodedRecord{context.resultRecord, {}};
    // The first response child of the description names the return element. If there is none, the
    // first child in a known namespace is taken.
    const QString returnName =
        operation.responseChildren.isEmpty() ? QString() : operation.responseChildren.first().name;
    bool found = false;
    reader.forEachChild([&] {
        if (found || !inKnownNamespace(reader, *context.service) ||
            (!returnName.isEmpty() && reader.localName() != returnName))
            return;
        // Set before the nil test, so that a nil result counts as the result and a later sibling
        // cannot take its place.
        found = true;
        if (isNil(reader))
            return;
        if (toRecord) {
            Decoder decoder(reader, context, decoded.notes);
            decoded.record = decoder.readRecord(context.resultRecord);
        } else {
            decoded.value = reader.readText();
        }
    });
    // This also catches a reader failure inside readRecord or readText above, whose results are
    // not checked there.
    if (const auto broken = finish(reader, context.source))
        return unexpected(*broken);
    return decoded;
}

// Gives a fault only for a complete, well-formed SOAP fault. Everything else, including an
// oversized or broken reply, yields nullopt without a reason, unlike decodeReply.
std::optional<Fault> decodeFault(const QByteArray& reply)
{
    if (reply.size() > SoapLimits::MAX_REPLY_BYTES)
        return std::nullopt;
    GuardedXmlReader reader(reply);
    if (enterBody(reader) != BodyEntry::AtBodyChild)
        return std::nullopt;
    if (!isEnvelopeNamespace(reader.namespaceUri()) || reader.localName() != u"Fault")
        return std::nullopt;
    Fault fault = readFault(reader);
    // A fault followed by broken XML is discarded, even though its code and reason were read.
    if (!readToEnd(reader))
        return std::nullopt;
    return fault;
}

} // namespace kivora::soap
