// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/ChunkStream.h"

#include "platform/rtmp/ByteIO.h"
#include "platform/rtmp/Limits.h"

#include <algorithm>

namespace kivora::rtmp {

namespace {

// The largest 24-bit value doubles as a signal that the real one follows in 32 bits, so a value of
// exactly 0xFFFFFF has to take the extended form too.
constexpr std::uint32_t EXTENDED_MARK = 0xFFFFFF;

// Puts the header type in the top two bits and the id in the shortest form that fits. Type 3 on id
// 5 is the single byte C5; id 100 is a low part of 0 and then 36. Ids 0 and 1 cannot be written,
// since the decoder takes those low six bits as the markers of the longer forms.
void putBasicHeader(QByteArray& out, std::uint8_t fmt, std::uint32_t csid)
{
    if (csid < 64) {
        putU8(out, static_cast<std::uint8_t>((fmt << 6) | csid));
    } else if (csid < 320) {
        putU8(out, static_cast<std::uint8_t>(fmt << 6));
        putU8(out, static_cast<std::uint8_t>(csid - 64));
    } else {
        putU8(out, static_cast<std::uint8_t>((fmt << 6) | 1));
        // Low byte first: id 1000 leaves 936, written as 168 and then 3.
        putU8(out, static_cast<std::uint8_t>((csid - 64) & 0xff));
        putU8(out, static_cast<std::uint8_t>((csid - 64) >> 8));
    }
}

} // namespace

QString chunkErrorText(ChunkError error)
{
    switch (error) {
    case ChunkError::MessageTooLong:
        return QStringLiteral("message longer than the limit");
    case ChunkError::TooManyChunkStreams:
        return QStringLiteral("too many chunk streams with a message in progress");
    case ChunkError::TooManyPendingBytes:
        return QStringLiteral("too many bytes of unfinished messages");
    case ChunkError::NoPreviousHeader:
        return QStringLiteral("compressed chunk header without a previous header");
    }
    return {};
}

void ChunkDecoder::append(const char* data, std::size_t size)
{
    // Once everything has been consumed the buffer restarts from the front, so used bytes do not
    // pile up ahead of new ones.
    if (_offset > 0 && _offset == static_cast<std::size_t>(_buffer.size())) {
        _buffer.truncate(0);
        _offset = 0;
    }
    _buffer.append(data, static_cast<qsizetype>(size));
}

void ChunkDecoder::setChunkSize(std::uint32_t size) { _chunkSize = std::min(size, MAX_EFFECTIVE_CHUNK_SIZE); }

std::size_t ChunkDecoder::heldBytes() const
{
    std::size_t held = static_cast<std::size_t>(_buffer.capacity());
    for (const auto& [csid, s] : _states)
        held += static_cast<std::size_t>(s.partial.capacity());
    return held;
}

// Does nothing on an idle stream, so callers need not check. The size is subtracted before the
// buffer is replaced, as it would read as 0 afterwards. The header fields stay, and later
// compressed headers can still build on them.
void ChunkDecoder::dropPartial(State& s)
{
    if (!s.inProgress)
        return;
    _pendingBytes -= static_cast<std::size_t>(s.partial.size());
    s.partial = QByteArray();
    s.inProgress = false;
    --_activeStreams;
}

void ChunkDecoder::abort(std::uint32_t chunkStreamId)
{
    const auto it = _states.find(chunkStreamId);
    if (it != _states.end())
        dropPartial(it->second);
}

// Parses each chunk with a local reader and changes the stream's state and _offset only once
// header and payload are both there. A chunk cut short is therefore parsed again from its first
// byte on a later call. Chunks that do not finish a message loop on to the next one.
Expected<std::optional<Message>, ChunkError> ChunkDecoder::next()
{
    if (_failed)
        return unexpected(*_failed);
    const auto fail = [this](ChunkError e) -> Expected<std::optional<Message>, ChunkError> {
        _failed = e;
        return unexpected(e);
    };
    const auto needMore = [this]() -> Expected<std::optional<Message>, ChunkError> {
        // Consumed bytes are removed only when the decoder runs dry, not after each chunk, which
        // would shift the remainder every time.
        if (_offset > 0) {
            _buffer.remove(0, static_cast<qsizetype>(_offset));
            _offset = 0;
        }
        return std::optional<Message>{};
    };

    for (;;) {
        const std::size_t available = static_cast<std::size_t>(_buffer.size()) - _offset;
        ByteReader r(_buffer.constData() + _offset, available);
        std::uint8_t b0 = 0;
        if (!r.u8(b0))
            return needMore();
        const std::uint8_t fmt = b0 >> 6;
        std::uint32_t csid = b0 & 0x3f;
        if (csid == 0) {
            std::uint8_t b1 = 0;
            if (!r.u8(b1))
                return needMore();
            csid = 64u + b1;
        } else if (csid == 1) {
            std::uint8_t b1 = 0;
            std::uint8_t b2 = 0;
            if (!r.u8(b1) || !r.u8(b2))
                return needMore();
            // The reverse of putBasicHeader: 168 and 3 give 64 + 168 + 768 = 1000.
            csid = 64u + b1 + 256u * b2;
        }
        const auto found = _states.find(csid);
        // Types 1 to 3 leave out fields that must come from an earlier header on the same chunk
        // stream.
        if (fmt != 0 && found == _states.end())
            return fail(ChunkError::NoPreviousHeader);
        // A stream seen for the first time gets its state once its chunk is whole.
        State fresh;
        State* state = found == _states.end() ? &fresh : &found->second;

        std::uint32_t field = 0;
        std::uint32_t length = state->length;
        std::uint32_t streamId = state->streamId;
        MessageType type = state->type;
        // An absolute timestamp for type 0, a step from the previous message for types 1 and 2.
        if (fmt <= 2 && !r.u24(field))
            return needMore();
        if (fmt <= 1) {
            std::uint8_t typeId = 0;
            if (!r.u24(length) || !r.u8(typeId))
                return needMore();
            type = static_cast<MessageType>(typeId);
        }
        if (fmt == 0 && !r.u32le(streamId))
            return needMore();
        // Type 3 carries no field of its own, so the last header decides whether four extended
        // bytes come before the payload. They are read past and their value is not used; missing
        // them would shift them into the payload.
        const bool extended = fmt <= 2 ? field == EXTENDED_MARK : state->extended;
        if (extended) {
            std::uint32_t ext = 0;
            if (!r.u32(ext))
                return needMore();
            if (fmt <= 2)
                field = ext;
        }
        if (length > MAX_MESSAGE_LENGTH)
            return fail(ChunkError::MessageTooLong);

        // A full header in the middle of a message starts a new one.
        const bool continuation = fmt == 3 && state->inProgress;
        const std::uint32_t received = continuation ? static_cast<std::uint32_t>(state->partial.size()) : 0;
        // A 300-byte message at chunk size 128 arrives as 128, 128 and 44. The subtraction cannot
        // wrap, because a message still in progress has received less than its length.
        const std::uint32_t chunkBytes = std::min(_chunkSize, length - received);
        if (!r.has(chunkBytes))
            return needMore();
        // Also true for a message of length 0, which is complete with its header alone.
        const bool completes = received + chunkBytes == length;
        // Only chunks that leave a message unfinished count against the budget; a completing one
        // hands its bytes over at once.
        if (!completes && _pendingBytes + chunkBytes > MAX_PENDING_BYTES)
            return fail(ChunkError::TooManyPendingBytes);
        if (!completes && !state->inProgress && _activeStreams >= MAX_ACTIVE_CHUNK_STREAMS)
            return fail(ChunkError::TooManyChunkStreams);

        // The chunk is whole: commit its header.
        if (found == _states.end())
            state = &_states.emplace(csid, State{}).first->second;
        // A continuation leaves the header alone, so the timestamp advances once per message and
        // not once per chunk.
        if (!continuation) {
            dropPartial(*state);
            if (fmt == 0) {
                state->timestamp = field;
                // With the step reset, a type 3 message right after a type 0 one repeats its
                // timestamp. After type 0 at 1000 and type 1 with step 40, the time is 1040, and a
                // new type 3 message gets 1080.
                state->delta = 0;
            } else if (fmt <= 2) {
                state->delta = field;
                state->timestamp += field;
            } else {
                state->timestamp += state->delta;
            }
            state->extended = extended;
            state->length = length;
            state->type = type;
            state->streamId = streamId;
        }
        // Points into _buffer, so it must be used before the buffer changes; advancing _offset
        // does not disturb it.
        const char* payload = r.current();
        _offset += r.position() + chunkBytes;

        if (completes) {
            Message m;
            m.chunkStreamId = csid;
            m.type = state->type;
            m.streamId = state->streamId;
            m.timestamp = state->timestamp;
            if (received == 0) {
                m.payload = QByteArray(payload, static_cast<qsizetype>(chunkBytes));
            } else {
                state->partial.append(payload, static_cast<qsizetype>(chunkBytes));
                // Gives back only the earlier chunks' bytes, as the final chunk was never added to
                // the count.
                _pendingBytes -= received;
                m.payload = std::move(state->partial);
                state->partial = QByteArray();
            }
            if (state->inProgress) {
                state->inProgress = false;
                --_activeStreams;
            }
            return std::optional<Message>(std::move(m));
        }
        // Room for as much of the message as has arrived, for one message at a
        // time: others grow as their chunks come, so that headers alone never
        // make the decoder hold more than the bytes it was given.
        if (!state->inProgress && _activeStreams == 0)
            state->partial.reserve(static_cast<qsizetype>(std::min<std::size_t>(length, available - r.position())));
        state->partial.append(payload, static_cast<qsizetype>(chunkBytes));
        _pendingBytes += chunkBytes;
        if (!state->inProgress) {
            state->inProgress = true;
            ++_activeStreams;
        }
    }
}

void ChunkEncoder::encode(const Message& message, QByteArray& out)
{
    encode(message.chunkStreamId, message.type, message.streamId, message.timestamp, message.payload.constData(),
           static_cast<std::size_t>(message.payload.size()), out);
}

void ChunkEncoder::encode(std::uint32_t csid, MessageType type, std::uint32_t streamId, std::uint32_t timestamp,
                          const char* payload, std::size_t size, QByteArray& out, std::vector<qsizetype>* chunkEnds)
{
    // States are indexed directly by id, so the table grows to the highest id used. The reference
    // below is taken after the resize, which may move the elements.
    if (csid >= _states.size())
        _states.resize(csid + 1);
    State& s = _states[csid];
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    // Unsigned arithmetic carries the step across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is
    // 0x20. A step backwards comes out above 0x7FFFFFFF and forces a full header.
    const std::uint32_t delta = timestamp - s.timestamp;
    std::uint8_t fmt = 0;
    // Picks the shortest header the decoder can expand again. Equal-sized messages of one type and
    // stream at 0, 40 and 80 go out as types 0, 2 and 3.
    if (!s.known || s.streamId != streamId || delta > 0x7FFFFFFFu)
        fmt = 0;
    else if (s.length != length || s.type != type)
        fmt = 1;
    else if (s.delta != delta)
        fmt = 2;
    else
        fmt = 3;
    // A type 3 header repeats the extended field of the header it continues.
    const std::uint32_t field = fmt == 3 ? s.extendedValue : (fmt == 0 ? timestamp : delta);
    const bool extended = fmt == 3 ? s.extended : field >= EXTENDED_MARK;

    // Room for the payload and every chunk's header; at least doubling, so
    // that many messages in a row into one buffer cost linear time.
    const std::size_t chunks = size == 0 ? 1 : (size + _chunkSize - 1) / _chunkSize;
    // A continuation header takes at most 7 bytes: 3 for the id and 4 for the extended field. The
    // extra 16 cover the longer first header.
    const qsizetype needed = out.size() + static_cast<qsizetype>(size + chunks * 7 + 16);
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    putBasicHeader(out, fmt, csid);
    if (fmt <= 2)
        putU24(out, extended ? EXTENDED_MARK : field);
    if (fmt <= 1) {
        putU24(out, length);
        putU8(out, static_cast<std::uint8_t>(type));
    }
    if (fmt == 0)
        putU32LE(out, streamId);
    if (extended)
        putU32(out, field);

    s.known = true;
    s.extended = extended;
    s.extendedValue = field;
    s.timestamp = timestamp;
    // Mirrors the decoder, which also resets its step on type 0; if the two differed, a later type
    // 3 message would get the wrong time.
    s.delta = fmt == 0 ? 0 : delta;
    s.length = length;
    s.type = type;
    s.streamId = streamId;

    std::size_t sent = 0;
    // Runs at least once, so an empty message still records its chunk end.
    for (;;) {
        const std::size_t n = std::min<std::size_t>(_chunkSize, size - sent);
        out.append(payload + sent, static_cast<qsizetype>(n));
        sent += n;
        // Taken before the next header is written, so each recorded range begins with its own
        // chunk's header.
        if (chunkEnds)
            chunkEnds->push_back(out.size());
        if (sent >= size)
            break;
        putBasicHeader(out, 3, csid);
        if (extended)
            putU32(out, field);
    }
}

} // namespace kivora::rtmp
