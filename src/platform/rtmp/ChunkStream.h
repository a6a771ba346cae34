// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"
#include "platform/rtmp/Message.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kivora::rtmp {

enum class ChunkError {
    MessageTooLong,
    TooManyChunkStreams, // more than MAX_ACTIVE_CHUNK_STREAMS with a message in progress
    TooManyPendingBytes,
    NoPreviousHeader, // a compressed header on a chunk stream with no first header
};
QString chunkErrorText(ChunkError error);

// Splits the incoming byte stream into chunks and assembles whole messages.
// Pull style: append() the bytes, then call next() until it gives nothing, so
// that a Set Chunk Size takes effect on the very next chunk. After an error
// the decoder stays failed.
class ChunkDecoder {
public:
    void append(const char* data, std::size_t size);
    void append(const QByteArray& bytes) { append(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    // The next whole message, nothing when more bytes are needed, or the error.
    Expected<std::optional<Message>, ChunkError> next();

    // Caller validates the range (MIN_CHUNK_SIZE..MAX_CHUNK_SIZE); sizes past
    // MAX_EFFECTIVE_CHUNK_SIZE are taken as it.
    void setChunkSize(std::uint32_t size);
    std::uint32_t chunkSize() const { return _chunkSize; }
    // Drops the partial message of a chunk stream (Abort message).
    void abort(std::uint32_t chunkStreamId);
    // Bytes held that do not yet form a whole chunk or message.
    std::size_t bufferedBytes() const { return static_cast<std::size_t>(_buffer.size()) - _offset + _pendingBytes; }
    // Memory those bytes occupy: the buffers' capacities. It grows with the
    // bytes that arrive, not with the lengths that headers announce.
    std::size_t heldBytes() const;

private:
    struct State {
        bool extended = false;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t streamId = 0;
        MessageType type = MessageType::CommandAmf0;
        QByteArray partial;
        bool inProgress = false;
    };
    // Ends the message in progress, if any, and returns its bytes to the budget.
    void dropPartial(State& state);

    QByteArray _buffer;
    std::size_t _offset = 0;
    std::uint32_t _chunkSize = 128;
    std::unordered_map<std::uint32_t, State> _states; // by chunk-stream id, those seen
    std::size_t _activeStreams = 0; // those with a message in progress
    std::size_t _pendingBytes = 0;
    std::optional<ChunkError> _failed;
};

// Turns messages into chunks, compressing each header against the previous
// message on the same chunk stream (types 0-3) and writing extended
// timestamps where the 24-bit field cannot hold them.
class ChunkEncoder {
public:
    void setChunkSize(std::uint32_t size) { _chunkSize = size; }
    std::uint32_t chunkSize() const { return _chunkSize; }
    // Appends the chunks of one message to out and, where chunkEnds is
    // given, the offset in out where each chunk ends.
    void encode(const Message& message, QByteArray& out);
    void encode(std::uint32_t chunkStreamId, MessageType type, std::uint32_t streamId, std::uint32_t timestamp,
                const char* payload, std::size_t size, QByteArray& out, std::vector<qsizetype>* chunkEnds = nullptr);

private:
    struct State {
        bool known = false;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t streamId = 0;
        MessageType type = MessageType::CommandAmf0;
        // The last full header's timestamp field went into an extended field.
        bool extended = false;
        std::uint32_t extendedValue = 0;
    };
    std::uint32_t _chunkSize = 128;
    std::vector<State> _states;
};

} // namespace kivora::rtmp
