// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/GuardedXmlReader.h"

#include "platform/soap/SoapLimits.h"

#include <charconv>
#include <initializer_list>

namespace kivora::soap {

namespace {

// A document declares a few namespaces, mostly on its root: room for them at
// the first declaration instead of growing one by one.
constexpr std::size_t BINDINGS_RESERVED = 8;

void appendNumber(QString& text, qint64 value)
{
    // The longest qint64 takes 20 characters, sign included, and to_chars() writes no terminator,
    // so the result needs no error check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(QLatin1StringView(digits, end - digits));
}

} // namespace

// Without namespace processing, name() would give no namespace and the prefix bindings would stay
// empty.
GuardedXmlReader::GuardedXmlReader(const QByteArray& data) : _reader(data) { _reader.setNamespaceProcessing(true); }

void GuardedXmlReader::fail(Failure failure, const QString& text)
{
    // The first failure wins. Its position is taken now, because the parser may have moved on by
    // the time the text is asked for.
    if (failed())
        return;
    _failure = failure;
    _failureWhat = text;
    _failureLine = _reader.lineNumber();
    _failureColumn = _reader.columnNumber();
}

QString GuardedXmlReader::failureText() const
{
    QString text;
    appendFailureText(text);
    return text;
}

void GuardedXmlReader::appendFailureText(QString& message) const
{
    if (!failed())
        return;
    // Appended, not filled in: a "%2" in the parser's text (which may quote
    // the document) is not a place to fill.
    message.reserve(message.size() + _failureWhat.size() + 48);
    message += _failureWhat;
    message += QLatin1StringView(" (line ");
    appendNumber(message, _failureLine);
    message += QLatin1StringView(", column ");
    appendNumber(message, _failureColumn);
    message += QLatin1Char(')');
}

bool GuardedXmlReader::next()
{
    // Goes round again only for the document start and comments. Once a failure is set, by fail()
    // from a caller too, every further call gives false without touching the parser.
    while (!failed()) {
        switch (_reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Raised before the check, so the root counts as 1 and an element at exactly the limit
            // still passes.
            if (++_depth > SoapLimits::MAX_ELEMENT_DEPTH) {
                fail(Failure::Limit,
                     QStringLiteral("elements nested deeper than %1").arg(SoapLimits::MAX_ELEMENT_DEPTH));
                return false;
            }
            // Held const: iterating the returned list itself would copy it for every element.
            const QXmlStreamNamespaceDeclarations declarations = _reader.namespaceDeclarations();
            if (!declarations.isEmpty() && _bindings.capacity() == 0)
                _bindings.reserve(BINDINGS_RESERVED);
            // Bindings form a stack: a prefix declared again further in lies above the outer one,
            // and the searches from the back meet it first.
            for (const QXmlStreamNamespaceDeclaration& declaration : declarations)
                _bindings.push_back(
                    {_depth, sharedPrefix(declaration.prefix()), sharedUri(declaration.namespaceUri())});
            return true;
        }
        case QXmlStreamReader::EndElement:
            // The ending element's own bindings go while _depth is still its depth: an end at
            // depth 3 drops those of depth 3 and keeps those of 2. Afterwards _depth is the
            // parent's, which the loops that wait for an element's end rely on.
            while (!_bindings.empty() && _bindings.back().depth >= _depth)
                _bindings.pop_back();
            --_depth;
            return true;
        case QXmlStreamReader::Characters:
            // Bounds a single run only; readText() bounds the sum of the runs it joins.
            if (_reader.text().size() > SoapLimits::MAX_TEXT_LENGTH) {
                fail(Failure::Limit,
                     QStringLiteral("a text longer than %1 characters").arg(SoapLimits::MAX_TEXT_LENGTH));
                return false;
            }
            return true;
        case QXmlStreamReader::DTD:
            fail(Failure::Refused, QStringLiteral("document type declaration (DTD) refused"));
            return false;
        // The predefined entities, such as amp and lt, arrive as plain text and do not come here.
        case QXmlStreamReader::EntityReference:
            fail(Failure::Refused, QStringLiteral("entity reference &%1; refused").arg(_reader.name()));
            return false;
        case QXmlStreamReader::ProcessingInstruction:
            fail(Failure::Refused,
                 QStringLiteral("processing instruction <?%1?> refused").arg(_reader.processingInstructionTarget()));
            return false;
        // A document cut off in the middle ends up here too, as malformed, and not as the end of
        // the document.
        case QXmlStreamReader::Invalid:
            fail(Failure::Malformed, _reader.errorString());
            return false;
        // The end gives false just as a failure does; failed() tells the two apart.
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::NoToken:
            return false;
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::Comment:
            break;
        }
    }
    return false;
}

