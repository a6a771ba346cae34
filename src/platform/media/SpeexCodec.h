// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/CodecObjects.h"

#include "platform/Expected.h"
#include "platform/media/AudioBlock.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kivora::media {

// What the publish pipeline codes speech with: SpeexEncoder, or in tests a
// stand-in that fails. One thread at a time.
class SpeechCoder {
public:
    virtual ~SpeechCoder() = default;
    // An encode quality of 0-10.
    virtual Expected<bool, QString> configure(int quality) = 0;
    // Exactly AUDIO_FRAME_SAMPLES samples in; the coded frame out (empty
    // while the coder fills its look-ahead).
    virtual Expected<QByteArray, QString> encode(const std::vector<qint16>& frame) = 0;
};

// Wideband Speex (16 kHz) through libavcodec's libspeex encoder, constant bit
// rate at an encode quality of 0-10, one 20 ms frame per packet. A quality
// change opens the encoder again, which Speex allows at any frame. One thread at a time.
class SpeexEncoder final : public SpeechCoder {
public:
    SpeexEncoder();
    ~SpeexEncoder() override;
    SpeexEncoder(const SpeexEncoder&) = delete;
    SpeexEncoder& operator=(const SpeexEncoder&) = delete;

    Expected<bool, QString> configure(int quality) override;
    int quality() const { return _quality; }
    Expected<QByteArray, QString> encode(const std::vector<qint16>& frame) override;

private:
    void close();

    int _quality = -1;
    CodecObjects _codec;
    qint64 _pts = 0;
};

// Speex at 16 kHz mono through libavcodec's libspeex decoder (or its native
// speex decoder where libspeex is missing). A packet may hold several frames;
// the decoder gives the frames after a packet's first one with the next
// packet. What one call returns is bounded: past MAX_DECODED_SAMPLES the
// decoded sound is dropped, so a packet of hundreds of tiny frames cannot
// turn into seconds of sound at once.
class SpeexDecoder {
public:
    static constexpr int MAX_PACKET_BYTES = 4096;
    // One second of sound at 16 kHz; a visit's packets carry 20 ms each.
    static constexpr int MAX_DECODED_SAMPLES = 16000;

    SpeexDecoder();
    ~SpeexDecoder();
    SpeexDecoder(const SpeexDecoder&) = delete;
    SpeexDecoder& operator=(const SpeexDecoder&) = delete;

    Expected<std::vector<qint16>, QString> decode(const QByteArray& packet);

private:
    Expected<bool, QString> open();

    CodecObjects _codec;
};

} // namespace kivora::media
