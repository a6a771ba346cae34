// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QByteArray>
#include <QObject>

namespace kivora::media {

// Where a published stream's media goes: RTMP video and audio message bodies
// with their stream timestamps. The RTMP stream implements it. Called on the main thread.
class MediaSink {
public:
    virtual ~MediaSink() = default;
    virtual void sendVideoMessage(quint32 timestampMs, const QByteArray& body, bool key) = 0;
    virtual void sendAudioMessage(quint32 timestampMs, const QByteArray& body) = 0;
};

// Where a played stream's media comes from; signals on the main thread.
class MediaSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void videoMessage(quint32 timestampMs, const QByteArray& body);
    void audioMessage(quint32 timestampMs, const QByteArray& body);
};

} // namespace kivora::media
