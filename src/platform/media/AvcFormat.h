// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kivora::media {

// H.264 in its two byte forms: Annex B (start codes, what the encoder writes)
// and length-prefixed NAL units with an AVCDecoderConfigurationRecord (what
// FLV and RTMP carry).
namespace avc {

inline constexpr int NAL_SPS = 7;
inline constexpr int NAL_PPS = 8;
inline constexpr int NAL_IDR = 5;
// Limits on what a decoder configuration record from outside may hold.
inline constexpr int MAX_PARAMETER_SETS = 32;
inline constexpr int MAX_NALU_BYTES = 8 * 1024 * 1024;

// The NAL units of an Annex B stream, without their start codes.
QList<QByteArray> splitAnnexB(const QByteArray& stream);
// The NAL units, each behind a 4-byte big-endian length.
QByteArray toLengthPrefixed(const QList<QByteArray>& nalus);

struct DecoderConfiguration {
    int profile = 0;
    int compatibility = 0;
    int level = 0;
    int lengthSize = 4;
    QList<QByteArray> sps;
    QList<QByteArray> pps;
};

// The record for these parameter sets; empty when there is no SPS or PPS, or
// the SPS is too short to name its profile.
QByteArray makeDecoderConfigurationRecord(const QList<QByteArray>& nalus);
Expected<DecoderConfiguration, QString> parseDecoderConfigurationRecord(const QByteArray& record);
// Splits length-prefixed NAL units, checking every length against what is left.
Expected<QList<QByteArray>, QString> splitLengthPrefixed(const QByteArray& data, int lengthSize);

} // namespace avc

} // namespace kivora::media
