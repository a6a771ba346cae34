// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kivora::media {

// The three objects every libavcodec coder works with, made and freed together.
struct CodecObjects {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    CodecObjects() = default;
    CodecObjects(const CodecObjects&) = delete;
    CodecObjects& operator=(const CodecObjects&) = delete;
    ~CodecObjects();

    // Allocates all three for codec; false, with nothing kept, when memory runs out.
    bool allocate(const AVCodec* codec);
    void release();
};

} // namespace kivora::media
