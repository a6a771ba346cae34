// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as an operator's command line and as a script: reading them gives
// a command or a refusal with its kind, never a crash, and a command read
// from a script is read again the same from its line.

#include "OperatorCommand.h"
#include "Timeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivora::facility;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto command = parseOperatorCommand(QString::fromUtf8(bytes));
    if (command) {
        if (command->kind == OperatorCommand::Kind::Extend &&
            (command->number < 0 || command->number > MAX_EXTEND_SECONDS))
            std::abort();
        if (command->kind == OperatorCommand::Kind::Resolution &&
            (command->width < 16 || command->width > MAX_PICTURE_SIDE || command->height < 16 ||
             command->height > MAX_PICTURE_SIDE))
            std::abort();
    } else if (command.error().text.isEmpty()) {
        std::abort();
    }
    const auto timeline = Timeline::parse(bytes);
    if (timeline) {
        qint64 last = 0;
        for (const Timeline::Entry& e : timeline->entries) {
            if (e.atMs < last || !parseOperatorCommand(e.line))
                std::abort();
            last = e.atMs;
        }
    }
    return 0;
}