QString GuardedXmlReader::sharedPrefix(QStringView prefix) const
{
    for (auto it = _bindings.rbegin(); it != _bindings.rend(); ++it) {
        if (it->prefix == prefix)
            return it->prefix;
    }
    // A real copy: the view points into the parser's buffer, which does not outlast the current
    // token, while a binding lives until its element ends.
    return prefix.toString();
}

QString GuardedXmlReader::sharedUri(QStringView uri) const
{
    // The list holds pointers, so no QString is copied to build it; the returned copy shares the
    // constant's data.
    for (const QString* known : {&xmlns::WSDL, &xmlns::WSDL_SOAP11, &xmlns::WSDL_SOAP12, &xmlns::XSD, &xmlns::XSI,
                                 &xmlns::SOAP11_ENVELOPE, &xmlns::SOAP12_ENVELOPE}) {
        if (*known == uri)
            return *known;
    }
    for (auto it = _bindings.rbegin(); it != _bindings.rend(); ++it) {
        if (it->uri == uri)
            return it->uri;
    }
    return uri.toString();
}

QualifiedName GuardedXmlReader::name() const { return {_reader.namespaceUri().toString(), _reader.name().toString()}; }

QString GuardedXmlReader::attribute(QLatin1StringView name) const { return attributeView(name).toString(); }

QStringView GuardedXmlReader::attributeView(QLatin1StringView name) const
{
    // An attribute without a prefix has no namespace, so its qualified name is
    // its name. The view is of the reader's own text, not of the list copied here.
    return _reader.attributes().value(name);
}

QString GuardedXmlReader::attribute(const QString& ns, QLatin1StringView name) const
{
    return attributeView(ns, name).toString();
}

QStringView GuardedXmlReader::attributeView(const QString& ns, QLatin1StringView name) const
{
    // Matches by namespace URI, so it does not matter which prefix the document chose.
    return _reader.attributes().value(ns, name);
}

// Tells an empty attribute from a missing one, which attribute() gives back alike as empty text. A
// prefixed attribute does not count: xsi:nil is no match for "nil".
bool GuardedXmlReader::hasAttribute(QLatin1StringView name) const
{
    const QXmlStreamAttributes attributes = _reader.attributes();
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.namespaceUri().isEmpty() && a.name() == name)
            return true;
    }
    return false;
}

QualifiedName GuardedXmlReader::resolve(QStringView prefixedName) const
{
    // Views of the name until the local part is copied into the result.
    const QStringView trimmed = prefixedName.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    // "xsd:string" splits into "xsd" and "string". A name without a colon gets a null prefix,
    // which compares equal to the empty prefix of a default namespace declaration.
    const QStringView prefix = colon < 0 ? QStringView() : trimmed.left(colon);
    const QString local = (colon < 0 ? trimmed : trimmed.mid(colon + 1)).toString();
    // This prefix is bound by the XML standard itself, so a document need not declare it.
    if (prefix == QLatin1String("xml"))
        return {xmlns::XML, local};
    for (auto it = _bindings.rbegin(); it != _bindings.rend(); ++it) {
        if (it->prefix == prefix)
            return {it->uri, local};
    }
    // An undeclared prefix is no failure here: the name comes back without a namespace, as an
    // unprefixed one does when no default namespace is in scope.
    return {QString(), local};
}

void GuardedXmlReader::skipElement()
{
    // The depth of the element itself. From a start at depth 3, a child's end brings _depth back
    // to 3 and the loop goes on; the element's own end makes it 2. Skipped content still passes
    // through next(), so its limits and refusals apply there as well.
    const int depth = _depth;
    while (next()) {
        if (isEnd() && _depth < depth)
            return;
    }
}

QString GuardedXmlReader::readText(bool* hadElements)
{
    if (hadElements)
        *hadElements = false;
    QString text;
    const int depth = _depth;
    while (next()) {
        if (isEnd() && _depth < depth)
            break;
        if (isStart()) {
            if (hadElements)
                *hadElements = true;
            // Reads to the child's end, which brings _depth back to this element's. Text inside
            // the child is left out: "a", a child holding "x", then "c" gives "ac".
            skipElement();
        } else if (token() == QXmlStreamReader::Characters && _depth == depth) {
            // Comments, CDATA sections and children can split the text into several runs, each
            // within the limit alone. The sum is checked before the run is added, so the result
            // never exceeds the limit.
            if (text.size() + _reader.text().size() > SoapLimits::MAX_TEXT_LENGTH) {
                fail(Failure::Limit,
                     QStringLiteral("a text longer than %1 characters").arg(SoapLimits::MAX_TEXT_LENGTH));
                break;
            }
            text += _reader.text();
        }
    }
    // After a failure this is only the text read so far, so callers must ask failed() before they
    // use it.
    return text;
}

} // namespace kivora::soap
