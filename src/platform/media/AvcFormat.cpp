// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/AvcFormat.h"

namespace kivora::media::avc {

namespace {

// Converts H.264 NAL units between start codes and length prefixes, and builds and parses the
// decoder configuration record. The list from splitAnnexB() feeds both toLengthPrefixed() and
// makeDecoderConfigurationRecord(); on the way back, the lengthSize from
// parseDecoderConfigurationRecord() tells splitLengthPrefixed() how to read the data. The two
// parsers return an error for truncated input instead of a partial result. Bytes are read as
// unsigned, because a signed char would spoil the comparisons and shifts.
std::uint8_t at(const QByteArray& b, qsizetype i) { return std::uint8_t(b[i]); }

// Writes the low bytes of value, highest first: 0x0102 in 2 bytes becomes 01 02. Higher bytes are
// dropped, so the value must fit.
void appendBigEndian(QByteArray& out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

QList<QByteArray> splitAnnexB(const QByteArray& stream)
{
    QList<QByteArray> nalus;
    const qsizetype n = stream.size();
    // Stays -1 until the first start code; bytes before it belong to no unit and are skipped.
    qsizetype start = -1;
    qsizetype i = 0;
    while (i + 2 < n) {
        // A four-byte start code matches at its second zero, and its first is trimmed below as a
        // trailing zero. In 00 00 00 01 67 42 00 00 00 01 68 the codes match at 1 and 7, giving
        // the units 67 42 and 68.
        if (at(stream, i) == 0 && at(stream, i + 1) == 0 && at(stream, i + 2) == 1) {
            if (start >= 0) {
                qsizetype end = i;
                while (end > start && at(stream, end - 1) == 0)
                    --end; // trailing zeros belong to the next start code
                // Two start codes in a row add an empty unit.
                nalus.append(stream.mid(start, end - start));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit keeps its trailing zeros, as no start code follows to claim them.
    if (start >= 0 && start < n)
        nalus.append(stream.mid(start));
    return nalus;
}

QByteArray toLengthPrefixed(const QList<QByteArray>& nalus)
{
    QByteArray out;
    for (const QByteArray& nalu : nalus) {
        // Four bytes to agree with the length size that makeDecoderConfigurationRecord() declares.
        appendBigEndian(out, quint32(nalu.size()), 4);
        out.append(nalu);
    }
    return out;
}

QByteArray makeDecoderConfigurationRecord(const QList<QByteArray>& nalus)
{
    QList<QByteArray> sps;
    QList<QByteArray> pps;
    for (const QByteArray& nalu : nalus) {
        if (nalu.isEmpty())
            continue;
        // The low five bits of the first byte are the unit type: 0x67 gives 7 (SPS), 0x68 gives 8
        // (PPS).
        const int type = at(nalu, 0) & 0x1f;
        if (type == NAL_SPS)
            sps.append(nalu);
        else if (type == NAL_PPS)
            pps.append(nalu);
    }
    // Bytes 1 to 3 of the first SPS, behind its header byte, are copied into the record.
    if (sps.isEmpty() || pps.isEmpty() || sps.first().size() < 4)
        return {};
    QByteArray out;
    out.append(char(1)); // configurationVersion
    out.append(sps.first()[1]); // AVCProfileIndication
    out.append(sps.first()[2]); // profile_compatibility
    out.append(sps.first()[3]); // AVCLevelIndication
    out.append(char(0xff)); // reserved bits, lengthSizeMinusOne = 3
    // Three reserved one bits above a five-bit count: one SPS gives 0xe1.
    out.append(char(0xe0 | sps.size()));
    for (const QByteArray& s : sps) {
        appendBigEndian(out, quint32(s.size()), 2);
        out.append(s);
    }
    out.append(char(pps.size()));
    for (const QByteArray& p : pps) {
        appendBigEndian(out, quint32(p.size()), 2);
        out.append(p);
    }
    return out;
}

Expected<DecoderConfiguration, QString> parseDecoderConfigurationRecord(const QByteArray& record)
{
    // Six bytes up to and including the SPS count, plus the PPS count.
    if (record.size() < 7)
        return unexpected(QStringLiteral("decoder configuration record too short"));
    if (at(record, 0) != 1)
        return unexpected(QStringLiteral("unknown decoder configuration version %1").arg(at(record, 0)));
    DecoderConfiguration config;
    config.profile = at(record, 1);
    config.compatibility = at(record, 2);
    config.level = at(record, 3);
    // Stored as size minus one: 0xff gives 3 + 1 = 4.
    config.lengthSize = (at(record, 4) & 0x03) + 1;
    if (config.lengthSize == 3)
        return unexpected(QStringLiteral("NAL length size 3 is not allowed"));
    qsizetype pos = 5;
    // First pass SPS, second PPS. The SPS count shares its byte with reserved bits; the PPS count
    // fills its own.
    for (int kind = 0; kind < 2; ++kind) {
        if (pos >= record.size())
            return unexpected(QStringLiteral("decoder configuration record cut short"));
        const int count = kind == 0 ? (at(record, pos) & 0x1f) : at(record, pos);
        ++pos;
        if (count > MAX_PARAMETER_SETS)
            return unexpected(QStringLiteral("too many parameter sets"));
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > record.size())
                return unexpected(QStringLiteral("parameter set length cut short"));
            const qsizetype length = (qsizetype(at(record, pos)) << 8) | at(record, pos + 1);
            pos += 2;
            // Compared with what is left, so mid() cannot silently return a shorter set.
            if (length == 0 || length > record.size() - pos)
                return unexpected(QStringLiteral("parameter set longer than the record"));
            (kind == 0 ? config.sps : config.pps).append(record.mid(pos, length));
            pos += length;
        }
    }
    if (config.sps.isEmpty() || config.pps.isEmpty())
        return unexpected(QStringLiteral("decoder configuration record without SPS or PPS"));
    return config;
}

Expected<QList<QByteArray>, QString> splitLengthPrefixed(const QByteArray& data, int lengthSize)
{
    if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
        return unexpected(QStringLiteral("bad NAL length size %1").arg(lengthSize));
    QList<QByteArray> nalus;
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (lengthSize > data.size() - pos)
            return unexpected(QStringLiteral("NAL length cut short"));
        quint32 length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | at(data, pos + i);
        pos += lengthSize;
        // The limit is checked while length is still unsigned; where qsizetype has 32 bits,
        // 0xffffffff would turn negative in the cast and pass the second test. A zero length is
        // accepted and adds an empty unit.
        if (length > quint32(MAX_NALU_BYTES) || qsizetype(length) > data.size() - pos)
            return unexpected(QStringLiteral("NAL unit longer than the data"));
        nalus.append(data.mid(pos, qsizetype(length)));
        pos += qsizetype(length);
    }
    return nalus;
}

} // namespace kivora::media::avc
