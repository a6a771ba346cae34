// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/ChunkStream.h"
#include "platform/rtmp/Limits.h"

#include <gtest/gtest.h>

using namespace kivora::rtmp;

namespace {

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(seed + i * 7);
    return b;
}

std::vector<Message> decodeAll(ChunkDecoder& decoder)
{
    std::vector<Message> out;
    for (;;) {
        auto m = decoder.next();
        EXPECT_TRUE(m) << (m ? "" : chunkErrorText(m.error()).toStdString());
        if (!m || !m.value())
            return out;
        out.push_back(std::move(*m.value()));
    }
}

void expectSame(const std::vector<Message>& got, const std::vector<Message>& sent, const std::string& where)
{
    ASSERT_EQ(got.size(), sent.size()) << where;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].chunkStreamId, sent[i].chunkStreamId) << where << " #" << i;
        EXPECT_EQ(got[i].type, sent[i].type) << where << " #" << i;
        EXPECT_EQ(got[i].streamId, sent[i].streamId) << where << " #" << i;
        EXPECT_EQ(got[i].timestamp, sent[i].timestamp) << where << " #" << i;
        EXPECT_EQ(got[i].payload, sent[i].payload) << where << " #" << i;
    }
}

} // namespace

// Messages chosen so that every header type appears: new streams (type 0),
// changed length (1), changed delta (2), equal delta (3), timestamps that need
// the extended field, a backwards jump, a 32-bit wrap, empty payloads, and
// chunk-stream ids of the one-, two- and three-byte basic header forms.
TEST(ChunkStream, EncodedMessagesDecodeUnchangedAtEveryChunkSize)
{
    std::vector<Message> messages;
    const auto add = [&](std::uint32_t csid, MessageType type, std::uint32_t sid, std::uint32_t ts, qsizetype size) {
        messages.push_back({csid, type, sid, ts, pattern(size, static_cast<char>(messages.size()))});
    };
    add(3, MessageType::CommandAmf0, 0, 0, 200);
    add(6, MessageType::Video, 1, 0, 5000);
    add(6, MessageType::Video, 1, 33, 5000); // type 2
    add(6, MessageType::Video, 1, 66, 5000); // type 3, a new message
    add(6, MessageType::Video, 1, 99, 1234); // type 1
    add(4, MessageType::Audio, 1, 20, 40);
    add(4, MessageType::Audio, 1, 40, 40);
    add(4, MessageType::Audio, 1, 60, 40);
    add(4, MessageType::Audio, 1, 60, 0); // empty
    add(70, MessageType::DataAmf0, 1, 0x00FFFFFE, 300);
    add(70, MessageType::DataAmf0, 1, 0x00FFFFFF, 300); // type 2, delta 1
    add(70, MessageType::DataAmf0, 1, 0x01FFFFFF, 300); // delta needs the extended field
    add(70, MessageType::DataAmf0, 1, 0x02FFFFFF, 300); // type 3 with an extended field
    add(400, MessageType::Video, 2, 0xFFFFFFF0, 9000); // three-byte basic header, extended type 0
    add(400, MessageType::Video, 2, 0x00000010, 9000); // wraps past 2^32
    add(400, MessageType::Video, 2, 0x00000005, 9000); // backwards: type 0 again
    add(6, MessageType::Video, 3, 100, 70000); // another message stream on the same chunk stream
    add(40000, MessageType::Video, 3, 133, 9000); // high ids of the three-byte form
    add(65599, MessageType::Audio, 3, 140, 300); // the highest id
    add(65599, MessageType::Audio, 3, 160, 300);

    for (std::uint32_t chunkSize : {1u, 128u, 4096u, 65536u}) {
        ChunkEncoder encoder;
        encoder.setChunkSize(chunkSize);
        QByteArray wire;
        for (const Message& m : messages)
            encoder.encode(m, wire);

        ChunkDecoder whole;
        whole.setChunkSize(chunkSize);
        whole.append(wire);
        expectSame(decodeAll(whole), messages, "whole, chunk size " + std::to_string(chunkSize));

        // The same bytes in odd slices: partial headers and payloads wait for more.
        ChunkDecoder sliced;
        sliced.setChunkSize(chunkSize);
        std::vector<Message> got;
        for (qsizetype at = 0; at < wire.size(); at += 997) {
            sliced.append(wire.mid(at, 997));
            for (Message& m : decodeAll(sliced))
                got.push_back(std::move(m));
        }
        expectSame(got, messages, "sliced, chunk size " + std::to_string(chunkSize));
        EXPECT_EQ(sliced.bufferedBytes(), 0u);
    }
}

