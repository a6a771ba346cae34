// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "util/LaunchParameters.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace kivora::util {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form-data decoding: "+" is a blank, each well-formed %XX is the byte it
// encodes, a "%" not followed by two hex digits stays; the bytes read as UTF-8.
// Text that decodes to itself: no "+", no "%" and nothing that UTF-8 cannot carry.
bool decodesToItself(QStringView text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'+' || c == u'%' || c.isSurrogate(); });
}

QString formDecode(QStringView text)
{
    if (decodesToItself(text))
        return text.toString();
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < utf8.size() && hexValue(utf8.at(i + 1)) >= 0 && hexValue(utf8.at(i + 2)) >= 0) {
            bytes.append(static_cast<char>(hexValue(utf8.at(i + 1)) * 16 + hexValue(utf8.at(i + 2))));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

using Span = std::pair<qsizetype, qsizetype>;

// Where a password value that begins at `from` ends: at the next "&" that
// begins a parameter the client knows besides the password, or at the end.
// An unencoded password may hold "&" and "=", so nothing else ends it.
qsizetype passwordValueEnd(const QList<qsizetype>& knownStarts, qsizetype textSize, qsizetype from)
{
    const auto next = std::lower_bound(knownStarts.cbegin(), knownStarts.cend(), from);
    return next == knownStarts.cend() ? textSize : *next;
}

// The [start, end) spans of the password values in text, sorted, apart.
// Whether text holds name followed by "=" at position at.
bool pairNameAt(QStringView text, qsizetype at, const QString& name)
{
    return text.mid(at).startsWith(name) && at + name.size() < text.size() && text[at + name.size()] == u'=';
}

QList<Span> passwordSpans(const QString& text)
{
    const QStringView view(text);
    QList<qsizetype> knownStarts;
    for (qsizetype amp = view.indexOf(u'&'); amp >= 0; amp = view.indexOf(u'&', amp + 1)) {
        if (pairNameAt(view, amp + 1, LaunchParameters::PROTOCOL) ||
            pairNameAt(view, amp + 1, LaunchParameters::VISITOR_LOGIN))
            knownStarts.append(amp);
    }
    QList<Span> spans;
    const auto add = [&](qsizetype start) { spans.append({start, passwordValueEnd(knownStarts, text.size(), start)}); };
    // Wherever "visitorPassword=" stands.
    const QString& name = LaunchParameters::VISITOR_PASSWORD;
    for (qsizetype at = view.indexOf(name); at >= 0; at = view.indexOf(name, at + 1)) {
        if (pairNameAt(view, at, name))
            add(at + name.size() + 1);
    }
    // A pair whose name only reads "visitorPassword" once percent-decoded.
    // Each character of a decoded name that is all ASCII comes from one
    // character or one %XX, so only a name of name.size() to three times as
    // many characters can read so.
    const auto pairEnd = [](QChar c) { return c == u'&' || c == u'?'; };
    for (auto segment = view.cbegin();; ++segment) {
        const auto next = std::find_if(segment, view.cend(), pairEnd);
        const QStringView pair(segment, next);
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView pairName = pair.left(equals);
        if (equals >= name.size() && equals <= 3 * name.size() &&
            (decodesToItself(pairName) ? pairName == name : formDecode(pairName) == name))
            add(segment - view.cbegin() + equals + 1);
        if (next == view.cend())
            break;
        segment = next;
    }
    // A span that begins inside another ends where that one ends, and one that
    // begins at another's end is empty: of each such group the first stays.
    std::sort(spans.begin(), spans.end());
    QList<Span> apart;
    for (const Span& span : spans) {
        if (apart.isEmpty() || span.first > apart.last().second)
            apart.append(span);
    }
    return apart;
}

bool insideAny(const QList<Span>& spans, qsizetype at)
{
    return std::any_of(spans.cbegin(), spans.cend(), [at](const Span& s) { return at >= s.first && at < s.second; });
}

// The length of the base address: up to and including the last "/", unless
// that "/" lies in a password's span or after one; then the last "/" before
// the first such span, so that no piece of the password is kept.
qsizetype baseEnd(const QString& uri, const QList<Span>& spans)
{
    qsizetype slash = uri.lastIndexOf(QLatin1Char('/'));
    if (!spans.isEmpty() && slash >= spans.first().first)
        slash = spans.first().first > 0 ? uri.lastIndexOf(QLatin1Char('/'), spans.first().first - 1) : -1;
    return slash + 1;
}

} // namespace

