// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as a SOAP request posted to the local settings service: reading
// gives an operation with at most ServiceCall::MAX_ARGUMENT_INDEX + 1
// arguments, or a fault text, and nothing crashes.

#include "ServiceCall.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kivora::tools::ServiceCall call = kivora::tools::readCall(body);
    if (call.error.isEmpty()) {
        if (call.operation.isEmpty() || call.arguments.size() > kivora::tools::ServiceCall::MAX_ARGUMENT_INDEX + 1)
            std::abort();
    }
    return 0;
}
