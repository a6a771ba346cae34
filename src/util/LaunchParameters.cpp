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
QString formDecode(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < utf8.size() && hexValue(utf8.at(i + 1)) >= 0 &&
                   hexValue(utf8.at(i + 2)) >= 0) {
            bytes.append(static_cast<char>(hexValue(utf8.at(i + 1)) * 16 + hexValue(utf8.at(i + 2))));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

Expected<LaunchParameters, QString> LaunchParameters::parse(const QString& uri)
{
    if (uri.size() > MAX_URI_LENGTH)
        return unexpected(QStringLiteral("launch URI longer than %1 characters").arg(MAX_URI_LENGTH));

    LaunchParameters result;
    const qsizetype firstQuestion = uri.indexOf(QLatin1Char('?'));
    if (firstQuestion >= 0) {
        const qsizetype secondQuestion = uri.indexOf(QLatin1Char('?'), firstQuestion + 1);
        const QStringView query = QStringView(uri).mid(
            firstQuestion + 1, secondQuestion < 0 ? -1 : secondQuestion - firstQuestion - 1);
        if (!query.isEmpty()) {
            int number = 0;
            for (QStringView pair : query.split(QLatin1Char('&'))) {
                ++number;
                const qsizetype equals = pair.indexOf(QLatin1Char('='));
                // The pair's text is not shown: it may be a piece of an unencoded password.
                if (equals < 0)
                    return unexpected(
                        QStringLiteral("query pair %1 is not a name=value pair").arg(number));
                result._parameters.insert(formDecode(pair.left(equals)),
                                          formDecode(pair.mid(equals + 1)));
            }
        }
    }

    const qsizetype lastSlash = uri.lastIndexOf(QLatin1Char('/'));
    QString base = uri.left(lastSlash + 1);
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
    const auto show = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("LaunchParameters [%1]")
        .arg(QStringList{AUTH_SERVICE_URL + QLatin1Char('=') + authServiceUrl(),
                         VISITOR_LOGIN + QLatin1Char('=') + show(visitorLogin()),
                         VISITOR_PASSWORD + QLatin1Char('=') + PASSWORD_MASK}
                 .join(QStringLiteral(", ")));
}

QString maskPassword(const QString& text)
{
    // Ranges of password values, each running to the next "&" or the end.
    QList<std::pair<qsizetype, qsizetype>> ranges;
    const auto valueEnd = [&text](qsizetype from) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), from);
        return amp < 0 ? text.size() : amp;
    };
    // Wherever "visitorPassword=" stands.
    const QString& name = LaunchParameters::VISITOR_PASSWORD;
    const QString literal = name + QLatin1Char('=');
    for (qsizetype at = text.indexOf(literal); at >= 0; at = text.indexOf(literal, at + 1)) {
        const qsizetype start = at + literal.size();
        ranges.append({start, valueEnd(start)});
    }
    // A pair whose name only reads "visitorPassword" once percent-decoded.
    qsizetype segment = 0;
    while (segment <= text.size()) {
        qsizetype next = segment;
        while (next < text.size() && text.at(next) != QLatin1Char('&') && text.at(next) != QLatin1Char('?'))
            ++next;
        const qsizetype equals = text.indexOf(QLatin1Char('='), segment);
        if (equals >= 0 && equals < next &&
            formDecode(QStringView(text).mid(segment, equals - segment)) == name)
            ranges.append({equals + 1, valueEnd(equals + 1)});
        segment = next + 1;
    }
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    QString masked;
    qsizetype copied = 0;
    for (const auto& [start, end] : ranges) {
        if (start < copied)
            continue;
        masked += QStringView(text).mid(copied, start - copied);
        masked += LaunchParameters::PASSWORD_MASK;
        copied = end;
    }
    masked += QStringView(text).mid(copied);
    return masked;
}

} // namespace kivora::util
