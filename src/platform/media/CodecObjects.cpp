// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/CodecObjects.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kivora::media {

// Keeps a codec context, frame and packet as one set; release may run repeatedly, since libav's
// free functions accept null pointers and reset those they free.
CodecObjects::~CodecObjects() { release(); }

bool CodecObjects::allocate(const AVCodec* codec)
{
    // Reusing the object must not leak the earlier set.
    release();
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (context && frame && packet)
        return true;
    release();
    return false;
}

void CodecObjects::release()
{
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

} // namespace kivora::media
