// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the facility's standard input, fed in pieces of the sizes the
// input's first byte picks, to a framer whose line limit the second byte
// picks (255: the reader's own MAX_LINE_BYTES, else 1 to 255 bytes, so that
// short inputs reach the too-long path too): the lines are the same whatever
// the pieces, none is longer than the limit or holds a line break, and
// nothing crashes.

#include "LineReader.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kivora::facility::LineFramer;
using kivora::facility::LineReader;

namespace {

struct Framed {
    QStringList lines;
    int tooLong = 0;
    bool operator==(const Framed&) const = default;
};

Framed frame(const char* data, qsizetype size, qsizetype piece, qsizetype limit)
{
    Framed out;
    LineFramer framer(limit);
    framer.onLine = [&](const QString& line) { out.lines.append(line); };
    framer.onLineTooLong = [&] { ++out.tooLong; };
    for (qsizetype at = 0; at < size; at += piece)
        framer.feed(data + at, std::min(piece, size - at));
    framer.finish();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const qsizetype limit = data[1] == 255 ? LineReader::MAX_LINE_BYTES : qsizetype(data[1]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const qsizetype length = static_cast<qsizetype>(size) - 2;
    const Framed whole = frame(bytes, length, std::max<qsizetype>(length, 1), limit);
    if (frame(bytes, length, piece, limit) != whole)
        std::abort();
    for (const QString& line : whole.lines)
        if (line.contains(QLatin1Char('\n')) || line.size() > limit)
            std::abort();
    return 0;
}
