// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The hand-over message a later instance sends to the first: arbitrary bytes,
// fed whole and in slices, must end in a list or an error, never a fault.

#include "platform/desktop/InstanceMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kivora::desktop::InvocationReader whole;
    whole.feed(bytes);
    kivora::desktop::InvocationReader sliced;
    for (qsizetype at = 0; at < bytes.size(); at += 7)
        sliced.feed(bytes.mid(at, 7));
    const auto a = whole.result();
    const auto b = sliced.result();
    if (a.has_value() != b.has_value() || (a && a->hasValue() != b->hasValue()))
        __builtin_trap();
    if (a && a->hasValue()) {
        const auto again = kivora::desktop::encodeInvocation(a->value());
        if (!again.hasValue() ||
            again->size() > kivora::desktop::INVOCATION_LENGTH_BYTES + kivora::desktop::MAX_INVOCATION_BYTES)
            __builtin_trap();
    }
    return 0;
}
