// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace kivora::desktop {

// The invocation a second instance hands to the first: a 4-byte big-endian
// payload length, then each argument as a 4-byte big-endian length and its
// UTF-8 bytes. The first instance answers one byte: INSTANCE_ACK or INSTANCE_NAK.
inline constexpr qsizetype MAX_INVOCATION_BYTES = 64 * 1024; // payload, without its length field
inline constexpr qsizetype INVOCATION_LENGTH_BYTES = 4;
inline constexpr char INSTANCE_ACK = '\x06';
inline constexpr char INSTANCE_NAK = '\x15';

enum class InvocationError {
    TooLarge, // the payload would exceed MAX_INVOCATION_BYTES
    Malformed, // an argument's length runs past the payload
};

Expected<QByteArray, InvocationError> encodeInvocation(const QStringList& arguments);

// Reads one invocation from bytes as they arrive.
class InvocationReader {
public:
    // Appends bytes; the declared length is checked as soon as it is complete,
    // before anything is kept for the payload.
    void feed(const QByteArray& bytes);
    // The arguments once the whole message is in, an error as soon as one is
    // certain, nothing while more bytes are needed. Bytes after the message are ignored.
    std::optional<Expected<QStringList, InvocationError>> result() const { return _result; }

private:
    QByteArray _buffer;
    qsizetype _payloadLength = -1;
    std::optional<Expected<QStringList, InvocationError>> _result;
};

// Decodes a whole payload (without its length field).
Expected<QStringList, InvocationError> decodeInvocationPayload(const QByteArray& payload);

} // namespace kivora::desktop
