// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/XsdValues.h"

#include <QTimeZone>

#include <limits>

namespace kivora::soap {

namespace {

bool isXmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

QStringView collapse(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isXmlSpace(text[begin]))
        ++begin;
    while (end > begin && isXmlSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Reads exactly count decimal digits at text[at].
std::optional<int> digits(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<qint32> parseXsdInt(QStringView text)
{
    const QStringView t = collapse(text);
    qsizetype at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == u'+' || t[at] == u'-')) {
        negative = t[at] == u'-';
        ++at;
    }
    if (at == t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < t.size(); ++at) {
        if (t[at] < u'0' || t[at] > u'9')
            return std::nullopt;
        value = value * 10 + (t[at].unicode() - u'0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

std::optional<bool> parseXsdBoolean(QStringView text)
{
    const QStringView t = collapse(text);
    if (t == u"true" || t == u"1")
        return true;
    if (t == u"false" || t == u"0")
        return false;
    return std::nullopt;
}

std::optional<QDateTime> parseXsdDateTime(QStringView text)
{
    const QStringView t = collapse(text);
    // YYYY-MM-DDThh:mm:ss, years of four digits only.
    if (t.size() < 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':')
        return std::nullopt;
    const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    qsizetype at = 19;
    int ms = 0;
    if (at < t.size() && t[at] == u'.') {
        ++at;
        const qsizetype start = at;
        int scale = 100;
        while (at < t.size() && t[at] >= u'0' && t[at] <= u'9') {
            ms += (t[at].unicode() - u'0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    // One UTC zone shared by every value: making it anew costs several allocations.
    static const QTimeZone utc = QTimeZone::utc();
    QTimeZone zone = utc;
    if (at < t.size()) {
        if (t[at] == u'Z' && at + 1 == t.size()) {
            ++at;
        } else if ((t[at] == u'+' || t[at] == u'-') && at + 6 == t.size() && t[at + 3] == u':') {
            const auto zh = digits(t, at + 1, 2), zm = digits(t, at + 4, 2);
            if (!zh || !zm || *zh > 14 || *zm > 59)
                return std::nullopt;
            const int offset = (*zh * 3600 + *zm * 60) * (t[at] == u'-' ? -1 : 1);
            zone = QTimeZone(offset);
            at += 6;
        } else {
            return std::nullopt;
        }
    }
    const QDate date(*year, *month, *day);
    // 24:00:00 is the end of the day in the schema; Qt has no such time.
    const QTime time(*hour, *minute, *second, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, zone);
}

QString xsdText(const QDateTime& value) { return value.toString(Qt::ISODateWithMs); }

} // namespace kivora::soap
