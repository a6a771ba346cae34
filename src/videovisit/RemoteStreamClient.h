// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"

#include <QObject>
#include <QPointer>

namespace kivora::rtmp {
class Stream;
}

namespace kivora::videovisit {

class RemoteStreamComponent;

// The client object of the played stream: the other party's data messages
// and the stream's metadata, handed to the media component. It is a child of
// its stream and lives as long as the stream.
//
// Messages are outside input. One with the wrong number or types of
// arguments, a video size outside 1 to MAX_VIDEO_SIZE or a loss rate outside
// 0 to MAX_LOSS_RATE is not acted on; the component hears why
// (remoteMessageIgnored). The component's operations run inside the
// stream's message delivery: they may drop the stream only later (deleteLater).
class RemoteStreamClient : public QObject {
    Q_OBJECT
public:
    static inline const QString STOP_PLAY = QStringLiteral("stopPlaying");
    static inline const QString ON_VIDEO_MUTED = QStringLiteral("onVideoMuted");
    static inline const QString ON_RESOLUTION_CHANGED = QStringLiteral("onResolutionChanged");
    static inline const QString ON_REQUEST_VIDEO_MUTED = QStringLiteral("onRequestVideoMuted");
    static inline const QString ON_ADAPTIVE_QUALITY_CHANGE = QStringLiteral("onAdaptiveQualityChange");
    static inline const QString ON_META_DATA = QStringLiteral("onMetaData");
    static constexpr int MAX_VIDEO_SIZE = 8192;
    static constexpr double MAX_LOSS_RATE = 2;

    // Installs the handlers on stream; component is observed and must
    // outlive the stream.
    RemoteStreamClient(rtmp::Stream& stream, RemoteStreamComponent& component);
    ~RemoteStreamClient() override;

    // The client object of a played stream, or null.
    static RemoteStreamClient* of(const rtmp::Stream* stream);

    rtmp::Stream* stream() const;
    // Set by the component at "NetStream.Play.Start".
    bool playbackStarted() const { return _playbackStarted; }
    void setPlaybackStarted(bool started) { _playbackStarted = started; }

private:
    void onVideoMuted(const rtmp::AmfValues& arguments);
    void onResolutionChanged(const rtmp::AmfValues& arguments);
    void onRequestVideoMuted(const rtmp::AmfValues& arguments);
    void onAdaptiveQualityChange(const rtmp::AmfValues& arguments);
    void onMetaData(const rtmp::AmfValues& arguments);
    void ignored(const QString& message, const QString& reason);

    QPointer<rtmp::Stream> _stream;
    RemoteStreamComponent& _controller;
    bool _playbackStarted = false;
};

} // namespace kivora::videovisit
