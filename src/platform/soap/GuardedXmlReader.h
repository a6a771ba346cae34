// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/soap/QualifiedName.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <type_traits>
#include <utility>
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
    // The same as a view, valid until the next call of next(): for values
    // that are only compared or resolved.
    QStringView attributeView(QLatin1StringView name) const;
    QStringView attributeView(const QString& ns, QLatin1StringView name) const;
    bool hasAttribute(QLatin1StringView name) const;
    // Resolves "prefix:local" (or "local", in the default namespace) against
    // the namespace declarations in scope at the current element.
    QualifiedName resolve(QStringView prefixedName) const;
    // Depth of the current element; the root element is at depth 1.
    int depth() const { return _depth; }

    // From a start element, calls onChild at each of its child elements in
    // order and reads on to its end element; whatever of a child onChild
    // leaves unread is skipped. An onChild that returns false stops at once
    // and leaves the reader where it left it. onText, when given, is called at
    // each run of character data directly inside the element.
    template <typename OnChild>
    void forEachChild(OnChild&& onChild)
    {
        forEachChild(std::forward<OnChild>(onChild), [] {});
    }
    template <typename OnChild, typename OnText>
    void forEachChild(OnChild&& onChild, OnText&& onText);

    // From a start element, reads past its end element.
    void skipElement();
    // From a start element, reads its character content up to its end
    // element. hadElements is set when child elements were met and skipped.
    QString readText(bool* hadElements = nullptr);

    Failure failure() const { return _failure; }
    bool failed() const { return _failure != Failure::None; }
    // What went wrong, with line and column.
    QString failureText() const;
    // Appends the same text to a message being built, without a string of its own.
    void appendFailureText(QString& message) const;
    // Marks the document as failed for a reason found by the caller.
    void fail(Failure failure, const QString& text);

private:
    struct Binding {
        int depth;
        QString prefix;
        QString uri;
    };

    // The prefix or namespace as a string, shared with an equal one already
    // bound, or with one of the well-known namespaces, instead of a new copy.
    QString sharedPrefix(QStringView prefix) const;
    QString sharedUri(QStringView uri) const;

    QXmlStreamReader _reader;
    int _depth = 0;
    std::vector<Binding> _bindings;
    Failure _failure = Failure::None;
    // What failed and where; the text is made only when asked for.
    QString _failureWhat;
    qint64 _failureLine = 0;
    qint64 _failureColumn = 0;
};

template <typename OnChild, typename OnText>
void GuardedXmlReader::forEachChild(OnChild&& onChild, OnText&& onText)
{
    const int depth = _depth;
    while (next()) {
        if (isEnd() && _depth < depth)
            return;
        if (token() == QXmlStreamReader::Characters) {
            onText();
            continue;
        }
        if (!isStart())
            continue;
        if constexpr (std::is_same_v<std::invoke_result_t<OnChild&>, bool>) {
            if (!onChild())
                return;
        } else {
            onChild();
        }
        while (_depth > depth && !failed())
            skipElement();
    }
}

} // namespace kivora::soap
