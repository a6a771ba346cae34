// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QString>

#include <optional>

namespace kivora::rtmp {
class Stream;
}

namespace kivora::videovisit {

class SwfSettings;

// What the remote stream client needs of the media component: the
// operations it hands the other party's messages to.
class RemoteStreamComponent {
public:
    virtual ~RemoteStreamComponent() = default;

    virtual SwfSettings& settings() = 0;
    // The name this client publishes under (mapped), or none.
    virtual std::optional<QString> publishStreamName() const = 0;
    virtual bool publishCameraAttached() const = 0;

    virtual void remoteVideoMuteChanged(bool mute) = 0;
    virtual void remoteStreamChanged(rtmp::Stream* stream) = 0;
    virtual void fireOnVideoMuted(bool mute) = 0;
    virtual void remoteUpdateAdaptiveQuality(double lossRate) = 0;
    // A message of the other party that was not acted on, with the reason;
    // the remote stream client writes no log lines of its own.
    virtual void remoteMessageIgnored(const QString& message, const QString& reason) = 0;
};

} // namespace kivora::videovisit
