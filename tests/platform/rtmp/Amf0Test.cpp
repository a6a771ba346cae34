// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/Limits.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivora::rtmp;

namespace {

// Checks the AMF0 writer and reader against each other and against bytes written by hand. Values
// are sent through writeAmf0 and back through Amf0Reader, while hex turns literal wire bytes into
// input that the writer would not produce. The remaining tests fix the borders: which error each
// kind of bad input gives, that input exactly at a limit still decodes, and that every proper
// prefix of a valid value is refused. Nothing is shared between tests.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

TEST(Amf0, EveryAcceptedTypeSurvivesEncodeAndDecode)
{
    // The list covers one value of each kind plus the awkward ones: a NaN, an empty string, text
    // outside ASCII, an empty property name and an empty nested array. The 70000-character string
    // cannot use the short form, whose length field has two bytes and ends at 65535.
    const AmfValues values{
        AmfValue::number(0),
        AmfValue::number(-1.5e300),
        AmfValue::number(std::nan("")),
        AmfValue::boolean(true),
        AmfValue::boolean(false),
        AmfValue::string(QString()),
        AmfValue::string(QStringLiteral("Grüße, 世界")),
        AmfValue::string(QString(70000, QLatin1Char('x'))), // long string form
        AmfValue::null(),
        AmfValue(),
        AmfValue::date(1.7e12, 60),
        amfObject({{QStringLiteral("code"), AmfValue::string(QStringLiteral("NetConnection.Connect.Success"))},
                   {QStringLiteral("nested"), amfObject({{QStringLiteral("n"), AmfValue::number(4)}})},
                   {QString(), AmfValue::null()}}),
        AmfValue::ecmaArray(
            {{QStringLiteral("width"), AmfValue::number(640)}, {QStringLiteral("height"), AmfValue::number(480)}}),
        AmfValue::strictArray({AmfValue::number(1), AmfValue::string(QStringLiteral("two")), AmfValue::strictArray()}),
    };
    for (const AmfValue& v : values) {
        QByteArray bytes;
        writeAmf0(bytes, v);
        Amf0Reader reader(bytes);
        auto back = reader.read();
        // The assertion comes before back.value(), which is only there on success.
        ASSERT_TRUE(back) << v.debugText().toStdString();
        // One of the values is NaN, so this passes only while the equality of AmfValue takes two
        // NaN numbers as equal, unlike a plain comparison of doubles.
        EXPECT_EQ(back.value(), v) << v.debugText().toStdString();
        // The reader must use up exactly the bytes that were written; a byte left over would be
        // read as the start of the next value.
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(Amf0, ReadsTheWireFormOfACommandAndItsMarkers)
{
    // "connect", 1, {app: "live"}, then an ECMA array whose count hint is wrong.
    const QByteArray bytes = hex("0200076"
                                 "36f6e6e656374"
                                 "003ff0000000000000"
                                 "030003617070020004"
                                 "6c697665000009"
                                 "08000000ff0001610101000009");
    auto values = Amf0Reader(bytes).readAll();
    ASSERT_TRUE(values);
    // Four markers open the four values: 02 a short string, 00 a number, 03 an object and 08 an
    // ECMA array.
    ASSERT_EQ(values->size(), 4u);
    EXPECT_EQ(values->at(0).toString(), QStringLiteral("connect"));
    EXPECT_EQ(values->at(1).toNumber(), 1.0);
    EXPECT_EQ(values->at(2).property(QStringLiteral("app")).toString(), QStringLiteral("live"));
    // The count reads 000000ff, that is 255, yet one entry follows before the end mark 000009. The
    // reader has to go by the end mark and not wait for 254 more entries.
    EXPECT_EQ(values->at(3).type(), AmfValue::Type::EcmaArray);
    EXPECT_TRUE(values->at(3).property(QStringLiteral("a")).toBoolean());
    // Asking for a property that is not there gives an undefined value, not an error.
    EXPECT_TRUE(values->at(3).property(QStringLiteral("missing")).isUndefined());
}

TEST(Amf0, RefusesWhatItMustNotFollow)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        AmfError error;
    };
    QByteArray deep;
    // The loop runs MAX_AMF_DEPTH + 2 times, each time opening an array of one element, so the
    // next array is the content of the last. The null after the loop completes the innermost one,
    // which leaves depth as the only thing to refuse.
    for (int i = 0; i <= MAX_AMF_DEPTH + 1; ++i)
        deep.append(hex("0a00000001"));
    deep.append(hex("05"));
    // A one-byte null decodes into a whole value: a message of them must not
    // cost a hundred times its size.
    const QByteArray nulls(MAX_AMF_VALUES + 1, '\x05');
    // 40000 arrays of one null each, in one array: every object within the
    // per-object limit, 80001 values in all.
    QByteArray nested = hex("0a00009c40");
    // Each inner array takes 6 bytes and counts as two values, itself and its null: 1 + 40000 +
    // 40000 = 80001.
    for (int i = 0; i < 40000; ++i)
        nested.append(hex("0a0000000105"));
    // An array whose elements would be as many as a message may hold values.
    const QByteArray wideArray = hex("0a00010000") + QByteArray(65536, '\x05');
    // 30000 strings of 250 characters: a message under 8 MiB whose strings
    // take about 19 MB once decoded.
    QByteArray strings;
    // Each string has a 3-byte head, with fa for a length of 250, so the message is 30000 * 253 =
    // 7,590,000 bytes.
    for (int i = 0; i < 30000; ++i)
        strings.append(hex("0200fa") + QByteArray(250, 'x'));
    // Several rows also fix the order of the checks. The long string claims 2147483647 bytes and
    // has none, yet must give StringTooLong and not Truncated, so the length is held against the
    // limit before the bytes are looked for. The claim of ffffffff elements works likewise, while
    // 00001000 (4096) elements pass that limit and fail because one byte is left.
    const Case cases[] = {
        {"reference", hex("070001"), AmfError::UnsupportedType},
        {"typed object", hex("100001410000 09"), AmfError::UnsupportedType},
        {"AMF3 switch", hex("1101"), AmfError::UnsupportedType},
        {"object end alone", hex("09"), AmfError::UnknownMarker},
        {"unknown marker", hex("42"), AmfError::UnknownMarker},
        {"number cut short", hex("003ff000"), AmfError::Truncated},
        {"string longer than the message", hex("0200ff6162"), AmfError::Truncated},
        {"object without its end", hex("030001610101"), AmfError::Truncated},
        {"long string over the limit", hex("0c7fffffff"), AmfError::StringTooLong},
        {"strict array claiming 4 billion elements", hex("0affffffff05"), AmfError::TooManyElements},
        {"strict array claiming more elements than bytes", hex("0a0000100005"), AmfError::Truncated},
        {"nesting past the depth limit", deep, AmfError::TooDeep},
        {"more values than one message may hold", nulls, AmfError::TooManyValues},
        {"nested values past the limit", nested, AmfError::TooManyValues},
        {"a strict array as wide as the value limit", wideArray, AmfError::TooManyValues},
        {"strings that decode into more memory than the limit", strings, AmfError::TooCostly},
    };
    for (const Case& c : cases) {
        auto v = Amf0Reader(c.bytes).readAll();
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error(), c.error) << c.name;
    }
}

