// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Any bytes as a server's answer to our handshake, and as a client's opening
// to our server: each side completes, fails, or waits, and never reads past
// what it was given.

#include "platform/rtmp/Session.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    for (auto role : {kivora::rtmp::Session::Role::Client, kivora::rtmp::Session::Role::Server}) {
        kivora::rtmp::Session session(role, 0, QByteArray(1528, 'r'));
        session.start();
        // Two deliveries, so that a handshake split across reads is covered.
        const std::size_t half = size / 2;
        session.receive(bytes, half);
        session.receive(bytes + half, size - half);
        (void)session.takeEvents();
        (void)session.takeOutput();
    }
    return 0;
}