TEST(ChunkStream, InterleavedChunkStreamsAssembleSeparately)
{
    // Two 200-byte messages, chunk size 128, their chunks alternating on the wire.
    ChunkEncoder a;
    ChunkEncoder b;
    const Message video{6, MessageType::Video, 1, 1000, pattern(200, 'v')};
    const Message audio{4, MessageType::Audio, 1, 1010, pattern(200, 'a')};
    QByteArray va;
    QByteArray aa;
    a.encode(video, va);
    b.encode(audio, aa);
    // Each: 12-byte header + 128 bytes, then a 1-byte header + 72 bytes.
    ASSERT_EQ(va.size(), 12 + 128 + 1 + 72);
    QByteArray wire = va.left(140) + aa.left(140) + va.mid(140) + aa.mid(140);
    ChunkDecoder d;
    d.append(wire);
    const auto got = decodeAll(d);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, video.payload);
    EXPECT_EQ(got[1].payload, audio.payload);
    EXPECT_EQ(got[1].timestamp, 1010u);
}

TEST(ChunkStream, ReadsHandWrittenHeadersOfEveryForm)
{
    // csid 64 in the two-byte form, type 0 with an extended timestamp, chunk
    // size 4 so that its type 3 continuations carry the extended field again.
    QByteArray wire = QByteArray::fromHex("00"
                                          "00"
                                          "ffffff"
                                          "000006"
                                          "09"
                                          "01000000"
                                          "01000000"
                                          "aabbccdd"
                                          "c0"
                                          "00"
                                          "01000000"
                                          "eeff");
    // Then csid 320 in the three-byte form.
    wire += QByteArray::fromHex("01"
                                "0001"
                                "000010"
                                "000001"
                                "08"
                                "01000000"
                                "01");
    ChunkDecoder d;
    d.setChunkSize(4);
    d.append(wire);
    const auto got = decodeAll(d);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].chunkStreamId, 64u);
    EXPECT_EQ(got[0].timestamp, 0x01000000u);
    EXPECT_EQ(got[0].payload, QByteArray::fromHex("aabbccddeeff"));
    EXPECT_EQ(got[1].chunkStreamId, 320u);
    EXPECT_EQ(got[1].type, MessageType::Audio);
    EXPECT_EQ(got[1].timestamp, 0x10u);
}

TEST(ChunkStream, AbortDropsThePartialMessage)
{
    ChunkEncoder e;
    QByteArray wire;
    e.encode({6, MessageType::Video, 1, 0, pattern(300, 'x')}, wire);
    ChunkDecoder d;
    d.append(wire.left(12 + 128)); // first chunk only
    EXPECT_TRUE(decodeAll(d).empty());
    EXPECT_EQ(d.bufferedBytes(), 128u);
    d.abort(6);
    EXPECT_EQ(d.bufferedBytes(), 0u);
    // The next message on that chunk stream starts afresh with a compressed header.
    QByteArray next;
    e.encode({6, MessageType::Video, 1, 40, pattern(300, 'y')}, next);
    d.append(next);
    const auto got = decodeAll(d);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, pattern(300, 'y'));
    EXPECT_EQ(got[0].timestamp, 40u);
}

TEST(ChunkStream, ChunkStreamIdsSpanTheWholeRangeAndOnlyThoseInProgressAreBounded)
{
    // A thousand chunk streams across the id range, each used for one whole
    // message, then each continued with a compressed header that relies on
    // the header it remembers; and the limit's worth in progress at once.
    ChunkEncoder e;
    QByteArray wire;
    std::vector<Message> sent;
    for (int round = 0; round < 2; ++round)
        for (std::uint32_t csid = 2; csid <= 65599; csid += 65) {
            sent.push_back({csid, MessageType::Audio, 1, std::uint32_t(round * 20), pattern(10, char(csid))});
            e.encode(sent.back(), wire);
        }
    ASSERT_GT(sent.size(), 2 * MAX_ACTIVE_CHUNK_STREAMS);
    QByteArray firstChunks;
    QByteArray lastChunks;
    for (std::uint32_t i = 0; i < MAX_ACTIVE_CHUNK_STREAMS; ++i) {
        const Message m{60000 + i, MessageType::Video, 1, 0, pattern(200, char(i))};
        QByteArray one;
        e.encode(m, one);
        firstChunks += one.left(one.size() - 75); // a three-byte basic header and 72 bytes
        lastChunks += one.right(75);
        sent.push_back(m);
    }
    ChunkDecoder d;
    d.append(wire + firstChunks + lastChunks);
    expectSame(decodeAll(d), sent, "whole range");
    EXPECT_EQ(d.bufferedBytes(), 0u);
}

