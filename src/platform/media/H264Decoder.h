#pragma once

#include "platform/media/CodecObjects.h"

#include "platform/Expected.h"
#include "platform/media/PixelConverter.h"
#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>


namespace kivora::media {

// H.264 through libavcodec's h264 decoder, set up from an
// AVCDecoderConfigurationRecord and fed length-prefixed NAL units; decodes
// without delay (no frame threads; slice threads as codingThreads gives for
// the size of the first picture). Pictures come out as I420. One thread at a time.
class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Opens the decoder for this record; the same record again changes nothing.
    Expected<bool, QString> configure(const QByteArray& decoderConfiguration);
    bool isOpen() const { return _codec.context != nullptr; }
    // The slice threads the open decoder runs (0 when closed): 1 until the first picture gave its size.
    int threadCount() const { return _threads; }
    // The pictures this access unit completes, with ptsMs as their timestamp.
    Expected<std::vector<VideoFrame>, QString> decode(const QByteArray& lengthPrefixedNalus, qint64 ptsMs);

private:
    Expected<bool, QString> open(int threads);
    // The size of the pictures, as the parameter sets and a picture's slice headers give it.
    std::optional<QSize> pictureSize(const QByteArray& picture) const;
    void close();

    QByteArray _configuration;
    int _lengthSize = 4;
    int _threads = 0;
    bool _sizeKnown = false;
    CodecObjects _codec;
    PixelConverter _converter;
};

} // namespace kivora::media
