// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QString>

namespace kivora::media::flv {

// The bodies of RTMP video and audio messages (the same as FLV tag bodies).
inline constexpr int CODEC_AVC = 7;
inline constexpr int SOUND_SPEEX = 11;
// Speex, "16-bit", mono; the rate bits are ignored for Speex, which is always 16 kHz.
inline constexpr char SPEEX_AUDIO_HEADER = char(0xB2);
// The largest bodies accepted from outside.
inline constexpr qsizetype MAX_VIDEO_BODY_BYTES = 8 * 1024 * 1024;
inline constexpr qsizetype MAX_AUDIO_BODY_BYTES = 64 * 1024;

QByteArray avcSequenceHeader(const QByteArray& decoderConfigurationRecord);
QByteArray avcPicture(const QByteArray& lengthPrefixedNalus, bool key, qint32 compositionMs);
QByteArray avcEndOfSequence();
QByteArray speexAudio(const QByteArray& speexPacket);

struct VideoBody {
    enum class Kind { SequenceHeader, Picture, EndOfSequence };
    int frameType = 0; // 1 key, 2 inter, 5 command
    int codecId = 0;
    Kind kind = Kind::Picture;
    qint32 compositionMs = 0;
    QByteArray payload; // the record, or the length-prefixed NAL units
    bool key() const { return frameType == 1; }
};
// An error for anything but AVC (video info and command frames included).
Expected<VideoBody, QString> parseVideoBody(const QByteArray& body);

struct AudioBody {
    int soundFormat = 0;
    int rateIndex = 0;
    bool sixteenBit = false;
    bool stereo = false;
    QByteArray payload;
};
Expected<AudioBody, QString> parseAudioBody(const QByteArray& body);

} // namespace kivora::media::flv
