// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// A stream on a fake link: what it asks of its connection, and when.

#include "platform/rtmp/Stream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivora::rtmp;

namespace {

// Checks what a Stream asks of its link by writing each request down as "what@stream id" and
// comparing the whole list, so the order counts as much as the content. Queries such as the round
// trip or the media age answer with constants and leave no entry. The tests act as the connection
// too: through StreamEndpoint they hand the stream its id, detach it or refuse it, and then look
// at what reached the link.
class FakeLink : public StreamLink {
public:
    std::vector<QString> sent; // "command name@stream", "data name@stream", "media ts@stream", ...
    qint64 now = 5000;
    virtual ~FakeLink() = default;

    qint64 linkNowMs() override { return now; }
    double linkRoundTripMs() const override { return 12.5; }
    void sendStreamCommand(std::uint32_t id, const Command& c) override { note(c.name, id); }
    void sendStreamData(std::uint32_t id, const QString& name, const AmfValues&) override
    {
        note(QStringLiteral("data ") + name, id);
    }
    void sendStreamControl(const UserControl& c) override
    {
        // Here the part after "@" is the event's value, not a stream id taken from a separate
        // argument.
        note(QStringLiteral("control %1").arg(int(c.event)), c.value);
    }
    void queueStreamMedia(QueuedMedia m) override { note(QStringLiteral("media %1").arg(m.timestamp), m.streamId); }
    void setStreamVideoReliable(std::uint32_t id, bool reliable) override
    {
        note(reliable ? QStringLiteral("reliable") : QStringLiteral("unreliable"), id);
    }
    void dropStreamMedia(std::uint32_t id) override { note(QStringLiteral("drop"), id); }
    qint64 oldestStreamMediaAgeMs(std::uint32_t) override { return 250; }
    std::uint64_t droppedStreamVideo(std::uint32_t) const override { return 3; }
    void streamGone(std::uint32_t id) override { note(QStringLiteral("gone"), id); }

private:
    void note(const QString& what, std::uint32_t id) { sent.push_back(what + QLatin1Char('@') + QString::number(id)); }
};

std::vector<QString> list(std::initializer_list<const char*> items)
{
    std::vector<QString> out;
    for (const char* i : items)
        out.push_back(QString::fromLatin1(i));
    return out;
}

} // namespace

TEST(Stream, WhatIsAskedBeforeItsIdGoesOutInOrderOnceAttachedAndNothingAfterItEnds)
{
    // Declared before the stream, so that it outlives the stream built on it.
    FakeLink link;
    auto stream = std::make_unique<Stream>(link);
    StreamEndpoint& endpoint = *stream;
    stream->setVideoReliable(false);
    stream->publish(QStringLiteral("cam"));
    stream->send(QStringLiteral("onResolutionChanged"), {AmfValue::number(640), AmfValue::number(480)});
    stream->sendVideo(10, QByteArray::fromHex("1701")); // no id yet: media is not held back for it
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(stream->isPublishing());

    endpoint.linkAttached(7);
    stream->sendVideo(40, QByteArray::fromHex("2701"));
    // The link's 250 ms come back as 0.25 seconds, while srttMs() below passes the 12.5 on in
    // milliseconds.
    EXPECT_EQ(stream->liveDelay(), 0.25);
    EXPECT_EQ(stream->droppedVideoFrames(), 3u);
    EXPECT_EQ(stream->srttMs(), 12.5);
    stream->close();
    stream->sendVideo(80, QByteArray::fromHex("2701"));
    stream.reset();
    // Of the three video messages only the one at 40 appears: 10 came before the id and 80 after
    // close(). The setting, the publish and the data message made before the id are replayed in
    // call order.
    EXPECT_EQ(link.sent, list({"unreliable@7", "publish@7", "data onResolutionChanged@7", "media 40@7", "drop@7",
                               "closeStream@7", "gone@7"}));
}

TEST(Stream, AStreamWhoseLinkEndedBeforeItsIdDoesNothing)
{
    FakeLink link;
    Stream stream(link);
    std::vector<QString> statuses;
    QObject::connect(&stream, &Stream::status, [&](const Status& s) { statuses.push_back(s.code); });
    stream.play(QStringLiteral("other"));
    static_cast<StreamEndpoint&>(stream).linkDetached();
    EXPECT_FALSE(stream.isPlaying());
    stream.setBufferTime(2);
    stream.send(QStringLiteral("onVideoMuted"), {AmfValue::boolean(true)});
    EXPECT_TRUE(link.sent.empty());
    // Zero instead of the fake's 12.5: after the detach the link is no longer asked.
    EXPECT_EQ(stream.srttMs(), 0.0);
    EXPECT_TRUE(statuses.empty());

    // Refused by the server: closed, with the server's status.
    FakeLink other;
    Stream refused(other);
    QObject::connect(&refused, &Stream::status, [&](const Status& s) { statuses.push_back(s.code); });
    refused.publish(QStringLiteral("cam"));
    static_cast<StreamEndpoint&>(refused).linkRefused(
        {codes::STREAM_FAILED, QStringLiteral("no"), QStringLiteral("error")});
    static_cast<StreamEndpoint&>(refused).linkAttached(3); // a late id changes nothing
    // The vector is shared with the first stream, so one entry also shows that the detach never
    // became a status.
    EXPECT_EQ(statuses, std::vector<QString>{codes::STREAM_FAILED});
    EXPECT_FALSE(refused.isPublishing());
    // Attaching passes on the reliability setting, here the default, but the refused publish is
    // not sent.
    EXPECT_EQ(other.sent, list({"reliable@3"}));
}
