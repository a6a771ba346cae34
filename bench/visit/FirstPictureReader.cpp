// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The launch benchmark's anchor: a player written on libavformat and
// libavcodec that does no more than a player must to show the first picture
// of a live RTMP stream: the format given (FLV, what RTMP carries), so no
// format probe waits for its first kilobytes; no input buffering (nobuffer);
// no stream-info pass (avformat_find_stream_info is never called); TCP
// without Nagle's delay (as our connection has it); and
// the decoder opened on the first video packet, single-threaded with low
// delay so that it returns the picture of the packet it was given.
//   kivora-first-picture-reader URL [TIMEOUT_MS]
// Prints one line, "first picture WxH ms OPEN FIRST_PACKET FIRST_PICTURE",
// the milliseconds from just before opening the URL to the end of the
// opening, to the first video packet and to its first decoded picture; exits
// with 1 and a reason on standard error when none came within TIMEOUT_MS.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr long DEFAULT_TIMEOUT_MS = 15'000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Deadline {
    Clock::time_point at;
};

// libavformat's blocking calls ask this between reads; past the deadline they give up.
int pastDeadline(void* opaque) { return Clock::now() >= static_cast<Deadline*>(opaque)->at ? 1 : 0; }

int fail(const char* what, int code = 0)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = "";
    if (code != 0)
        av_strerror(code, reason, sizeof reason);
    std::fprintf(stderr, "kivora-first-picture-reader: %s%s%s\n", what, code != 0 ? ": " : "", reason);
    return 1;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return fail("usage: kivora-first-picture-reader URL [TIMEOUT_MS]");
    const long timeoutMs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : DEFAULT_TIMEOUT_MS;
    if (timeoutMs <= 0)
        return fail("the time-out must be a positive number of milliseconds");
    av_log_set_level(AV_LOG_ERROR);

    const Clock::time_point t0 = Clock::now();
    Deadline deadline{t0 + std::chrono::milliseconds(timeoutMs)};
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return fail("no memory");
    opened->interrupt_callback = {pastDeadline, &deadline};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    // RTMP's commands go out in several small writes: without TCP_NODELAY each
    // waits for the server's delayed acknowledgement, some 40 ms a command.
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    const int openStatus = avformat_open_input(&opened, argv[1], av_find_input_format("flv"), &options);
    av_dict_free(&options);
    if (openStatus < 0)
        return fail("cannot open the stream", openStatus);
    const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    const double openMs = msSince(t0);

    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail("no memory");
    double firstPacketMs = -1;
    int videoStream = -1;
    for (;;) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0)
            return fail("no picture before the stream ended or the time-out", read);
        const AVStream* stream = format->streams[packet->stream_index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (videoStream >= 0 && packet->stream_index != videoStream)) {
            av_packet_unref(packet.get());
            continue;
        }
        if (!decoder) {
            firstPacketMs = msSince(t0);
            videoStream = packet->stream_index;
            const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
            if (!codec)
                return fail("no decoder for the stream's video");
            decoder.reset(avcodec_alloc_context3(codec));
            if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
                return fail("cannot set up the decoder");
            decoder->thread_count = 1;
            decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
            if (const int status = avcodec_open2(decoder.get(), codec, nullptr); status < 0)
                return fail("cannot open the decoder", status);
        }
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return fail("the decoder refused a packet", sent);
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            break;
    }
    std::printf("first picture %dx%d ms %.2f %.2f %.2f\n", frame->width, frame->height, openMs, firstPacketMs,
                msSince(t0));
    return 0;
}
