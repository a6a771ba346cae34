// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/FlvMedia.h"

namespace kivora::media::flv {

namespace {

// Packs coded H.264 and Speex data into message bodies and takes such bodies apart again. The AVC
// builders share this five-byte header: frame type and codec in one byte, the packet type, then a
// 24-bit composition time. parseVideoBody undoes the same layout, while audio has a single header
// byte. No state is kept, so calls may come in any order.
QByteArray avcHeader(int frameType, int packetType, qint32 compositionMs)
{
    // The low 24 bits keep the two's complement form: -40 becomes 0xffffd8.
    const quint32 cts = quint32(compositionMs) & 0xffffff;
    QByteArray out;
    out.append(char((frameType << 4) | CODEC_AVC));
    out.append(char(packetType));
    out.append(char(cts >> 16));
    out.append(char(cts >> 8));
    out.append(char(cts));
    return out;
}

} // namespace

QByteArray avcSequenceHeader(const QByteArray& record) { return avcHeader(1, 0, 0) + record; }

QByteArray avcPicture(const QByteArray& nalus, bool key, qint32 compositionMs)
{
    return avcHeader(key ? 1 : 2, 1, compositionMs) + nalus;
}

QByteArray avcEndOfSequence() { return avcHeader(1, 2, 0); }

QByteArray speexAudio(const QByteArray& packet) { return SPEEX_AUDIO_HEADER + packet; }

Expected<VideoBody, QString> parseVideoBody(const QByteArray& body)
{
    if (body.isEmpty())
        return unexpected(QStringLiteral("empty video message"));
    if (body.size() > MAX_VIDEO_BODY_BYTES)
        return unexpected(QStringLiteral("video message of %1 bytes").arg(body.size()));
    VideoBody v;
    const auto b0 = std::uint8_t(body[0]);
    v.frameType = b0 >> 4;
    v.codecId = b0 & 0x0f;
    if (v.codecId != CODEC_AVC)
        return unexpected(QStringLiteral("video codec %1 is not H.264").arg(v.codecId));
    // Tested before the length, so the single byte 0x57 is reported as a command frame and not as
    // a message cut short.
    if (v.frameType == 5)
        return unexpected(QStringLiteral("video command frame"));
    // Bytes 1 to 4 are read below; a body of exactly five bytes passes with an empty payload.
    if (body.size() < 5)
        return unexpected(QStringLiteral("AVC video message cut short"));
    const int packetType = std::uint8_t(body[1]);
    if (packetType > 2)
        return unexpected(QStringLiteral("unknown AVC packet type %1").arg(packetType));
    v.kind = packetType == 0   ? VideoBody::Kind::SequenceHeader
             : packetType == 1 ? VideoBody::Kind::Picture
                               : VideoBody::Kind::EndOfSequence;
    quint32 cts =
        (quint32(std::uint8_t(body[2])) << 16) | (quint32(std::uint8_t(body[3])) << 8) | std::uint8_t(body[4]);
    // Bit 23 is the sign: 0xffffd8 becomes 0xffffffd8, which is -40 again.
    if (cts & 0x800000)
        cts |= 0xff000000; // signed 24 bits
    v.compositionMs = qint32(cts);
    v.payload = body.mid(5);
    return v;
}

Expected<AudioBody, QString> parseAudioBody(const QByteArray& body)
{
    if (body.isEmpty())
        return unexpected(QStringLiteral("empty audio message"));
    if (body.size() > MAX_AUDIO_BODY_BYTES)
        return unexpected(QStringLiteral("audio message of %1 bytes").arg(body.size()));
    AudioBody a;
    // For 0xB2 this gives format 11, rate index 0, 16-bit and mono.
    const auto b0 = std::uint8_t(body[0]);
    a.soundFormat = b0 >> 4;
    a.rateIndex = (b0 >> 2) & 3;
    a.sixteenBit = (b0 & 2) != 0;
    a.stereo = (b0 & 1) != 0;
    a.payload = body.mid(1);
    return a;
}

} // namespace kivora::media::flv
