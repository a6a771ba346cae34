#pragma once

#include "platform/soap/QualifiedName.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

namespace kivora::soap {

// A pull reader over one complete document that refuses DTDs, processing
// instructions and entity references, and stops at the element depth and text
// length limits. It yields only start elements, end elements and text.
class GuardedXmlReader {
public:
    enum class Failure { None, Malformed, Refused, Limit };

    // The reader observes data, which must outlive it.
    explicit GuardedXmlReader(const QByteArray& data);

    // Moves to the next start element, end element or text. False at the end
    // of the document or on a failure.
    bool next();
    QXmlStreamReader::TokenType token() const { return _reader.tokenType(); }
    bool isStart() const { return _reader.tokenType() == QXmlStreamReader::StartElement; }
    bool isEnd() const { return _reader.tokenType() == QXmlStreamReader::EndElement; }
    QStringView localName() const { return _reader.name(); }
    QStringView namespaceUri() const { return _reader.namespaceUri(); }
    QualifiedName name() const;
    QStringView text() const { return _reader.text(); }
    // An attribute without a namespace, or empty.
    QString attribute(QLatin1StringView name) const;
    QString attribute(const QString& ns, QLatin1StringView name) const;
    bool hasAttribute(QLatin1StringView name) const;
    // Resolves "prefix:local" (or "local", in the default namespace) against
    // the namespace declarations in scope at the current element.
    QualifiedName resolve(const QString& prefixedName) const;
    // Depth of the current element; the root element is at depth 1.
    int depth() const { return _depth; }

    // From a start element, reads past its end element.
    void skipElement();
    // From a start element, reads its character content up to its end
    // element. hadElements is set when child elements were met and skipped.
    QString readText(bool* hadElements = nullptr);

    Failure failure() const { return _failure; }
    bool failed() const { return _failure != Failure::None; }
    // What went wrong, with line and column.
    QString failureText() const { return _failureText; }
    // Marks the document as failed for a reason found by the caller.
    void fail(Failure failure, const QString& text);

private:
    struct Binding {
        int depth;
        QString prefix;
        QString uri;
    };

    QXmlStreamReader _reader;
    int _depth = 0;
    std::vector<Binding> _bindings;
    Failure _failure = Failure::None;
    QString _failureText;
};

} // namespace kivora::soap
