// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any text as the description of a "Tolmak.Publish.Notify" status: reading it
// gives at most one event, the one its command word names, and nothing crashes.

#include "videovisit/VisitCommand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivora::videovisit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString description = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString command = description.trimmed();
    const QString word = command.section(QStringLiteral("::"), 0, 0);
    const auto event = readVisitCommand(description);
    if (!event) {
        // Only an extension without its parameter raises nothing.
        if (word != ExtendEvent::callDescription)
            std::abort();
        return 0;
    }
    if (const auto* message = std::get_if<MessageEvent>(&*event)) {
        if (message->message() != command || message->type() != MessageEvent::name)
            std::abort();
        if (word == CheckedInEvent::callDescription || word == ExtendEvent::callDescription ||
            word == SuspendEvent::callDescription || word == StopEvent::callDescription)
            std::abort();
    } else if (const auto* extend = std::get_if<ExtendEvent>(&*event)) {
        if (word != ExtendEvent::callDescription)
            std::abort();
        (void)extend->toString();
    } else if (std::holds_alternative<StopEvent>(*event) && word != StopEvent::callDescription) {
        std::abort();
    }
    return 0;
}
