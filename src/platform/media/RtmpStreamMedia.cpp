// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/RtmpStreamMedia.h"

#include "platform/rtmp/Stream.h"

namespace kivora::media {

// Ties RTMP streams to the media pipelines in both directions. For publishing, the pipeline writes
// encoded messages to a sink that passes them to the stream, while key frame requests travel back
// to the pipeline. For playing, the stream's messages are re-emitted by a source that the play
// pipeline reads, and the fate of each picture is reported back to the stream. Streams are held
// through QPointer, so a call made after the stream is destroyed does nothing.
RtmpStreamSink::RtmpStreamSink(rtmp::Stream& stream) : _stream(&stream) {}

void RtmpStreamSink::sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key)
{
    if (_stream)
        _stream->sendVideo(timestampMs, body, key);
}

void RtmpStreamSink::sendAudioMessage(quint32 timestampMs, const QByteArray& body)
{
    if (_stream)
        _stream->sendAudio(timestampMs, body);
}

RtmpStreamSource::RtmpStreamSource(rtmp::Stream& stream, QObject* parent) : MediaSource(parent)
{
    connect(&stream, &rtmp::Stream::videoMessage, this, &MediaSource::videoMessage);
    connect(&stream, &rtmp::Stream::audioMessage, this, &MediaSource::audioMessage);
}

// _sink is declared before _pipeline because the pipeline is constructed with a reference to it.
StreamPublisher::StreamPublisher(rtmp::Stream& stream, QObject* parent)
    : QObject(parent), _sink(stream), _pipeline(_sink)
{
    connect(&stream, &rtmp::Stream::keyFrameRequested, &_pipeline, &PublishPipeline::requestKeyFrame);
}

namespace {

rtmp::StreamStatistics::Picture toStreamPicture(PlayPipeline::PictureFate fate)
{
    switch (fate) {
    case PlayPipeline::PictureFate::Shown:
        return rtmp::StreamStatistics::Picture::Shown;
    case PlayPipeline::PictureFate::Late:
        return rtmp::StreamStatistics::Picture::Late;
    case PlayPipeline::PictureFate::Skipped:
        return rtmp::StreamStatistics::Picture::Skipped;
    // Leaves the switch for the final return, so a value outside the enumerators also counts as
    // dropped.
    case PlayPipeline::PictureFate::Dropped:
        break;
    }
    return rtmp::StreamStatistics::Picture::Dropped;
}

} // namespace

StreamPlayer::StreamPlayer(runtime::Runtime& runtime, rtmp::Stream& stream, SoundOutput* output, QObject* parent)
    : QObject(parent), _stream(&stream), _source(stream), _pipeline(runtime, _source, output)
{
    // Without an output there is no sound to align, so lipSync() stays null.
    if (output) {
        _lipSync = std::make_unique<LipSync>(runtime, *output);
        connect(&_pipeline, &PlayPipeline::frameReady, _lipSync.get(), &LipSync::pictureShown);
    }
    connect(&_pipeline, &PlayPipeline::pictureJudged, this, [this](PlayPipeline::PictureFate fate) {
        // The stream may be destroyed before the player.
        if (_stream)
            _stream->reportPicture(toStreamPicture(fate));
    });
}

} // namespace kivora::media
