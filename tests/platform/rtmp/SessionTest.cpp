// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/rtmp/Session.h"
#include "platform/rtmp/Limits.h"

#include <gtest/gtest.h>

using namespace kivora::rtmp;
using Kind = SessionEvent::Kind;

namespace {

// A client core and a server core joined in memory.
struct Pair {
    Session client{Session::Role::Client, 1000};
    Session server{Session::Role::Server, 2000};
    // Both lists only grow, so a count taken with ofKind covers the whole life of the pair,
    // handshake included, and not just the last pump.
    std::vector<SessionEvent> clientEvents;
    std::vector<SessionEvent> serverEvents;

    // Moves bytes both ways until neither side has anything to say; sliceSize
    // 0 hands over everything at once.
    void pump(qsizetype sliceSize = 0)
    {
        // An answer counts as output too, so one call carries a whole exchange to its end. Events
        // are collected only inside the loop: a test that takes the output by hand and leaves none
        // behind has to take the events by hand as well.
        while (client.hasOutput() || server.hasOutput()) {
            // The client's bytes go first, so what the server answers to them is already in its
            // output when the next line takes it and travels in the same round.
            deliver(client, server, sliceSize);
            deliver(server, client, sliceSize);
            for (auto& e : client.takeEvents())
                clientEvents.push_back(std::move(e));
            for (auto& e : server.takeEvents())
                serverEvents.push_back(std::move(e));
        }
    }
    static void deliver(Session& from, Session& to, qsizetype sliceSize)
    {
        // Taking the output must also empty it, since the loop in pump ends only when hasOutput
        // turns false on both sides.
        const QByteArray bytes = from.takeOutput();
        // Zero needs its own branch: the loop below advances by sliceSize and would never end with
        // a step of 0.
        if (sliceSize <= 0) {
            to.receive(bytes);
            return;
        }
        // mid stops at the end of the array, so the last slice may be shorter: 3073 bytes in
        // slices of 1537 arrive as 1537 and 1536.
        for (qsizetype at = 0; at < bytes.size(); at += sliceSize)
            to.receive(bytes.mid(at, sliceSize));
    }
    void connect(qsizetype sliceSize = 0)
    {
        // Only the client is started. The server has nothing to say until the client's first bytes
        // reach it, and without start() the loop in pump would find no output and return at once.
        client.start();
        pump(sliceSize);
    }
};

// Keeps the order of arrival and gives an empty vector when nothing matches. Callers check the
// size before they index with [], or use at(), which throws on an empty result instead of reading
// past it.
std::vector<SessionEvent> ofKind(const std::vector<SessionEvent>& events, Kind kind)
{
    std::vector<SessionEvent> out;
    for (const auto& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

} // namespace

TEST(Session, HandshakeCompletesOnBothSidesWhateverTheSlicing)
{
    // 0 hands over each side's output whole, 1 splits it at every byte, 7 divides neither 1536 nor
    // 1537 and so cuts across the handshake's blocks, and 1537 is exactly the version byte plus
    // the first 1536-byte block.
    for (qsizetype slice : {0, 1, 7, 1537}) {
        Pair p;
        p.connect(slice);
        EXPECT_TRUE(p.client.established()) << slice;
        EXPECT_TRUE(p.server.established()) << slice;
        // Exactly one event on each side, however many receive calls the handshake was spread
        // over.
        EXPECT_EQ(ofKind(p.clientEvents, Kind::HandshakeDone).size(), 1u);
        EXPECT_EQ(ofKind(p.serverEvents, Kind::HandshakeDone).size(), 1u);
    }
}

TEST(Session, MessagesSentRightAfterTheHandshakeReachThePeer)
{
    // The client's first chunks travel in the same write as C2.
    Pair p;
    p.client.start();
    // Two deliveries by hand in place of connect(): the first brings the server C0 and C1, the
    // second brings its answer back. C2 then still waits in the client's output, where pump would
    // have sent it off alone, and the messages queued below line up behind it.
    Pair::deliver(p.client, p.server, 0);
    Pair::deliver(p.server, p.client, 0);
    // Queued ahead of the command, so the server has to apply the new size before it reads the
    // connect message that follows in the same bytes.
    p.client.setOutgoingChunkSize(OUTGOING_CHUNK_SIZE);
    p.client.sendCommand(0, {QStringLiteral("connect"),
                             1,
                             amfObject({{QStringLiteral("app"), AmfValue::string(QStringLiteral("live"))}}),
                             {}});
    p.pump();
    const auto commands = ofKind(p.serverEvents, Kind::Command);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command.name, QStringLiteral("connect"));
    EXPECT_EQ(commands[0].command.commandObject.property(QStringLiteral("app")).toString(), QStringLiteral("live"));
    EXPECT_EQ(p.server.incomingChunkSize(), OUTGOING_CHUNK_SIZE);
}

TEST(Session, AChunkSizeAndWindowAskedForBeforeTheHandshakeWaitForIt)
{
    // The client side as well as the server side, each before its handshake ends.
    for (bool clientAsks : {true, false}) {
        Pair p;
        Session& asking = clientAsks ? p.client : p.server;
        Session& peer = clientAsks ? p.server : p.client;
        // A chunk message sent now would land among the handshake's bytes, which have no chunk
        // framing. The request is therefore held back, and the getter below goes on reporting the
        // size in force, not the size asked for.
        asking.setOutgoingChunkSize(4096);
        asking.sendWindowAckSize(50'000);
        EXPECT_EQ(asking.outgoingChunkSize(), DEFAULT_CHUNK_SIZE) << clientAsks;
        p.connect();
        EXPECT_EQ(asking.outgoingChunkSize(), 4096u) << clientAsks;
        // At 4096 the payload takes three chunks of 4096, 4096 and 1808 bytes. A peer that had
        // missed the announcement would look for a chunk header too early, inside the payload, and
        // the video event would not come out whole.
        asking.sendMessage(CSID_VIDEO, MessageType::Video, 1, 0, QByteArray(10'000, 'v'));
        p.pump();
        const auto& peerEvents = clientAsks ? p.serverEvents : p.clientEvents;
        EXPECT_TRUE(ofKind(peerEvents, Kind::Failed).empty()) << clientAsks;
        EXPECT_EQ(peer.incomingChunkSize(), 4096u) << clientAsks;
        EXPECT_EQ(peer.peerWindowAckSize(), 50'000u) << clientAsks;
        const auto video = ofKind(peerEvents, Kind::Video);
        ASSERT_EQ(video.size(), 1u) << clientAsks;
        EXPECT_EQ(video[0].payload, QByteArray(10'000, 'v'));
    }
}

TEST(Session, CarriesCommandsDataAndMediaBothWaysAtEveryChunkSize)
{
    // A size of 1 gives the 100,000-byte frame a chunk for each byte, 65536 splits it into 65536
    // and 34464, and 128 is the size the protocol starts with.
    for (std::uint32_t chunkSize : {1u, 128u, 4096u, 65536u}) {
        Pair p;
        p.connect();
        p.client.setOutgoingChunkSize(chunkSize);
        p.server.setOutgoingChunkSize(chunkSize);
        const QByteArray frame(100'000, 'k');
        // The timestamp 0x01000000 is one past what the 24-bit field of a chunk header can hold,
        // so it needs the extended timestamp, and the frame must still be put together correctly
        // at every chunk size.
        p.client.sendMessage(CSID_VIDEO, MessageType::Video, 1, 0x01000000, frame);
        p.client.sendData(1, 5, QStringLiteral("onResolutionChanged"), {AmfValue::number(640), AmfValue::number(480)});
        p.server.sendCommand(0, {QStringLiteral("onBWDone"), 0, AmfValue::null(), {AmfValue::number(5000)}});
        // The hex escape ends before the s, which is no hex digit, so the literal is six bytes:
        // 0xb2 and five letters.
        p.server.sendMessage(CSID_AUDIO, MessageType::Audio, 1, 20, QByteArray("\xb2speex", 6));
        // Slices of 1000 bytes do not follow the chunk boundaries, so headers and payloads also
        // arrive in pieces.
        p.pump(1000);

        const auto video = ofKind(p.serverEvents, Kind::Video);
        ASSERT_EQ(video.size(), 1u) << chunkSize;
        EXPECT_EQ(video[0].payload, frame);
        EXPECT_EQ(video[0].timestamp, 0x01000000u);
        EXPECT_EQ(video[0].streamId, 1u);
        const auto data = ofKind(p.serverEvents, Kind::Data);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0].data.name, QStringLiteral("onResolutionChanged"));
        EXPECT_EQ(data[0].data.arguments.at(1).toNumber(), 480.0);
        // The event is expected for 128 as well, although that announcement changes nothing.
        EXPECT_EQ(ofKind(p.serverEvents, Kind::PeerChunkSize).at(0).value, chunkSize);

        const auto calls = ofKind(p.clientEvents, Kind::Command);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command.name, QStringLiteral("onBWDone"));
        EXPECT_EQ(ofKind(p.clientEvents, Kind::Audio).at(0).payload, QByteArray("\xb2speex", 6));
    }
}

TEST(Session, AcknowledgesEachWindowThePeerAsksFor)
{
    Pair p;
    p.connect();
    p.server.sendWindowAckSize(10'000);
    p.pump();
    EXPECT_EQ(p.client.peerWindowAckSize(), 10'000u);
    // Pumping inside the loop hands over each message on its own, so the client can acknowledge
    // between them. Two messages of 6000 bytes exceed the window of 10,000, one does not.
    for (int i = 0; i < 5; ++i) {
        p.server.sendMessage(CSID_VIDEO, MessageType::Video, 1, static_cast<std::uint32_t>(i), QByteArray(6000, 'v'));
        p.pump();
    }
    // The value of an acknowledgement is a running total of bytes received, not the bytes since
    // the last one. That is why the checks below compare differences between neighbours.
    const auto acks = ofKind(p.serverEvents, Kind::Acknowledged);
    // About 30 kB after the handshake's 3 kB: one acknowledgement per window.
    ASSERT_GE(acks.size(), 2u);
    ASSERT_LE(acks.size(), 4u);
    for (std::size_t i = 1; i < acks.size(); ++i)
        EXPECT_GE(acks[i].value - acks[i - 1].value, 10'000u);
    // Less than a full window may stay unacknowledged at the end; with more, another
    // acknowledgement would have been due.
    EXPECT_LT(p.client.bytesReceived() - acks.back().value, 10'000u);
    EXPECT_EQ(p.server.acknowledgedByPeer(), acks.back().value);
}

TEST(Session, AnswersPingsAndPeerBandwidthAndReportsUserControl)
{
    Pair p;
    p.connect();
    p.server.sendUserControl({UserControlEvent::PingRequest, 123456, 0});
    p.server.sendPeerBandwidth(DEFAULT_WINDOW_ACK_SIZE, BandwidthLimit::Dynamic);
    p.server.sendUserControl({UserControlEvent::StreamBegin, 1, 0});
    p.client.sendUserControl({UserControlEvent::SetBufferLength, 1, 3000});
    p.pump();

    // The buffer length comes first because the client had queued it before the ping reached it.
    // The ping response is only written once the client has read the server's bytes, and it
    // returns the value 123456 unchanged.
    const auto serverSaw = ofKind(p.serverEvents, Kind::UserControl);
    ASSERT_EQ(serverSaw.size(), 2u);
    EXPECT_EQ(serverSaw[0].control.event, UserControlEvent::SetBufferLength);
    EXPECT_EQ(serverSaw[0].control.bufferLengthMs, 3000u);
    EXPECT_EQ(serverSaw[1].control.event, UserControlEvent::PingResponse);
    EXPECT_EQ(serverSaw[1].control.value, 123456u);
    // Set Peer Bandwidth is answered with the matching window.
    EXPECT_EQ(p.server.peerWindowAckSize(), DEFAULT_WINDOW_ACK_SIZE);
    EXPECT_EQ(p.client.peerBandwidth(), DEFAULT_WINDOW_ACK_SIZE);
    const auto clientSaw = ofKind(p.clientEvents, Kind::UserControl);
    // The ping request is reported as an event besides being answered, so it is entry 0 and
    // StreamBegin entry 1. Set Peer Bandwidth is a message type of its own and does not count
    // here.
    ASSERT_EQ(clientSaw.size(), 2u);
    EXPECT_EQ(clientSaw[1].control.event, UserControlEvent::StreamBegin);
}

TEST(Session, TakesEveryChunkSizeTheProtocolAllows)
{
    // Sizes past the longest message act as the longest message; the top bit is not part of the size.
    for (std::uint32_t announced : {0xFFFFFFu, 0x1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Pair p;
        p.connect();
        p.server.setOutgoingChunkSize(announced);
        // The frame is shorter than the capped size and so fits one chunk, which the 4096-byte
        // slices below spread over about 49 receive calls. The audio message after it shows that
        // the client found the end of that chunk exactly.
        const QByteArray frame(200'000, 'f');
        p.server.sendMessage(CSID_VIDEO, MessageType::Video, 1, 40, frame);
        p.server.sendMessage(CSID_AUDIO, MessageType::Audio, 1, 50, QByteArray("\xb2speex", 6));
        p.pump(4096);
        EXPECT_TRUE(ofKind(p.clientEvents, Kind::Failed).empty()) << announced;
        EXPECT_EQ(p.client.incomingChunkSize(), MAX_EFFECTIVE_CHUNK_SIZE) << announced;
        ASSERT_EQ(ofKind(p.clientEvents, Kind::PeerChunkSize).size(), 1u) << announced;
        EXPECT_EQ(ofKind(p.clientEvents, Kind::PeerChunkSize)[0].value, MAX_EFFECTIVE_CHUNK_SIZE);
        ASSERT_EQ(ofKind(p.clientEvents, Kind::Video).size(), 1u) << announced;
        EXPECT_EQ(ofKind(p.clientEvents, Kind::Video)[0].payload, frame);
        EXPECT_EQ(ofKind(p.clientEvents, Kind::Audio).size(), 1u) << announced;
    }
}

TEST(Session, APlayGoesOnWhenTheServerInterleavesOnHighChunkStreamIds)
{
    Pair p;
    p.connect();
    // Both chunk stream ids lie above 319 and so need the three-byte basic header; 65599 is the
    // highest that form can express, 64 + 255 + 255 * 256.
    for (std::uint32_t i = 0; i < 5; ++i) {
        // Each message takes three chunks of 128 bytes; the first chunks of
        // the two go out before the rest of either.
        p.server.sendMessage(40000, MessageType::Video, 1, i * 40, QByteArray(300, char('v' + i)));
        // Taking the output after each message keeps the two byte strings apart, so that they can
        // be cut and interleaved below.
        const QByteArray video = p.server.takeOutput();
        p.server.sendMessage(65599, MessageType::Audio, 1, i * 40 + 20, QByteArray(300, char('a' + i)));
        const QByteArray audio = p.server.takeOutput();
        // A full header, a delta header, then none beyond the three-byte basic header.
        const qsizetype first = 3 + (i == 0 ? 11 : i == 1 ? 3 : 0) + 128;
        // The cut falls after 142 bytes for the first message, 134 for the second and 131 from the
        // third on. From the second message on, the time step is 40 on both streams, so one offset
        // serves both. The client has to keep two unfinished messages at once, told apart by chunk
        // stream id.
        p.client.receive(video.left(first) + audio.left(first) + video.mid(first) + audio.mid(first));
    }
    // The server's output was already taken by hand, so pump might find nothing to move and return
    // without collecting these events.
    for (auto& e : p.client.takeEvents())
        p.clientEvents.push_back(std::move(e));
    EXPECT_TRUE(ofKind(p.clientEvents, Kind::Failed).empty());
    const auto video = ofKind(p.clientEvents, Kind::Video);
    const auto audio = ofKind(p.clientEvents, Kind::Audio);
    ASSERT_EQ(video.size(), 5u);
    ASSERT_EQ(audio.size(), 5u);
    // Each message is filled with a letter of its own, v to z for video and a to e for audio, so a
    // chunk credited to the wrong message would show in the payload.
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(video[i].payload, QByteArray(300, char('v' + i)));
        EXPECT_EQ(video[i].timestamp, i * 40);
        EXPECT_EQ(audio[i].payload, QByteArray(300, char('a' + i)));
        EXPECT_EQ(audio[i].timestamp, i * 40 + 20);
    }
}

TEST(Session, BadInputEndsInOneFailureEvent)
{
    struct Case {
        const char* name;
        MessageType type;
        QByteArray payload;
        FailureKind failure;
    };
    // The user control payload holds event type 6 without the four-byte value that belongs to it,
    // and the window size has two of its four bytes.
    const Case cases[] = {
        {"unknown message type", static_cast<MessageType>(7), QByteArray("x"), FailureKind::UnknownMessageType},
        {"chunk size zero", MessageType::SetChunkSize, QByteArray::fromHex("00000000"),
         FailureKind::ChunkSizeOutOfRange},
        {"truncated user control", MessageType::UserControl, QByteArray::fromHex("0006"), FailureKind::BadControl},
        {"truncated window size", MessageType::WindowAckSize, QByteArray::fromHex("0000"), FailureKind::BadControl},
    };
    for (const Case& c : cases) {
        Pair p;
        p.connect();
        p.server.sendMessage(CSID_COMMAND, c.type, 0, 0, c.payload);
        // A well-formed command right behind the bad message. It must not surface, because after a
        // failure the session reports no further events.
        p.server.sendCommand(0, {QStringLiteral("after"), 0, AmfValue::null(), {}});
        p.pump();
        const auto failures = ofKind(p.clientEvents, Kind::Failed);
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_EQ(failures[0].failure, c.failure) << c.name << ": " << failures[0].error.toStdString();
        EXPECT_FALSE(failures[0].error.isEmpty()) << c.name;
        EXPECT_TRUE(p.client.failed());
        EXPECT_TRUE(ofKind(p.clientEvents, Kind::Command).empty()) << c.name << ": nothing after the failure";
    }
}

// An AMF0 long string of length bytes of 'x'.
QByteArray longString(std::uint32_t length)
{
    // Marker 0x0c is followed by a four-byte length, most significant byte first: 8,000,000 is
    // written as 00 7a 12 00. The ordinary AMF0 string has a two-byte length and ends at 65,535
    // bytes.
    QByteArray out(1, '\x0c');
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((length >> shift) & 0xff));
    return out + QByteArray(qsizetype(length), 'x');
}

TEST(Session, ACommandOrDataMessageThatDoesNotDecodeIsSkippedAndTheSessionGoesOn)
{
    struct Case {
        const char* name;
        MessageType type;
        QByteArray payload;
        const char* head; // the command's name where it could be read
    };
    // 0200076c announces a string of seven bytes and brings one. 0200016102000162 holds the
    // strings a and b, the second standing where the transaction id should be a number. The floods
    // of nulls and the long string are valid AMF0, so there it is the amount that is refused and
    // not the form.
    const Case cases[] = {
        {"truncated AMF value in a command", MessageType::CommandAmf0, QByteArray::fromHex("0200076c"), ""},
        {"command without a transaction id", MessageType::CommandAmf0, QByteArray::fromHex("0200016102000162"), ""},
        {"reply with a truncated argument", MessageType::CommandAmf0,
         encodeCommand({QStringLiteral("_result"), 7, AmfValue::null(), {}}) + QByteArray::fromHex("0200076c"),
         "_result"},
        {"AMF3 command with a truncated argument", MessageType::CommandAmf3,
         QByteArray(1, '\0') + encodeCommand({QStringLiteral("onStatus"), 0, AmfValue::null(), {}}) +
             QByteArray::fromHex("03"),
         "onStatus"},
        {"data message without a name", MessageType::DataAmf0, QByteArray::fromHex("05"), ""},
        {"command of a mebibyte of nulls", MessageType::CommandAmf0,
         encodeCommand({QStringLiteral("flood"), 0, AmfValue::null(), {}}) + QByteArray(1 << 20, '\x05'), "flood"},
        {"data message of a mebibyte of nulls", MessageType::DataAmf0,
         encodeData(QStringLiteral("flood"), {}) + QByteArray(1 << 20, '\x05'), ""},
        {"onMetaData with an 8 MB string", MessageType::DataAmf0,
         encodeData(QStringLiteral("onMetaData"), {}) + longString(8'000'000), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.connect();
        // Stream id 3 is set so that the skipped event can be checked for naming the stream its
        // message came on.
        p.server.sendMessage(CSID_COMMAND, c.type, 3, 40, c.payload);
        p.server.sendCommand(0, {QStringLiteral("after"), 0, AmfValue::null(), {}});
        p.pump();
        EXPECT_FALSE(p.client.failed());
        EXPECT_TRUE(ofKind(p.clientEvents, Kind::Failed).empty());
        const auto skipped = ofKind(p.clientEvents, Kind::Skipped);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].messageType, c.type);
        EXPECT_EQ(skipped[0].streamId, 3u);
        EXPECT_FALSE(skipped[0].error.isEmpty());
        // The name survives when the decoder got past it before it gave up. It is filled for
        // commands only: the data messages expect an empty one, even where their own name is
        // readable.
        EXPECT_EQ(skipped[0].command.name, QString::fromLatin1(c.head));
        EXPECT_EQ(p.client.skippedMessages(), 1u);
        const auto commands = ofKind(p.clientEvents, Kind::Command);
        ASSERT_EQ(commands.size(), 1u) << "the next message arrives";
        EXPECT_EQ(commands[0].command.name, QStringLiteral("after"));
    }
    // The transaction id of a reply that does not decode, for the call it answers.
    Pair p;
    p.connect();
    p.server.sendMessage(CSID_COMMAND, MessageType::CommandAmf0, 0, 0,
                         encodeCommand({QStringLiteral("_error"), 12, AmfValue::null(), {}}) + longString(5'000'000));
    p.pump();
    const auto skipped = ofKind(p.clientEvents, Kind::Skipped);
    ASSERT_EQ(skipped.size(), 1u);
    // The id precedes the oversized argument, so it is known although the rest is dropped, and the
    // caller waiting on transaction 12 can be told.
    EXPECT_EQ(skipped[0].command.transactionId, 12);
    EXPECT_TRUE(skipped[0].error.contains(QStringLiteral("too long"))) << skipped[0].error.toStdString();
}

TEST(Session, RefusesAnotherProtocolVersion)
{
    Session client(Session::Role::Client);
    client.start();
    // A complete answer, S0, S1 and S2 in 3073 bytes, so only the version byte, 6 instead of 3,
    // can be the reason for the failure. It is built by hand since both ends of a Pair speak the
    // same version.
    QByteArray s0(1 + 3072, '\0');
    s0[0] = 6;
    client.receive(s0);
    const auto events = client.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Failed);
    EXPECT_EQ(events[0].failure, FailureKind::UnsupportedVersion);
}

TEST(Session, AcceptsAServerThatAnswersInTheDigestForm)
{
    // S1 with a version in its second field and S2 that is no echo of C1.
    Session client(Session::Role::Client);
    client.start();
    // Index 0 is the version, 1 to 4 the time field of S1, and 5 to 8 its second field, where a
    // simple handshake has zeros.
    QByteArray answer(1 + 2 * 1536, '\x5a');
    answer[0] = 3;
    answer[5] = 3; // server version 3.x
    answer[6] = 5;
    client.receive(answer);
    EXPECT_TRUE(client.established());
    // The output was not taken after start(), so C0 and C1 still stand in front and C2 is the last
    // 1536 bytes.
    const QByteArray c2 = client.takeOutput().right(1536);
    // S1 starts at offset 1 of the answer. The first eight bytes are time fields, which C2 need
    // not copy as a whole, and leave 1536 - 8 = 1528 bytes to compare.
    EXPECT_EQ(c2.mid(8), answer.mid(1 + 8, 1528)) << "C2 echoes S1";
}

TEST(Session, AbortDiscardsTheMessageInProgress)
{
    Pair p;
    p.connect();
    p.server.sendMessage(CSID_VIDEO, MessageType::Video, 1, 0, QByteArray(1000, 'x'));
    const QByteArray all = p.server.takeOutput();
    // A full header takes 12 bytes and a continuation header 1, so these 269 bytes leave the
    // client with 256 of the 1000 payload bytes. The other six chunks are never delivered.
    p.client.receive(all.left(12 + 128 + 1 + 128)); // two chunks of eight
    // Tells the client to forget those 256 bytes. Otherwise the next message's bytes would fill up
    // the old one, and the first payload to come out would begin with x.
    p.server.sendAbort(CSID_VIDEO);
    // Same length and time: a type 3 header, which without the abort would
    // continue the message in progress.
    p.server.sendMessage(CSID_VIDEO, MessageType::Video, 1, 0, QByteArray(1000, 'y'));
    p.pump();
    const auto video = ofKind(p.clientEvents, Kind::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].payload, QByteArray(1000, 'y'));
}

TEST(Session, ReadsCommandsAndDataWithTheFormatSelector)
{
    Pair p;
    p.connect();
    const QByteArray command = encodeCommand(
        {QStringLiteral("onStatus"),
         0,
         AmfValue::null(),
         {amfObject({{QStringLiteral("code"), AmfValue::string(QStringLiteral("NetStream.Play.Start"))}})}});
    // The zero byte in front is the format selector, and what follows it is the same AMF0 that the
    // plain command type carries.
    p.server.sendMessage(CSID_STREAM_COMMAND, MessageType::CommandAmf3, 1, 0, QByteArray(1, '\0') + command);
    p.server.sendMessage(CSID_STREAM_COMMAND, MessageType::DataAmf3, 1, 0,
                         QByteArray(1, '\0') + encodeData(QStringLiteral("onMetaData"), {AmfValue::ecmaArray()}));
    p.pump();
    const auto commands = ofKind(p.clientEvents, Kind::Command);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].streamId, 1u);
    EXPECT_EQ(commands[0].command.arguments.at(0).property(QStringLiteral("code")).toString(),
              QStringLiteral("NetStream.Play.Start"));
    EXPECT_EQ(ofKind(p.clientEvents, Kind::Data).at(0).data.name, QStringLiteral("onMetaData"));

    // A payload in AMF3 proper is not read: skipped.
    p.server.sendMessage(CSID_STREAM_COMMAND, MessageType::CommandAmf3, 1, 0, QByteArray::fromHex("0106"));
    p.pump();
    const auto skipped = ofKind(p.clientEvents, Kind::Skipped);
    // The events of both pumps are in the list, so a count of one also shows that neither of the
    // first two messages was skipped.
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].error.contains(QStringLiteral("AMF3"))) << skipped[0].error.toStdString();
    EXPECT_FALSE(p.client.failed());
}
