// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/CodecObjects.h"

#include "platform/Expected.h"
#include "platform/media/Camera.h"
#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kivora::media {

// One coded picture: length-prefixed NAL units (4-byte lengths).
struct EncodedVideo {
    QByteArray data;
    qint64 ptsMs = 0;
    qint64 dtsMs = 0;
    bool key = false;
};

struct H264Settings {
    int width = 0;
    int height = 0;
    double fps = 0.0;
    VideoEncoding encoding;
    friend bool operator==(const H264Settings&, const H264Settings&) = default;
};

// What the publish pipeline codes pictures with: H264Encoder, or in tests a
// stand-in that fails. One thread at a time.
class VideoCoder {
public:
    virtual ~VideoCoder() = default;
    // Opens or reconfigures. An error leaves the coder closed.
    virtual Expected<bool, QString> configure(const H264Settings& settings) = 0;
    virtual const H264Settings& settings() const = 0;
    virtual bool isOpen() const = 0;
    // The AVCDecoderConfigurationRecord of the open coder.
    virtual const QByteArray& decoderConfiguration() const = 0;
    // A frame of the configured size; returns the pictures the coder gives back.
    virtual Expected<std::vector<EncodedVideo>, QString> encode(const VideoFrame& frame, qint64 ptsMs) = 0;
    // The next frame encoded comes out as a key frame.
    virtual void forceKeyFrame() = 0;
};

// H.264 through libavcodec's libx264 with low-latency settings (tune
// zerolatency: no B-frames, no lookahead; sliced threads, as many as
// codingThreads gives for the picture size). The bandwidth limit
// runs x264's average-bitrate control inside a VBV of the same rate, quality
// alone maps onto constant quality (CRF), both together cap constant quality
// with the VBV. A change of limit or quality within one of these modes
// reconfigures the running encoder; only a change of mode, size or rate opens
// it again, which starts with a key frame. Key frames are forced every
// keyFrameInterval frames. One thread at a time.
class H264Encoder final : public VideoCoder {
public:
    static constexpr const char* PRESET = "veryfast";
    static constexpr const char* TUNE = "zerolatency";
    static constexpr const char* PROFILE = "main";
    // VBV buffer, as a share of a second at the limit: how far the rate may
    // swing around the limit, and how quickly a new limit takes hold.
    static constexpr double VBV_SECONDS = 0.5;
    // The CRF that quality 0 stands for when there is no limit either.
    static constexpr double DEFAULT_CRF = 23.0;

    H264Encoder();
    ~H264Encoder() override;
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Opens or reconfigures. An error leaves the encoder closed.
    Expected<bool, QString> configure(const H264Settings& settings) override;
    const H264Settings& settings() const override { return _settings; }
    bool isOpen() const override { return _codec.context != nullptr; }
    // How often the encoder has been opened: a reconfiguration in place does not count.
    int openCount() const { return _openCount; }
    // The AVCDecoderConfigurationRecord of the open encoder.
    const QByteArray& decoderConfiguration() const override { return _configuration; }

    // A frame of the configured size; returns what the encoder gives back
    // (with zerolatency, the frame's own picture).
    Expected<std::vector<EncodedVideo>, QString> encode(const VideoFrame& frame, qint64 ptsMs) override;
    void forceKeyFrame() override { _keyWanted = true; }

    // The x264 constant-quality value for a picture quality of 1-100.
    static double crfForQuality(int quality);

private:
    enum class RateMode { Constant, CappedConstant, Average };
    static RateMode rateMode(const VideoEncoding& e);
    Expected<bool, QString> open(const H264Settings& settings);
    void applyRate(const VideoEncoding& e);
    void close();

    H264Settings _settings;
    CodecObjects _codec;
    QByteArray _configuration;
    int _openCount = 0;
    int _sinceKey = 0;
    bool _keyWanted = false;
};

} // namespace kivora::media
