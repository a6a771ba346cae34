// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Messages.h"

#include "platform/rtmp/ByteIO.h"

#include <cmath>
#include <optional>

namespace kivora::rtmp {

namespace {

// The AMF0 values of a payload, read one by one by the caller. Type 15 and 17
// payloads start with a format selector byte (0: AMF0 follows).
Expected<Amf0Reader, QString> amfReaderOf(const Message& message, bool withSelector)
{
    // Pointer and size are kept apart so that the selector byte can be stepped over without
    // copying the payload.
    const char* data = message.payload.constData();
    std::size_t size = static_cast<std::size_t>(message.payload.size());
    if (withSelector) {
        // The size is checked before data[0] is looked at. Any selector other than 0 is refused.
        if (size == 0)
            return unexpected(QStringLiteral("empty AMF3 message"));
        if (data[0] != 0)
            return unexpected(QStringLiteral("AMF3-encoded values are not accepted"));
        ++data;
        --size;
    }
    return Amf0Reader(data, size);
}

// The next value, or nothing at the end; false with the error text on a bad value.
bool readNext(Amf0Reader& reader, std::optional<AmfValue>& out, QString& error)
{
    // Cleared first, so an empty out together with true means the end. readRest() relies on this:
    // moving a value out of its optional leaves the optional engaged, and without the reset the
    // loop would not see the end.
    out.reset();
    if (reader.atEnd())
        return true;
    auto value = reader.read();
    if (!value) {
        error = amfErrorText(value.error());
        return false;
    }
    out = std::move(value).value();
    return true;
}

// Moves the values left in the reader onto the end of out.
bool readRest(Amf0Reader& reader, AmfValues& out, QString& error)
{
    // On a bad value the ones read before it stay in out; the callers here then return the error
    // and drop the whole result.
    std::optional<AmfValue> value;
    for (;;) {
        if (!readNext(reader, value, error))
            return false;
        if (!value)
            return true;
        out.push_back(std::move(*value));
    }
}

} // namespace

// Accepts whole numbers from 1 to 4294967295: 5.0 gives 5, while 0, 1.5 and 4294967296 give
// nothing. The range is checked before the cast, as converting a double that does not fit is
// undefined in C++.
std::optional<std::uint32_t> streamIdFrom(const AmfValue& value)
{
    if (!value.isNumber())
        return std::nullopt;
    const double n = value.toNumber();
    // Written so that NaN fails too.
    if (!(n >= 1 && n <= 4294967295.0) || std::trunc(n) != n)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// Reads the values in their fixed order: name, transaction id, command object, then arguments up
// to the end of the payload. One bad value anywhere fails the whole command.
Expected<Command, QString> decodeCommand(const Message& message)
{
    if (message.type != MessageType::CommandAmf0 && message.type != MessageType::CommandAmf3)
        return unexpected(QStringLiteral("not a command message"));
    auto reader = amfReaderOf(message, message.type == MessageType::CommandAmf3);
    if (!reader)
        return unexpected(reader.error());
    Amf0Reader& r = reader.value();
    QString error;
    std::optional<AmfValue> name;
    std::optional<AmfValue> id;
    // The id is read only after a string name, so a payload that starts with another type gets the
    // error about the missing name below.
    if (!readNext(r, name, error) || (name && name->isString() && !readNext(r, id, error)))
        return unexpected(error);
    if (!name || !name->isString() || !id || !id->isNumber())
        return unexpected(QStringLiteral("command without a name and a transaction id"));
    Command c;
    c.name = name->toString();
    c.transactionId = id->toNumber();
    // A command may end after its id; commandObject then keeps its default and the arguments stay
    // empty.
    std::optional<AmfValue> commandObject;
    if (!readNext(r, commandObject, error))
        return unexpected(error);
    if (commandObject)
        c.commandObject = std::move(*commandObject);
    if (!readRest(r, c.arguments, error))
        return unexpected(error);
    return c;
}

// Stops after the transaction id, so a command whose later values cannot be decoded still yields
// its name and id. The command object and arguments are left at their defaults, and no error text
// is passed on.
std::optional<Command> decodeCommandHead(const Message& message)
{
    if (message.type != MessageType::CommandAmf0 && message.type != MessageType::CommandAmf3)
        return std::nullopt;
    auto reader = amfReaderOf(message, message.type == MessageType::CommandAmf3);
    if (!reader)
        return std::nullopt;
    QString error;
    std::optional<AmfValue> name;
    std::optional<AmfValue> id;
    if (!readNext(reader.value(), name, error) || !name || !name->isString() || !readNext(reader.value(), id, error) ||
        !id || !id->isNumber())
        return std::nullopt;
    Command c;
    c.name = name->toString();
    c.transactionId = id->toNumber();
    return c;
}

// Writes the values in the order decodeCommand() reads them. No selector byte is put in front, so
// the result fits CommandAmf0 and not CommandAmf3. The command object is written even when the
// caller left it at its default, because arguments are recognised by position.
QByteArray encodeCommand(const Command& command)
{
    QByteArray out;
    writeAmf0(out, AmfValue::string(command.name));
    writeAmf0(out, AmfValue::number(command.transactionId));
    writeAmf0(out, command.commandObject);
    for (const AmfValue& a : command.arguments)
        writeAmf0(out, a);
    return out;
}

// Unlike a command, a data message has no transaction id or command object: everything after the
// name is an argument, possibly none.
Expected<DataMessage, QString> decodeData(const Message& message)
{
    if (message.type != MessageType::DataAmf0 && message.type != MessageType::DataAmf3)
        return unexpected(QStringLiteral("not a data message"));
    auto reader = amfReaderOf(message, message.type == MessageType::DataAmf3);
    if (!reader)
        return unexpected(reader.error());
    Amf0Reader& r = reader.value();
    QString error;
    std::optional<AmfValue> name;
    if (!readNext(r, name, error))
        return unexpected(error);
    if (!name || !name->isString())
        return unexpected(QStringLiteral("data message without a name"));
    DataMessage d;
    d.name = name->toString();
    if (!readRest(r, d.arguments, error))
        return unexpected(error);
    return d;
}

// Like encodeCommand(), leaves out the selector byte, so the payload belongs in a DataAmf0
// message.
QByteArray encodeData(const QString& name, const AmfValues& arguments)
{
    QByteArray out;
    writeAmf0(out, AmfValue::string(name));
    for (const AmfValue& a : arguments)
        writeAmf0(out, a);
    return out;
}

// Needs 6 bytes, a 16-bit event and a 32-bit value, and 4 more for SetBufferLength. Bytes beyond
// those are ignored.
Expected<UserControl, QString> decodeUserControl(const QByteArray& payload)
{
    ByteReader r(payload);
    std::uint16_t event = 0;
    UserControl c;
    if (!r.u16(event) || !r.u32(c.value))
        return unexpected(QStringLiteral("user control message truncated"));
    // The number is not checked against the enum, so an unknown event reaches the caller as it
    // came.
    c.event = static_cast<UserControlEvent>(event);
    if (c.event == UserControlEvent::SetBufferLength && !r.u32(c.bufferLengthMs))
        return unexpected(QStringLiteral("set buffer length truncated"));
    return c;
}

// Mirrors decodeUserControl(): 10 bytes for SetBufferLength, otherwise 6, with bufferLengthMs then
// left out.
QByteArray encodeUserControl(const UserControl& control)
{
    QByteArray out;
    putU16(out, static_cast<std::uint16_t>(control.event));
    putU32(out, control.value);
    if (control.event == UserControlEvent::SetBufferLength)
        putU32(out, control.bufferLengthMs);
    return out;
}

// Fewer than 4 bytes is an error; extra bytes are ignored.
Expected<std::uint32_t, QString> decodeU32(const QByteArray& payload)
{
    ByteReader r(payload);
    std::uint32_t v = 0;
    if (!r.u32(v))
        return unexpected(QStringLiteral("protocol control message truncated"));
    return v;
}

QByteArray encodeU32(std::uint32_t value)
{
    QByteArray out;
    putU32(out, value);
    return out;
}

// Expects 5 bytes, the window size and then one byte for the limit type.
Expected<PeerBandwidth, QString> decodePeerBandwidth(const QByteArray& payload)
{
    ByteReader r(payload);
    PeerBandwidth b;
    std::uint8_t limit = 0;
    if (!r.u32(b.windowSize) || !r.u8(limit))
        return unexpected(QStringLiteral("set peer bandwidth truncated"));
    // Any byte value is carried over without a check.
    b.limit = static_cast<BandwidthLimit>(limit);
    return b;
}

// Writes the same 5 bytes in the order decodePeerBandwidth() reads them.
QByteArray encodePeerBandwidth(const PeerBandwidth& bandwidth)
{
    QByteArray out;
    putU32(out, bandwidth.windowSize);
    putU8(out, static_cast<std::uint8_t>(bandwidth.limit));
    return out;
}

} // namespace kivora::rtmp
