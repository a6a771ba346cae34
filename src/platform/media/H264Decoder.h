// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/CodecObjects.h"

#include "platform/Expected.h"
#include "platform/media/PixelConverter.h"
#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;

namespace kivora::media {

// H.264 through libavcodec's h264 decoder, set up from an
// AVCDecoderConfigurationRecord and fed length-prefixed NAL units; decodes
// without delay (no frame threads; slice threads as codingThreads gives for
// the size of the first picture). Pictures come out as I420. One thread at a time.
// Pictures of more than maxPixels pixels are refused, so that parameter sets
// from a peer cannot make the decoder hold pictures of any size they name.
class H264Decoder {
public:
    // 4K UHD: twice the width and height of the largest camera resolution a
    // visit asks for (1080p). Its reference pictures then hold a few hundred
    // MB at most, where libavcodec alone would take pictures of 268 million pixels.
    static constexpr qint64 MAX_PICTURE_PIXELS = qint64(3840) * 2160;

    explicit H264Decoder(qint64 maxPixels = MAX_PICTURE_PIXELS);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Sets the decoder up for this record; the same record again changes
    // nothing, a record it cannot read leaves the decoder as it was. The first
    // record opens the decoder; with a later one it opens afresh for the next
    // picture, once, with the threads that picture's size calls for (a failure
    // to open shows there).
    Expected<bool, QString> configure(const QByteArray& decoderConfiguration);
    bool isOpen() const { return _codec.context != nullptr; }
    // The slice threads the open decoder runs (0 when closed): 1 once it opens
    // for its first record, and what the size of a configuration's first
    // picture calls for from that picture on (a new record keeps them till then).
    int threadCount() const { return _threads; }
    // How many times a decoder was opened.
    int openCount() const { return _openCount; }
    // The pictures this access unit completes, with ptsMs as their timestamp.
    // A picture larger than the decoder takes is an error that says its size.
    Expected<std::vector<VideoFrame>, QString> decode(const QByteArray& lengthPrefixedNalus, qint64 ptsMs);

private:
    // libavcodec's parser, set up with the record, for the size of pictures.
    struct SizeParser {
        std::unique_ptr<AVCodecParserContext, void (*)(AVCodecParserContext*)> parser;
        std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context;
    };

    Expected<bool, QString> open(int threads);
    // The size of the pictures, as the parameter sets and a picture's slice headers give it.
    std::optional<QSize> pictureSize(const QByteArray& picture, const QList<QByteArray>& nalus);
    void close();
    // Why a picture of this size is refused, or nothing when it is taken.
    std::optional<QString> sizeRefusal(int width, int height) const;

    qint64 _maxPixels;
    QByteArray _configuration;
    int _lengthSize = 4;
    int _threads = 0;
    int _openCount = 0;
    bool _sizeKnown = false;
    // The decoder is to open afresh before the next picture.
    bool _reopen = false;
    std::unique_ptr<SizeParser> _sizeParser;
    CodecObjects _codec;
    PixelConverter _converter;
};

} // namespace kivora::media
