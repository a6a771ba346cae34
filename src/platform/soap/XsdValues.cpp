// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/soap/XsdValues.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kivora::soap {

namespace {

// Reads schema integers, booleans and date-times from text, and writes date-times back. Each
// parser first trims the text through collapse, then checks its form strictly and returns nullopt
// for anything left over. The integer parser alone adjusts a value, clamping it to 32 bits and
// flagging that.
bool isXmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Trims the ends only; whitespace inside the text stays and makes the parsers refuse it. The
// result is a view into the caller's text, so it must not outlive that text.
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
    // Keeps the loop below from indexing past the end when the text is too short.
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

std::optional<XsdInt> parseXsdInt(QStringView text)
{
    const QStringView t = collapse(text);
    qsizetype at = 0;
    const bool negative = at < t.size() && t[at] == u'-';
    if (at < t.size() && (t[at] == u'+' || t[at] == u'-'))
        ++at;
    constexpr qint32 lowest = std::numeric_limits<qint32>::min();
    constexpr qint32 highest = std::numeric_limits<qint32>::max();
    if (t.mid(at) == u"INF")
        return XsdInt{negative ? lowest : highest, true};
    const auto isDigit = [&t](qsizetype i) { return i < t.size() && t[i] >= u'0' && t[i] <= u'9'; };
    const qsizetype integerStart = at;
    while (isDigit(at))
        ++at;
    // Counts the digits on both sides of the point, so "5." and ".5" pass this check while ".", an
    // empty text and "NaN" fail it.
    qsizetype digits = at - integerStart;
    if (at < t.size() && t[at] == u'.') {
        const qsizetype fractionStart = ++at;
        while (isDigit(at))
            ++at;
        digits += at - fractionStart;
    }
    if (digits == 0)
        return std::nullopt;
    if (at < t.size() && (t[at] == u'e' || t[at] == u'E')) {
        ++at;
        if (at < t.size() && (t[at] == u'+' || t[at] == u'-'))
            ++at;
        if (!isDigit(at))
            return std::nullopt;
        while (isDigit(at))
            ++at;
    }
    if (at != t.size())
        return std::nullopt;
    // Beyond a double's range the reading overflows to an infinity, or
    // underflows (a fraction nearer 0 than any double) and is no whole number.
    bool ok = false;
    const double number = QLocale::c().toDouble(t, &ok);
    if (!ok && !std::isinf(number))
        return std::nullopt;
    // Compared before the whole-number test, so 2147483647.5 is clamped, whereas 1.5 is refused.
    if (number > highest)
        return XsdInt{highest, true};
    if (number < lowest)
        return XsdInt{lowest, true};
    if (number != std::trunc(number))
        return std::nullopt;
    // The range checks above make this cast well defined, and a double holds each 32-bit integer
    // exactly.
    return XsdInt{static_cast<qint32>(number), false};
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
    // The separators were checked at their fixed places, so each field has a known start. digits
    // takes no sign or space, which refuses a month such as "+3".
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
            // Digits after the third are dropped, not rounded, as scale has reached 0: ".1234"
            // gives 100 + 20 + 3 + 0 = 123. So ".9999" stays 999 and cannot spill into the next
            // second.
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
            // Seconds east of UTC: "-05:30" gives (18000 + 1800) * -1 = -19800.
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
    // The digits alone do not make a real date: 30 February or minute 75 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, zone);
}

// Writes three decimals for the milliseconds and, for a UTC value, a closing Z, a form
// parseXsdDateTime reads back.
QString xsdText(const QDateTime& value) { return value.toString(Qt::ISODateWithMs); }

} // namespace kivora::soap