TEST(ChunkStream, AMessageInProgressHoldsWhatArrivedNotWhatItsHeaderAnnounces)
{
    // Sixty chunk streams each begin a message of the largest length with
    // one chunk of 128 bytes.
    ChunkDecoder d;
    for (std::uint32_t csid = 3; csid < 63; ++csid) {
        QByteArray chunk;
        chunk.append(char(csid));
        chunk += QByteArray::fromHex("000000") + QByteArray::fromHex("800000") +
                 QByteArray::fromHex("09"
                                     "01000000");
        d.append(chunk + pattern(128, char(csid)));
        EXPECT_TRUE(decodeAll(d).empty());
    }
    EXPECT_EQ(d.bufferedBytes(), 60u * 128u);
    EXPECT_LT(d.heldBytes(), 60u * 1024u);
}

TEST(ChunkStream, EncodingManyMessagesIntoOneBufferGrowsItGeometrically)
{
    // 40000 ping replies, as one flood of requests makes the session write
    // them into one output: the buffer may move only a few dozen times.
    ChunkEncoder encoder;
    QByteArray out;
    int moves = 0;
    qsizetype capacity = out.capacity();
    for (std::uint32_t i = 0; i < 40000; ++i) {
        encoder.encode({2, MessageType::UserControl, 0, 0, QByteArray::fromHex("0007") + QByteArray(4, char(i))}, out);
        if (out.capacity() != capacity) {
            ++moves;
            capacity = out.capacity();
        }
    }
    EXPECT_LT(moves, 64);
    ChunkDecoder decoder;
    decoder.append(out);
    EXPECT_EQ(decodeAll(decoder).size(), 40000u);
}

TEST(ChunkStream, RefusesInputPastItsLimits)
{
    struct Case {
        const char* name;
        QByteArray wire;
        std::uint32_t chunkSize;
        ChunkError error;
    };
    // One chunk stream more than the limit each begins a message of two chunks.
    QByteArray manyStreams;
    for (std::uint32_t csid = 2; csid < 2 + MAX_ACTIVE_CHUNK_STREAMS + 1; ++csid) {
        ChunkEncoder e;
        QByteArray one;
        e.encode({csid * 1000, MessageType::Audio, 1, 0, QByteArray(200, 'a')}, one);
        manyStreams += one.left(one.size() - 75); // without the second chunk: a three-byte basic header and 72 bytes
    }
    // Three messages at the length limit, each short of its last chunk.
    QByteArray pendingFlood;
    for (std::uint32_t csid = 4; csid < 7; ++csid) {
        ChunkEncoder e;
        e.setChunkSize(65536);
        QByteArray one;
        e.encode({csid, MessageType::Video, 1, 0, QByteArray(MAX_MESSAGE_LENGTH, 'v')}, one);
        pendingFlood += one.left(one.size() - 65537); // its last chunk: a one-byte header and 64 KiB
    }
    const Case cases[] = {
        {"message over the length limit",
         QByteArray::fromHex("06"
                             "000000"
                             "ffffff"
                             "09"
                             "01000000"),
         128, ChunkError::MessageTooLong},
        {"compressed header first",
         QByteArray::fromHex("c6"
                             "00"),
         128, ChunkError::NoPreviousHeader},
        {"too many chunk streams with a message in progress", manyStreams, 128, ChunkError::TooManyChunkStreams},
        {"too many unfinished bytes", pendingFlood, 65536, ChunkError::TooManyPendingBytes},
    };
    for (const Case& c : cases) {
        ChunkDecoder d;
        d.setChunkSize(c.chunkSize);
        d.append(c.wire);
        std::optional<ChunkError> error;
        for (;;) {
            auto m = d.next();
            if (!m) {
                error = m.error();
                break;
            }
            if (!m.value())
                break;
        }
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(*error, c.error) << c.name;
        EXPECT_FALSE(d.next()) << c.name << ": stays failed";
    }
}
