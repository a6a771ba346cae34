// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/InstanceMessage.h"

#include <QtEndian>

namespace kivora::desktop {

namespace {

// Packs a list of arguments into one length-prefixed message and unpacks it again, with the same
// size limit in both directions. encodeInvocation writes the payload's length and then the
// arguments, each behind its own length. InvocationReader collects bytes until the declared
// payload is complete and passes it to decodeInvocationPayload; its first result is final.
void appendLength(QByteArray& out, qsizetype length)
{
    char bytes[INVOCATION_LENGTH_BYTES];
    qToBigEndian(static_cast<quint32>(length), bytes);
    out.append(bytes, INVOCATION_LENGTH_BYTES);
}

quint32 readLength(const char* at) { return qFromBigEndian<quint32>(at); }

} // namespace

Expected<QByteArray, InvocationError> encodeInvocation(const QStringList& arguments)
{
    QByteArray payload;
    for (const QString& argument : arguments) {
        const QByteArray utf8 = argument.toUtf8();
        // The length fields count towards the limit, so a single argument may have at most 65,536
        // - 4 = 65,532 bytes.
        if (payload.size() + INVOCATION_LENGTH_BYTES + utf8.size() > MAX_INVOCATION_BYTES)
            return unexpected(InvocationError::TooLarge);
        appendLength(payload, utf8.size());
        payload += utf8;
    }
    QByteArray message;
    message.reserve(INVOCATION_LENGTH_BYTES + payload.size());
    // For the one argument "ab" the payload is 4 + 2 = 6 bytes and the message 4 + 6 = 10.
    appendLength(message, payload.size());
    message += payload;
    return message;
}

Expected<QStringList, InvocationError> decodeInvocationPayload(const QByteArray& payload)
{
    if (payload.size() > MAX_INVOCATION_BYTES)
        return unexpected(InvocationError::TooLarge);
    QStringList arguments;
    qsizetype at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < INVOCATION_LENGTH_BYTES)
            return unexpected(InvocationError::Malformed);
        const quint32 length = readLength(payload.constData() + at);
        at += INVOCATION_LENGTH_BYTES;
        // Compared with the bytes that remain, so a huge length cannot overflow a sum; with 5
        // bytes left, a length of 6 is malformed.
        if (length > static_cast<quint64>(payload.size() - at))
            return unexpected(InvocationError::Malformed);
        arguments.append(QString::fromUtf8(payload.constData() + at, static_cast<qsizetype>(length)));
        at += static_cast<qsizetype>(length);
    }
    return arguments;
}

void InvocationReader::feed(const QByteArray& bytes)
{
    if (_result)
        return;
    _buffer += bytes;
    // -1 means the length field is still incomplete; a declared 0 is valid and yields an empty
    // list.
    if (_payloadLength < 0) {
        if (_buffer.size() < INVOCATION_LENGTH_BYTES)
            return;
        const quint32 declared = readLength(_buffer.constData());
        if (declared > static_cast<quint64>(MAX_INVOCATION_BYTES)) {
            _buffer.clear();
            _result = unexpected(InvocationError::TooLarge);
            return;
        }
        _payloadLength = static_cast<qsizetype>(declared);
        _buffer.remove(0, INVOCATION_LENGTH_BYTES);
    }
    if (_buffer.size() >= _payloadLength) {
        // A peer sends one message and waits for the answer: whatever follows
        // it is never read.
        _result = decodeInvocationPayload(_buffer.left(_payloadLength));
        _buffer.clear();
    }
}

} // namespace kivora::desktop
