// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/desktop/InstanceMessage.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace kivora::desktop;
using kivora::Expected;

namespace {

// Builds one length field by hand: four bytes, most significant first, so length(5) is 00 00 00
// 05. Tests use it to declare lengths that do not match the bytes that follow.
QByteArray length(quint32 n)
{
    char bytes[4];
    qToBigEndian(n, bytes);
    return QByteArray(bytes, 4);
}

// Plays a socket that delivers the message in pieces of step bytes. An empty optional means that
// the bytes ran out before the reader could decide. A step of zero would never move on, so callers
// pass a positive one.
std::optional<Expected<QStringList, InvocationError>> readAll(const QByteArray& bytes, qsizetype step)
{
    InvocationReader reader;
    // The loop ends as soon as there is a result, and mid() cuts the last slice short when fewer
    // than step bytes remain.
    for (qsizetype at = 0; at < bytes.size() && !reader.result(); at += step)
        reader.feed(bytes.mid(at, step));
    return reader.result();
}

TEST(InstanceMessage, ArgumentListsSurviveTheRoundTripInAnySlicing)
{
    // An empty list and a list holding one empty string must stay different after decoding, and an
    // empty argument between others must not be lost.
    const QList<QStringList> lists{
        {},
        {QString()},
        {QStringLiteral("kivora://h/p?protocol=https&visitorLogin=ann&visitorPassword=s%26cret")},
        {QStringLiteral("äöü €"), QString(), QStringLiteral("--flag"), QString(300, QLatin1Char('x'))},
    };
    for (const QStringList& list : lists) {
        const auto message = encodeInvocation(list);
        ASSERT_TRUE(message.hasValue());
        // One byte at a time splits each length field, three bytes make slices straddle the
        // four-byte fields, and the full size delivers the message in a single feed.
        for (qsizetype step : {qsizetype(1), qsizetype(3), message->size()}) {
            const auto result = readAll(*message, step);
            ASSERT_TRUE(result.has_value()) << "step " << step;
            ASSERT_TRUE(result->hasValue());
            EXPECT_EQ(result->value(), list);
        }
    }
}

TEST(InstanceMessage, PayloadLimit)
{
    // One argument costs its length field and its bytes.
    const qsizetype largest = MAX_INVOCATION_BYTES - INVOCATION_LENGTH_BYTES;
    const auto atLimit = encodeInvocation({QString(largest, QLatin1Char('a'))});
    ASSERT_TRUE(atLimit.hasValue());
    // The leading length field is not part of the limited payload, so the largest frame is longer
    // than the limit by that field.
    EXPECT_EQ(atLimit->size(), INVOCATION_LENGTH_BYTES + MAX_INVOCATION_BYTES);
    EXPECT_EQ(readAll(*atLimit, 4096)->value().at(0).size(), largest);

    const auto overLimit = encodeInvocation({QString(largest + 1, QLatin1Char('a'))});
    ASSERT_FALSE(overLimit.hasValue());
    EXPECT_EQ(overLimit.error(), InvocationError::TooLarge);
    // Multi-byte characters count in UTF-8 bytes.
    EXPECT_FALSE(encodeInvocation({QString(largest / 2 + 1, QChar(0x00e9))}).hasValue());
}

TEST(InstanceMessage, ReaderRefusesBadFramesAsSoonAsTheyAreCertain)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        InvocationError error;
    };
    // In the third case the payload has 6 bytes: 4 for the argument length and 2 for "ab", though
    // 3 are declared. In the last, 4 + 1 bytes are used up and the single "b" left cannot hold
    // another length field.
    const QList<Case> cases{
        {"declared length over the limit", length(MAX_INVOCATION_BYTES + 1), InvocationError::TooLarge},
        {"declared length of 4 GiB", length(0xffffffffu), InvocationError::TooLarge},
        {"argument longer than the payload", length(6) + length(3) + "ab", InvocationError::Malformed},
        {"argument length of 4 GiB", length(4) + length(0xffffffffu), InvocationError::Malformed},
        {"torn length field", length(6) + length(1) + "a" + "b", InvocationError::Malformed},
    };
    for (const Case& c : cases) {
        InvocationReader reader;
        reader.feed(c.bytes);
        // No more bytes are fed, so the verdict has to come from these alone; for the first two
        // cases that is the header by itself.
        ASSERT_TRUE(reader.result().has_value()) << c.name;
        ASSERT_FALSE(reader.result()->hasValue()) << c.name;
        EXPECT_EQ(reader.result()->error(), c.error) << c.name;
    }
}

TEST(InstanceMessage, ReaderWaitsForTheWholeMessage)
{
    InvocationReader reader;
    // The payload of 5 bytes is one length field of 4 plus the letter q. Here even the outer
    // length field is still one byte short.
    reader.feed(length(5).left(3));
    EXPECT_FALSE(reader.result().has_value());
    reader.feed(length(5).mid(3) + length(1));
    EXPECT_FALSE(reader.result().has_value());
    reader.feed("q" + length(0xffffffffu)); // what follows the message is never read
    ASSERT_TRUE(reader.result().has_value());
    EXPECT_EQ(reader.result()->value(), QStringList{QStringLiteral("q")});
    // A finished reader keeps its result whatever is fed afterwards.
    reader.feed(length(7));
    EXPECT_EQ(reader.result()->value(), QStringList{QStringLiteral("q")});
}

} // namespace
