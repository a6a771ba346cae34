// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// RTMP media bodies from a played stream, as the play side takes them: the
// FLV body parsers, the AVC decoder configuration record, length-prefixed NAL
// units through the h264 decoder, and Speex packets through the Speex decoder.
// Input: records of [kind][length high][length low][body]; kind's low bit
// chooses video (0) or audio (1).
// The decoders live across inputs, as a played stream's live across its
// messages: opening an h264 decoder costs far more than decoding a message
// (some 1.5 ms under the address sanitizer, the time of a few hundred
// inputs), and fuzzed inputs bring new records far more often than a stream
// does. So h264 decoders are kept, one per record seen lately: a record finds
// the decoder that had it, and a record none has goes to the one unused
// longest, which opens afresh for it, as a played stream's decoder does for a
// new record.

#include "platform/media/AvcFormat.h"
#include "platform/media/FlvMedia.h"
#include "platform/media/H264Decoder.h"
#include "platform/media/SpeexCodec.h"

#include <QLoggingCategory>

extern "C" {
#include <libavutil/cpu.h>
}

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivora::media;

namespace {

class DecoderPool {
public:
    // The decoder for the pictures that follow this record, which parses.
    H264Decoder& decoderFor(const QByteArray& record)
    {
        Entry* chosen = &_entries.front();
        for (Entry& entry : _entries) {
            if (entry.record == record) {
                chosen = &entry;
                break;
            }
            if (entry.lastUse < chosen->lastUse)
                chosen = &entry;
        }
        chosen->record = record;
        chosen->lastUse = ++_uses;
        _current = &chosen->decoder;
        return *_current;
    }
    // The decoder of the last record, for pictures and for records it refuses.
    H264Decoder& current() { return *_current; }

private:
    // Enough for the records a grown corpus keeps coming back to (some two
    // hundred after 900 s), and few enough that what their pictures hold
    // stays well within the run's memory limit: 641 MB at most in a 900 s
    // run, now that the decoder refuses pictures beyond 4K. 128 ran a third
    // fewer inputs there, as records it had let go came back.
    static constexpr std::size_t DECODERS = 256;
    struct Entry {
        H264Decoder decoder;
        QByteArray record;
        std::uint64_t lastUse = 0;
    };
    std::array<Entry, DECODERS> _entries;
    std::uint64_t _uses = 0;
    H264Decoder* _current = &_entries.front().decoder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool setUp = [] {
        av_cpu_force_count(1);
        // Broken pictures make the decoder complain at every macroblock; a
        // line per complaint would cost more than the decoding.
        QLoggingCategory::setFilterRules(QStringLiteral("kivora.media.ffmpeg=false"));
        return true;
    }();
    (void)setUp;
    static DecoderPool video;
    static SpeexDecoder audio;
    std::size_t pos = 0;
    int records = 0;
    while (pos + 3 <= size && records++ < 64) {
        const int kind = data[pos];
        const std::size_t length =
            std::min<std::size_t>((std::size_t(data[pos + 1]) << 8) | data[pos + 2], size - pos - 3);
        const QByteArray body(reinterpret_cast<const char*>(data + pos + 3), qsizetype(length));
        pos += 3 + length;
        if (kind & 1) {
            const auto parsed = flv::parseAudioBody(body);
            if (parsed && parsed->soundFormat == flv::SOUND_SPEEX && !parsed->payload.isEmpty()) {
                const auto samples = audio.decode(parsed->payload);
                if (samples && samples->size() > std::size_t(SpeexDecoder::MAX_DECODED_SAMPLES))
                    std::abort();
            }
            continue;
        }
        const auto parsed = flv::parseVideoBody(body);
        if (!parsed)
            continue;
        if (parsed->kind == flv::VideoBody::Kind::SequenceHeader) {
            const auto config = avc::parseDecoderConfigurationRecord(parsed->payload);
            H264Decoder& decoder = config ? video.decoderFor(parsed->payload) : video.current();
            const auto opened = decoder.configure(parsed->payload);
            if (opened && !config)
                std::abort(); // the decoder only opens on a record that parses
        } else if (parsed->kind == flv::VideoBody::Kind::Picture) {
            (void)avc::splitLengthPrefixed(parsed->payload, 4);
            (void)video.current().decode(parsed->payload, 0);
        }
    }
    return 0;
}
