// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>

#include <cstdint>

namespace kivora::rtmp {

// Message type ids of the message layer.
enum class MessageType : std::uint8_t {
    SetChunkSize = 1,
    Abort = 2,
    Acknowledgement = 3,
    UserControl = 4,
    WindowAckSize = 5,
    SetPeerBandwidth = 6,
    Audio = 8,
    Video = 9,
    DataAmf3 = 15,
    SharedObjectAmf3 = 16,
    CommandAmf3 = 17,
    DataAmf0 = 18,
    SharedObjectAmf0 = 19,
    CommandAmf0 = 20,
    Aggregate = 22,
};

// One whole message, as the chunk layer assembles it or is given it to send.
struct Message {
    std::uint32_t chunkStreamId = 0;
    MessageType type = MessageType::CommandAmf0;
    std::uint32_t streamId = 0;
    // Milliseconds, wrapping at 32 bits.
    std::uint32_t timestamp = 0;
    QByteArray payload;
};

} // namespace kivora::rtmp
