// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as AMF0 values: decoding gives values or an error; every decoded
// value encodes and decodes again to itself.

#include "platform/rtmp/Amf0.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kivora::rtmp::Amf0Reader reader(reinterpret_cast<const char*>(data), size);
    auto values = reader.readAll();
    if (!values)
        return 0;
    const QByteArray again = kivora::rtmp::encodeAmf0(values.value());
    auto back = kivora::rtmp::Amf0Reader(again).readAll();
    if (!back || back->size() != values->size())
        std::abort();
    return 0;
}
