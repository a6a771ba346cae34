// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Amf0.h"

#include "platform/rtmp/ByteIO.h"
#include "platform/rtmp/Limits.h"

#include <QStringList>

#include <cmath>

namespace kivora::rtmp {

namespace {

// Converts between AMF0 bytes and AmfValue trees. Writing goes through writeAmf0(), which puts
// down a marker and then the content, calling itself for nested values. Reading goes through
// readValue(), which picks a branch by the marker and recurses for objects and arrays. The
// reader's methods share a position, a count of values and a running memory cost, so the limits
// apply to everything one reader decodes and not to each value separately. A failure at any depth
// ends the whole read with an error.
enum Marker : std::uint8_t {
    NUMBER = 0x00,
    BOOLEAN = 0x01,
    STRING = 0x02,
    OBJECT = 0x03,
    MOVIECLIP = 0x04,
    NULL_MARKER = 0x05,
    UNDEFINED = 0x06,
    REFERENCE = 0x07,
    ECMA_ARRAY = 0x08,
    OBJECT_END = 0x09,
    STRICT_ARRAY = 0x0A,
    DATE = 0x0B,
    LONG_STRING = 0x0C,
    UNSUPPORTED = 0x0D,
    RECORDSET = 0x0E,
    XML_DOCUMENT = 0x0F,
    TYPED_OBJECT = 0x10,
    AVMPLUS = 0x11,
};

// property() returns a reference, so a missing name needs an object that outlives the call.
const AmfValue& undefinedValue()
{
    static const AmfValue value; // immutable
    return value;
}

// With allowLong the text is a value and gets a type marker; without it the text is a property
// name, which has only a 16-bit length.
void writeUtf8(QByteArray& out, const QString& text, bool allowLong)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is counted in UTF-8 bytes: 65535 still fit the short form, 65536 take the long
    // one.
    if (allowLong && utf8.size() > 0xFFFF) {
        putU8(out, LONG_STRING);
        putU32(out, static_cast<std::uint32_t>(utf8.size()));
    } else {
        if (allowLong)
            putU8(out, STRING);
        // The limit only takes effect for names, as longer values went the other way; it keeps the
        // length field equal to the bytes that follow.
        putU16(out, static_cast<std::uint16_t>(std::min<qsizetype>(utf8.size(), 0xFFFF)));
        out.append(utf8.constData(), std::min<qsizetype>(utf8.size(), 0xFFFF));
        return;
    }
    out.append(utf8);
}

// Writes name and value pairs, then an empty name and the end marker. An object whose only
// property is a null called "a" thus becomes 03 00 01 61 05 00 00 09, the leading 03 coming from
// writeAmf0().
void writeProperties(QByteArray& out, const std::vector<AmfProperty>& properties)
{
    for (const AmfProperty& p : properties) {
        writeUtf8(out, p.name, false);
        writeAmf0(out, p.value);
    }
    putU16(out, 0);
    putU8(out, OBJECT_END);
}

} // namespace

AmfValue AmfValue::null()
{
    AmfValue v;
    v._type = Type::Null;
    return v;
}

AmfValue AmfValue::boolean(bool b)
{
    AmfValue v;
    v._type = Type::Boolean;
    v._boolean = b;
    return v;
}

AmfValue AmfValue::number(double n)
{
    AmfValue v;
    v._type = Type::Number;
    v._number = n;
    return v;
}

AmfValue AmfValue::string(const QString& s)
{
    AmfValue v;
    v._type = Type::String;
    v._string = s;
    return v;
}

// The list is taken as it is: order and duplicate names are kept, and lookups find the first
// match.
AmfValue AmfValue::object(std::vector<AmfProperty> properties)
{
    AmfValue v;
    v._type = Type::Object;
    v._properties = std::move(properties);
    return v;
}

AmfValue AmfValue::ecmaArray(std::vector<AmfProperty> properties)
{
    AmfValue v;
    v._type = Type::EcmaArray;
    v._properties = std::move(properties);
    return v;
}

AmfValue AmfValue::strictArray(std::vector<AmfValue> elements)
{
    AmfValue v;
    v._type = Type::StrictArray;
    v._elements = std::move(elements);
    return v;
}

AmfValue AmfValue::object() { return object(std::vector<AmfProperty>()); }
AmfValue AmfValue::ecmaArray() { return ecmaArray(std::vector<AmfProperty>()); }
AmfValue AmfValue::strictArray() { return strictArray(std::vector<AmfValue>()); }

// The time shares _number with plain numbers; the type tells them apart.
AmfValue AmfValue::date(double msSinceEpoch, std::int16_t zoneMinutes)
{
    AmfValue v;
    v._type = Type::Date;
    v._number = msSinceEpoch;
    v._zone = zoneMinutes;
    return v;
}