TEST(Amf0, AMessageJustWithinTheLimitsDecodes)
{
    // The value limit counts every value, nested and top-level alike.
    QByteArray bytes = hex("0a00007fff") + QByteArray(0x7fff, '\x05');
    // The array and its 0x7fff nulls make 0x8000 values, and these top-level nulls bring the total
    // to exactly MAX_AMF_VALUES. One more would be refused.
    bytes += QByteArray(MAX_AMF_VALUES - 0x8000, '\x05');
    auto values = Amf0Reader(bytes).readAll();
    ASSERT_TRUE(values) << amfErrorText(values.error()).toStdString();
    EXPECT_EQ(values->size(), 1 + MAX_AMF_VALUES - 0x8000);
    EXPECT_EQ(values->front().elements().size(), 0x7fffu);
    // A long string at its own limit fits the memory limit.
    const QByteArray longString = hex("0c00400000") + QByteArray(MAX_AMF_STRING_LENGTH, 'y');
    // The length field above is the literal 00400000, 4194304, while the body is sized by
    // MAX_AMF_STRING_LENGTH. The two have to agree, so a new limit needs a new literal.
    auto text = Amf0Reader(longString).readAll();
    ASSERT_TRUE(text) << amfErrorText(text.error()).toStdString();
    EXPECT_EQ(text->at(0).toString().size(), qsizetype(MAX_AMF_STRING_LENGTH));
}

TEST(Amf0, EveryTruncationOfAValidValueIsAnErrorNotACrash)
{
    QByteArray bytes;
    writeAmf0(bytes,
              amfObject({{QStringLiteral("list"), AmfValue::strictArray({AmfValue::number(1), AmfValue::date(5)})},
                         {QStringLiteral("text"), AmfValue::string(QStringLiteral("hello"))}}));
    // The loop starts with empty input and stops one short of the full size, since the whole value
    // would decode. A failure is recorded with its length and the loop goes on.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        auto v = Amf0Reader(bytes.constData(), static_cast<std::size_t>(n)).read();
        EXPECT_FALSE(v) << n;
    }
}
