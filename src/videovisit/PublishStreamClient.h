// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QObject>
#include <QString>

namespace kivora::rtmp {
class Stream;
}

namespace kivora::videovisit {

// The client object of the published stream: its mapped name, and whether
// the server has said it started. A child of its stream.
class PublishStreamClient : public QObject {
    Q_OBJECT
public:
    PublishStreamClient(rtmp::Stream& stream, QString name);

    // The client object of a published stream, or null.
    static PublishStreamClient* of(const rtmp::Stream* stream);

    const QString& name() const { return _name; }
    // Set by the component at "NetStream.Publish.Start".
    bool playbackStarted() const { return _playbackStarted; }
    void setPlaybackStarted(bool started) { _playbackStarted = started; }

private:
    QString _name;
    bool _playbackStarted = false;
};

} // namespace kivora::videovisit