// A missing name and a property holding undefined give equal results; contains() tells them apart.
// The reference may dangle once set() adds a property, since the vector can reallocate.
const AmfValue& AmfValue::property(const QString& name) const
{
    for (const AmfProperty& p : _properties)
        if (p.name == name)
            return p.value;
    return undefinedValue();
}

bool AmfValue::contains(const QString& name) const
{
    for (const AmfProperty& p : _properties)
        if (p.name == name)
            return true;
    return false;
}

// Replacing keeps the property's place, which matters because order is written out and compared.
// The type is not changed: on a value that is neither object nor ECMA array the properties are
// stored, but writeAmf0() ignores them.
void AmfValue::set(const QString& name, AmfValue value)
{
    for (AmfProperty& p : _properties)
        if (p.name == name) {
            p.value = std::move(value);
            return;
        }
    _properties.push_back({name, std::move(value)});
}

QString AmfValue::debugText() const
{
    switch (_type) {
    case Type::Undefined:
        return QStringLiteral("undefined");
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return _boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
        // Seventeen significant digits identify a double exactly, so 0.1 prints as
        // 0.10000000000000001.
        return QString::number(_number, 'g', 17);
    case Type::String:
        return QLatin1Char('"') + _string + QLatin1Char('"');
    case Type::Date:
        return QStringLiteral("Date(%1)").arg(_number, 0, 'f', 0);
    case Type::Object:
    case Type::EcmaArray: {
        QStringList parts;
        for (const AmfProperty& p : _properties)
            parts.append(p.name + QStringLiteral(": ") + p.value.debugText());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::StrictArray: {
        QStringList parts;
        for (const AmfValue& e : _elements)
            parts.append(e.debugText());
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    }
    return {};
}

bool operator==(const AmfValue& a, const AmfValue& b)
{
    // An object and an ECMA array with the same properties are therefore unequal.
    if (a._type != b._type)
        return false;
    switch (a._type) {
    case AmfValue::Type::Undefined:
    case AmfValue::Type::Null:
        return true;
    case AmfValue::Type::Boolean:
        return a._boolean == b._boolean;
    case AmfValue::Type::Number:
        // NaN differs from itself in C++; the extra test lets a NaN number equal its own copy.
        return a._number == b._number || (std::isnan(a._number) && std::isnan(b._number));
    case AmfValue::Type::Date:
        return a._number == b._number && a._zone == b._zone;
    case AmfValue::Type::String:
        return a._string == b._string;
    case AmfValue::Type::Object:
    case AmfValue::Type::EcmaArray:
        // Compares pair by pair, so the same properties in another order are unequal.
        return a._properties == b._properties;
    case AmfValue::Type::StrictArray:
        return a._elements == b._elements;
    }
    return false;
}

AmfValue amfObject(std::initializer_list<std::pair<QString, AmfValue>> properties)
{
    std::vector<AmfProperty> list;
    list.reserve(properties.size());
    for (const auto& [name, value] : properties)
        list.push_back({name, value});
    return AmfValue::object(std::move(list));
}

QString amfErrorText(AmfError error)
{
    switch (error) {
    case AmfError::Truncated:
        return QStringLiteral("AMF value truncated");
    case AmfError::UnknownMarker:
        return QStringLiteral("unknown AMF0 type marker");
    case AmfError::UnsupportedType:
        return QStringLiteral("AMF0 type not accepted (reference, movie clip, typed object or AMF3)");
    case AmfError::TooDeep:
        return QStringLiteral("AMF value nested too deep");
    case AmfError::StringTooLong:
        return QStringLiteral("AMF string too long");
    case AmfError::TooManyElements:
        return QStringLiteral("AMF object or array has too many entries");
    case AmfError::TooManyValues:
        return QStringLiteral("AMF message has too many values");
    case AmfError::TooCostly:
        return QStringLiteral("AMF message would take too much memory once decoded");
    }
    return {};
}

namespace {

// What a decoded text costs beyond its characters: the string's own block.
constexpr std::size_t STRING_OVERHEAD = 32;

// Estimates from the byte length before decoding. UTF-8 never yields more UTF-16 units than it has
// bytes, so two bytes per input byte is an upper bound: 10 bytes cost 32 + 20 = 52.
std::size_t textCost(std::size_t utf8Length) { return utf8Length == 0 ? 0 : STRING_OVERHEAD + 2 * utf8Length; }

} // namespace

// Charges memory against the reader's budget before it is used. A refused charge leaves _cost as
// it was.
bool Amf0Reader::spend(std::size_t bytes, AmfError& error)
{
    // _cost never exceeds the limit, so this subtraction cannot wrap, whereas adding bytes to
    // _cost could.
    if (bytes > MAX_AMF_DECODED_BYTES - _cost) {
        error = AmfError::TooCostly;
        return false;
    }
    _cost += bytes;
    return true;
}

Expected<AmfValue, AmfError> Amf0Reader::read() { return readValue(0); }

// Returns either the complete list or the first error, dropping the values decoded before it.
// Empty input gives an empty list.
Expected<AmfValues, AmfError> Amf0Reader::readAll()
{
    AmfValues values;
    while (!atEnd()) {
        auto v = readValue(0);
        if (!v)
            return unexpected(v.error());
        values.push_back(std::move(v).value());
    }
    return values;
}

// Reads a 16-bit length and its text, for short string values and property names alike. The
// position moves only on success.
bool Amf0Reader::readU16String(QString& out, AmfError& error)
{
    ByteReader r(_data + _pos, _size - _pos);
    std::uint16_t length = 0;
    if (!r.u16(length) || !r.has(length)) {
        error = AmfError::Truncated;
        return false;
    }
    // Charged after the length is known to fit the input and before the text is allocated.
    if (!spend(textCost(length), error))
        return false;
    out = QString::fromUtf8(r.current(), length);
    // Two bytes of length plus the text: "abc" advances by 5.
    _pos += 2u + length;
    return true;
}

bool Amf0Reader::readProperties(std::vector<AmfProperty>& out, int depth, AmfError& error)
{
    for (;;) {
        // The end marker is an empty name followed by 0x09.
        if (_size - _pos >= 3 && _data[_pos] == 0 && _data[_pos + 1] == 0 &&
            static_cast<std::uint8_t>(_data[_pos + 2]) == OBJECT_END) {
            // An empty name before another marker is an ordinary property; there is no confusion,
            // because no value starts with the end marker.
            _pos += 3;
            return true;
        }
        // Tested after the end marker, so an object with exactly the maximum number of entries is
        // still accepted.
        if (out.size() >= MAX_AMF_ELEMENTS) {
            error = AmfError::TooManyElements;
            return false;
        }
        QString name;
        // Charges only the part of the entry outside its value; readValue() charges the AmfValue
        // itself, so nothing is counted twice.
        if (!spend(sizeof(AmfProperty) - sizeof(AmfValue), error) || !readU16String(name, error))
            return false;
        auto value = readValue(depth + 1);
        if (!value) {
            error = value.error();
            return false;
        }
        out.push_back({std::move(name), std::move(value).value()});
    }
}

// Decodes one value and leaves _pos just behind it. Top-level values have depth 0 and each nesting
// adds one.
Expected<AmfValue, AmfError> Amf0Reader::readValue(int depth)
{
    // Bounds the recursion, so deeply nested input ends in an error and not in an exhausted stack.
    if (depth > MAX_AMF_DEPTH)
        return unexpected(AmfError::TooDeep);
    ByteReader r(_data + _pos, _size - _pos);
    std::uint8_t marker = 0;
    if (!r.u8(marker))
        return unexpected(AmfError::Truncated);
    if (_values >= MAX_AMF_VALUES)
        return unexpected(AmfError::TooManyValues);
    // Containers count as well as their contents: an array of three numbers uses four values.
    ++_values;
    AmfError error = AmfError::Truncated;
    if (!spend(sizeof(AmfValue), error))
        return unexpected(error);
    // From here _pos and r both stand behind the marker but move separately. A branch that reads
    // through r must advance _pos by the same amount, while readU16String() and readProperties()
    // start from _pos and advance it themselves.
    ++_pos;
    switch (marker) {
    case NUMBER: {
        double n = 0;
        if (!r.f64(n))
            return unexpected(AmfError::Truncated);
        _pos += 8;
        return AmfValue::number(n);
    }
    case BOOLEAN: {
        std::uint8_t b = 0;
        if (!r.u8(b))
            return unexpected(AmfError::Truncated);
        _pos += 1;
        return AmfValue::boolean(b != 0);
    }
    case STRING: {
        QString s;
        if (!readU16String(s, error))
            return unexpected(error);
        return AmfValue::string(s);
    }
    case LONG_STRING: {
        std::uint32_t length = 0;
        if (!r.u32(length))
            return unexpected(AmfError::Truncated);
        // Checked before the input size, so an excessive length is reported as such even when the
        // text is cut short too.
        if (length > MAX_AMF_STRING_LENGTH)
            return unexpected(AmfError::StringTooLong);
        if (!r.has(length))
            return unexpected(AmfError::Truncated);
        if (!spend(textCost(length), error))
            return unexpected(error);
        const QString s = QString::fromUtf8(r.current(), static_cast<qsizetype>(length));
        // The 32-bit length field and the text.
        _pos += 4u + length;
        return AmfValue::string(s);
    }
    case OBJECT: {
        std::vector<AmfProperty> properties;
        if (!readProperties(properties, depth, error))
            return unexpected(error);
        return AmfValue::object(std::move(properties));
    }
    case ECMA_ARRAY: {
        std::uint32_t count = 0; // a hint only; the end marker ends the array
        if (!r.u32(count))
            return unexpected(AmfError::Truncated);
        // Must come before readProperties(), which would otherwise take the count for the first
        // name.
        _pos += 4;
        std::vector<AmfProperty> properties;
        if (!readProperties(properties, depth, error))
            return unexpected(error);
        return AmfValue::ecmaArray(std::move(properties));
    }
    case STRICT_ARRAY: {
        std::uint32_t count = 0;
        if (!r.u32(count))
            return unexpected(AmfError::Truncated);
        if (count > MAX_AMF_ELEMENTS)
            return unexpected(AmfError::TooManyElements);
        if (count > r.remaining()) // each element takes at least one byte
            return unexpected(AmfError::Truncated);
        // _values already includes this array, so the subtraction leaves what its elements may
        // use.
        if (count > MAX_AMF_VALUES - _values)
            return unexpected(AmfError::TooManyValues);
        // The elements pay for their slots as they are read; this only checks that they can.
        if (count * sizeof(AmfValue) > MAX_AMF_DECODED_BYTES - _cost)
            return unexpected(AmfError::TooCostly);
        _pos += 4;
        std::vector<AmfValue> elements;
        // The count comes from the input, so memory is reserved only after the checks above; a few
        // bytes announcing millions of elements fail before any allocation.
        elements.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto v = readValue(depth + 1);
            if (!v)
                return unexpected(v.error());
            elements.push_back(std::move(v).value());
        }
        return AmfValue::strictArray(std::move(elements));
    }
    case DATE: {
        double ms = 0;
        std::uint16_t zone = 0;
        if (!r.f64(ms) || !r.u16(zone))
            return unexpected(AmfError::Truncated);
        _pos += 10;
        // The zone is signed but read as unsigned bits: 0xFFC4 becomes -60 minutes.
        return AmfValue::date(ms, static_cast<std::int16_t>(zone));
    }
    case NULL_MARKER:
        return AmfValue::null();
    case UNDEFINED:
    // Both become undefined, so an unsupported marker that is read and written again comes out as
    // 0x06.
    case UNSUPPORTED:
        return AmfValue();
    // These end the read, since nothing here works out where such a value stops and the next
    // begins.
    case REFERENCE:
    case MOVIECLIP:
    case TYPED_OBJECT:
    case AVMPLUS:
    case RECORDSET:
    case XML_DOCUMENT:
        return unexpected(AmfError::UnsupportedType);
    // The end marker is valid only behind an empty name, where readProperties() consumes it; at
    // the start of a value it is an error.
    case OBJECT_END:
    default:
        return unexpected(AmfError::UnknownMarker);
    }
}

// Appends to out and leaves earlier content in place, which lets nested values and whole messages
// build up in one buffer.
void writeAmf0(QByteArray& out, const AmfValue& value)
{
    switch (value.type()) {
    case AmfValue::Type::Undefined:
        putU8(out, UNDEFINED);
        return;
    case AmfValue::Type::Null:
        putU8(out, NULL_MARKER);
        return;
    case AmfValue::Type::Boolean:
        putU8(out, BOOLEAN);
        putU8(out, value.toBoolean() ? 1 : 0);
        return;
    case AmfValue::Type::Number:
        putU8(out, NUMBER);
        putF64(out, value.toNumber());
        return;
    case AmfValue::Type::String:
        writeUtf8(out, value.toString(), true);
        return;
    case AmfValue::Type::Date:
        putU8(out, DATE);
        putF64(out, value.toNumber());
        // Keeps the bit pattern, so readValue() gets the negative zone back.
        putU16(out, static_cast<std::uint16_t>(value.zoneMinutes()));
        return;
    case AmfValue::Type::Object:
        putU8(out, OBJECT);
        writeProperties(out, value.properties());
        return;
    case AmfValue::Type::EcmaArray:
        putU8(out, ECMA_ARRAY);
        // The true count is written, though readValue() relies on the end marker instead.
        putU32(out, static_cast<std::uint32_t>(value.properties().size()));
        writeProperties(out, value.properties());
        return;
    case AmfValue::Type::StrictArray:
        putU8(out, STRICT_ARRAY);
        // Here the count alone ends the array; no end marker follows the elements.
        putU32(out, static_cast<std::uint32_t>(value.elements().size()));
        for (const AmfValue& e : value.elements())
            writeAmf0(out, e);
        return;
    }
}

// Values simply follow one another without a total, as readAll() expects: null and then true give
// 05 01 01.
QByteArray encodeAmf0(const AmfValues& values)
{
    QByteArray out;
    for (const AmfValue& v : values)
        writeAmf0(out, v);
    return out;
}

} // namespace kivora::rtmp
