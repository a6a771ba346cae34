// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivora::rtmp {

struct AmfProperty;

// One AMF0 value. Objects and ECMA arrays keep their properties in wire order;
// a strict array keeps its elements. Values are plain copies.
class AmfValue {
public:
    enum class Type { Undefined, Null, Boolean, Number, String, Object, EcmaArray, StrictArray, Date };

    AmfValue() = default;
    static AmfValue null();
    static AmfValue boolean(bool v);
    static AmfValue number(double v);
    static AmfValue string(const QString& v);
    static AmfValue object(std::vector<AmfProperty> properties);
    static AmfValue ecmaArray(std::vector<AmfProperty> properties);
    static AmfValue strictArray(std::vector<AmfValue> elements);
    // Empty ones.
    static AmfValue object();
    static AmfValue ecmaArray();
    static AmfValue strictArray();
    // Milliseconds since the epoch and the zone offset in minutes (sent as 0).
    static AmfValue date(double msSinceEpoch, std::int16_t zoneMinutes = 0);

    Type type() const { return _type; }
    bool isUndefined() const { return _type == Type::Undefined; }
    bool isNull() const { return _type == Type::Null; }
    bool isBoolean() const { return _type == Type::Boolean; }
    bool isNumber() const { return _type == Type::Number; }
    bool isString() const { return _type == Type::String; }
    // An object or an ECMA array: a value with named properties.
    bool hasProperties() const { return _type == Type::Object || _type == Type::EcmaArray; }

    bool toBoolean() const { return _type == Type::Boolean ? _boolean : false; }
    // The number, or the date's milliseconds; 0 otherwise.
    double toNumber() const { return (_type == Type::Number || _type == Type::Date) ? _number : 0.0; }
    // The text of a string; empty otherwise.
    const QString& toString() const { return _string; }
    std::int16_t zoneMinutes() const { return _zone; }

    const std::vector<AmfProperty>& properties() const { return _properties; }
    const std::vector<AmfValue>& elements() const { return _elements; }
    // The first property of that name, or Undefined.
    const AmfValue& property(const QString& name) const;
    bool contains(const QString& name) const;
    // Replaces the first property of that name or appends one.
    void set(const QString& name, AmfValue value);

    // A readable form for logs: strings quoted, objects as {a: 1}.
    QString debugText() const;

    friend bool operator==(const AmfValue& a, const AmfValue& b);

private:
    Type _type = Type::Undefined;
    bool _boolean = false;
    double _number = 0;
    std::int16_t _zone = 0;
    QString _string;
    std::vector<AmfProperty> _properties;
    std::vector<AmfValue> _elements;
};

struct AmfProperty {
    QString name;
    AmfValue value;
    friend bool operator==(const AmfProperty& a, const AmfProperty& b) = default;
};

// Builds an object from name and value pairs: object({{"code", ...}}).
AmfValue amfObject(std::initializer_list<std::pair<QString, AmfValue>> properties);

using AmfValues = std::vector<AmfValue>;

enum class AmfError {
    Truncated,
    UnknownMarker,
    UnsupportedType, // references, movie clips, typed objects, AMF3 switches
    TooDeep,
    StringTooLong,
    TooManyElements,
    TooManyValues, // more than MAX_AMF_VALUES in what one reader decodes
    TooCostly, // decoded values over MAX_AMF_DECODED_BYTES
};
QString amfErrorText(AmfError error);

// Decodes AMF0 values one after another from a byte range. Every length is
// checked against the bytes left and the limits before anything is allocated;
// everything one reader decodes (one message) shares MAX_AMF_VALUES and
// MAX_AMF_DECODED_BYTES.
class Amf0Reader {
public:
    Amf0Reader(const char* data, std::size_t size) : _data(data), _size(size) {}
    explicit Amf0Reader(const QByteArray& bytes) : Amf0Reader(bytes.constData(), static_cast<std::size_t>(bytes.size()))
    {}

    bool atEnd() const { return _pos >= _size; }
    std::size_t position() const { return _pos; }
    Expected<AmfValue, AmfError> read();
    // Every value up to the end of the range.
    Expected<AmfValues, AmfError> readAll();

private:
    Expected<AmfValue, AmfError> readValue(int depth);
    bool readU16String(QString& out, AmfError& error);
    bool readProperties(std::vector<AmfProperty>& out, int depth, AmfError& error);
    // Counts the memory about to be allocated; false (and the error) past the limit.
    bool spend(std::size_t bytes, AmfError& error);

    const char* _data;
    std::size_t _size;
    std::size_t _pos = 0;
    std::size_t _values = 0;
    std::size_t _cost = 0;
};

// Appends the AMF0 encoding of a value.
void writeAmf0(QByteArray& out, const AmfValue& value);
QByteArray encodeAmf0(const AmfValues& values);

} // namespace kivora::rtmp