Expected<LaunchParameters, QString> LaunchParameters::parse(const QString& uri)
{
    if (uri.size() > MAX_URI_LENGTH)
        return unexpected(QStringLiteral("launch URI longer than %1 characters").arg(MAX_URI_LENGTH));

    LaunchParameters result;
    const QList<Span> masked = passwordSpans(uri);
    const qsizetype firstQuestion = uri.indexOf(QLatin1Char('?'));
    if (firstQuestion >= 0) {
        const qsizetype secondQuestion = uri.indexOf(QLatin1Char('?'), firstQuestion + 1);
        const QStringView query =
            QStringView(uri).mid(firstQuestion + 1, secondQuestion < 0 ? -1 : secondQuestion - firstQuestion - 1);
        if (!query.isEmpty()) {
            int number = 0;
            for (qsizetype start = 0; start <= query.size();) {
                qsizetype end = query.indexOf(QLatin1Char('&'), start);
                if (end < 0)
                    end = query.size();
                const QStringView pair = query.mid(start, end - start);
                ++number;
                const qsizetype equals = pair.indexOf(QLatin1Char('='));
                // The pair's text is not shown: it may be a piece of an unencoded password.
                if (equals < 0)
                    return unexpected(QStringLiteral("query pair %1 is not a name=value pair").arg(number));
                const QString name = formDecode(pair.left(equals));
                result._parameters.insert(name, formDecode(pair.mid(equals + 1)));
                if (insideAny(masked, firstQuestion + 1 + start))
                    result._masked.insert(name);
                else
                    result._masked.remove(name);
                start = end + 1;
            }
        }
    }

    QString base = uri.left(baseEnd(uri, masked));
    const qsizetype firstSlash = base.indexOf(QLatin1Char('/'));
    const qsizetype schemeEnd = base.indexOf(QStringLiteral(":/"));
    if (schemeEnd >= 0 && schemeEnd < firstSlash) {
        const QString scheme = base.left(schemeEnd);
        const qsizetype at = base.indexOf(scheme);
        base.replace(at, scheme.size(), result._parameters.value(PROTOCOL));
    }
    result._parameters.insert(AUTH_SERVICE_URL, base);
    return result;
}

std::optional<QString> LaunchParameters::get(const QString& name) const
{
    const auto it = _parameters.constFind(name);
    if (it == _parameters.cend())
        return std::nullopt;
    return *it;
}

QString LaunchParameters::toString() const
{
    const auto show = [this](const std::optional<QString>& v) {
        if (!v)
            return QStringLiteral("null");
        return _masked.contains(VISITOR_LOGIN) ? PASSWORD_MASK : *v;
    };
    return QStringLiteral("LaunchParameters [%1]")
        .arg(QStringList{AUTH_SERVICE_URL + QLatin1Char('=') + maskPassword(authServiceUrl()),
                         VISITOR_LOGIN + QLatin1Char('=') + show(visitorLogin()),
                         VISITOR_PASSWORD + QLatin1Char('=') + PASSWORD_MASK}
                 .join(QStringLiteral(", ")));
}

QHash<QString, QString> LaunchParameters::shownParameters() const
{
    QHash<QString, QString> shown = _parameters;
    shown.remove(AUTH_SERVICE_URL);
    shown.remove(VISITOR_PASSWORD);
    for (const QString& name : _masked)
        shown.remove(name);
    return shown;
}

QString maskPassword(const QString& text)
{
    QString masked;
    qsizetype copied = 0;
    for (const auto& [start, end] : passwordSpans(text)) {
        masked += QStringView(text).mid(copied, start - copied);
        masked += LaunchParameters::PASSWORD_MASK;
        copied = end;
    }
    masked += QStringView(text).mid(copied);
    return masked;
}

bool maskPasswordInPlace(char* text, std::size_t size)
{
    // Read byte for byte: every mark the spans depend on is ASCII, and a
    // byte of a UTF-8 sequence never reads as one, so the spans are those of
    // the decoded text, in bytes.
    const QString bytes = QString::fromLatin1(text, qsizetype(size));
    const QList<Span> spans = passwordSpans(bytes);
    if (spans.isEmpty())
        return false;
    const QByteArray masked = maskPassword(bytes).toLatin1();
    if (std::size_t(masked.size()) <= size) {
        std::copy(masked.cbegin(), masked.cend(), text);
        std::fill(text + masked.size(), text + size, '\0');
        return true;
    }
    bool changed = false;
    for (const auto& [start, end] : spans) {
        std::fill(text + start, text + end, '*');
        changed = changed || start < end;
    }
    return changed;
}

} // namespace kivora::util
