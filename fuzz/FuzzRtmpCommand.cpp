// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as the payload of a command or data message, in both the AMF0
// form and the form with a format selector.

#include "platform/rtmp/Messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kivora::rtmp;
    Message m;
    m.payload = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (MessageType type : {MessageType::CommandAmf0, MessageType::CommandAmf3}) {
        m.type = type;
        auto command = decodeCommand(m);
        if (command) {
            Message again;
            again.payload = encodeCommand(command.value());
            auto back = decodeCommand(again);
            if (!back || back->name != command->name || back->arguments.size() != command->arguments.size())
                std::abort();
        }
    }
    for (MessageType type : {MessageType::DataAmf0, MessageType::DataAmf3}) {
        m.type = type;
        (void)decodeData(m);
    }
    (void)decodeUserControl(m.payload);
    (void)decodePeerBandwidth(m.payload);
    return 0;
}
