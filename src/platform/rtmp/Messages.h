// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/Message.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kivora::rtmp {

// A remote call or its reply: name, transaction id (0: no reply wanted),
// command object (often null) and arguments.
struct Command {
    QString name;
    double transactionId = 0;
    AmfValue commandObject = AmfValue::null();
    AmfValues arguments;
};

// A data message on a stream: its name and its arguments.
struct DataMessage {
    QString name;
    AmfValues arguments;
};

// A message stream id that the peer sends as a number (createStream's
// result, deleteStream's argument): a whole number from 1 to 2^32 - 1, else
// nothing.
std::optional<std::uint32_t> streamIdFrom(const AmfValue& value);

// Reads command messages of type 20 (AMF0) and 17 (AMF0 values after the
// one-byte format selector). Errors are texts for the status that ends the connection.
Expected<Command, QString> decodeCommand(const Message& message);
QByteArray encodeCommand(const Command& command);
// The name and transaction id that open a command message, where those two
// values can be read whatever follows them: what a command that does not
// decode was, and which call a reply that does not decode answers.
std::optional<Command> decodeCommandHead(const Message& message);
// Reads data messages of type 18 and 15 (the latter with its format selector).
Expected<DataMessage, QString> decodeData(const Message& message);
QByteArray encodeData(const QString& name, const AmfValues& arguments);

enum class UserControlEvent : std::uint16_t {
    StreamBegin = 0,
    StreamEof = 1,
    StreamDry = 2,
    SetBufferLength = 3,
    StreamIsRecorded = 4,
    PingRequest = 6,
    PingResponse = 7,
};

// A User Control message. value is the stream id, or the ping's timestamp;
// bufferLengthMs only for Set Buffer Length.
struct UserControl {
    UserControlEvent event = UserControlEvent::StreamBegin;
    std::uint32_t value = 0;
    std::uint32_t bufferLengthMs = 0;
};
Expected<UserControl, QString> decodeUserControl(const QByteArray& payload);
QByteArray encodeUserControl(const UserControl& control);

// Set Chunk Size, Abort, Acknowledgement and Window Acknowledgement Size carry
// one 32-bit number; Set Peer Bandwidth adds a limit type byte.
Expected<std::uint32_t, QString> decodeU32(const QByteArray& payload);
QByteArray encodeU32(std::uint32_t value);
enum class BandwidthLimit : std::uint8_t { Hard = 0, Soft = 1, Dynamic = 2 };
struct PeerBandwidth {
    std::uint32_t windowSize = 0;
    BandwidthLimit limit = BandwidthLimit::Dynamic;
};
Expected<PeerBandwidth, QString> decodePeerBandwidth(const QByteArray& payload);
QByteArray encodePeerBandwidth(const PeerBandwidth& bandwidth);

} // namespace kivora::rtmp
