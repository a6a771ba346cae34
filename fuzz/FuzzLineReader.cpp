// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the facility's standard input, fed in pieces of the sizes the
// input's first byte picks: the lines are the same whatever the pieces, none
// has more characters than LineReader::MAX_LINE_BYTES or holds a line break,
// and nothing crashes.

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

Framed frame(const char* data, qsizetype size, qsizetype piece)
{
    Framed out;
    LineFramer framer(LineReader::MAX_LINE_BYTES);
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
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const qsizetype length = static_cast<qsizetype>(size) - 1;
    const Framed whole = frame(bytes, length, std::max<qsizetype>(length, 1));
    if (frame(bytes, length, piece) != whole)
        std::abort();
    for (const QString& line : whole.lines)
        if (line.contains(QLatin1Char('\n')) || line.size() > LineReader::MAX_LINE_BYTES)
            std::abort();
    return 0;
}
