// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// A minimal FLV file writer and reader for the interop tests: enough to hand
// our media bodies to ffprobe and to read back what ffmpeg wrote.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

namespace kivora::media::test {

struct FlvTag {
    int type = 0; // 8 audio, 9 video, 18 script
    quint32 timestampMs = 0;
    QByteArray body;
};

inline QByteArray flvFile(const std::vector<FlvTag>& tags, bool audio, bool video)
{
    QByteArray out("FLV\x01", 4);
    out.append(char((audio ? 4 : 0) | (video ? 1 : 0)));
    out.append(QByteArray("\0\0\0\x09\0\0\0\0", 8));
    for (const FlvTag& tag : tags) {
        const quint32 size = quint32(tag.body.size());
        const quint32 ts = tag.timestampMs;
        const char header[11] = {char(tag.type),
                                 char(size >> 16),
                                 char(size >> 8),
                                 char(size),
                                 char(ts >> 16),
                                 char(ts >> 8),
                                 char(ts),
                                 char(ts >> 24),
                                 0,
                                 0,
                                 0};
        out.append(header, 11);
        out.append(tag.body);
        const quint32 previous = size + 11;
        const char trailer[4] = {char(previous >> 24), char(previous >> 16), char(previous >> 8), char(previous)};
        out.append(trailer, 4);
    }
    return out;
}

// The tags of an FLV file; nothing when the file is not FLV or is cut short.
inline std::optional<std::vector<FlvTag>> readFlv(const QByteArray& file)
{
    if (file.size() < 13 || !file.startsWith("FLV"))
        return std::nullopt;
    const auto byte = [&](qsizetype i) { return quint32(std::uint8_t(file[i])); };
    qsizetype pos = qsizetype((byte(5) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)) + 4;
    std::vector<FlvTag> tags;
    while (pos + 11 <= file.size()) {
        FlvTag tag;
        tag.type = int(byte(pos) & 0x1f);
        const qsizetype size = qsizetype((byte(pos + 1) << 16) | (byte(pos + 2) << 8) | byte(pos + 3));
        tag.timestampMs = (byte(pos + 7) << 24) | (byte(pos + 4) << 16) | (byte(pos + 5) << 8) | byte(pos + 6);
        if (pos + 11 + size + 4 > file.size())
            return std::nullopt;
        tag.body = file.mid(pos + 11, size);
        tags.push_back(std::move(tag));
        pos += 11 + size + 4;
    }
    return tags;
}

} // namespace kivora::media::test
