// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/ClientObject.h"
#include "platform/rtmp/Status.h"

#include <QString>

#include <functional>

namespace kivora::videovisit {

// What the media server's calls on the connection reach in the media
// component, once their arguments have been read.
class ServerCallTarget {
public:
    virtual ~ServerCallTarget() = default;

    // "onTolmakStatus": a status of the connection.
    virtual void serverConnectionStatus(const rtmp::Status& status) = 0;
    // "onTolmakPublishStreamStatus": a status of the published stream.
    virtual void serverPublishStreamStatus(const rtmp::Status& status) = 0;
    // "onTolmakPlaybackStreamStatus": a status of the played stream of that name.
    virtual void serverPlaybackStreamStatus(const QString& streamName, const rtmp::Status& status) = 0;
    // "onTolmakSetPlayStream".
    virtual void serverSetPlayStream(const QString& streamName) = 0;
    // "onTolmakSetServerLogging".
    virtual void serverSetLogging(const QString& level) = 0;
    // "onBWDone" with at least one argument, whatever they are.
    virtual void serverBandwidthDone(const rtmp::AmfValues& arguments) = 0;
    // A call whose arguments could not be read, and why; it was not acted on.
    virtual void serverCallIgnored(const QString& call, const QString& reason) = 0;
};

// The client object of the connection to the media server: the server's
// calls by name. Their arguments are outside input: a status record must be
// an object whose `code` is a text (a `description` that is missing, null or
// undefined reads as empty, any other non-text refuses the record), a stream
// name and a level must be texts; extra arguments are not read. "onBWCheck"
// answers 0 whatever it is given; "onBWDone" without arguments does nothing.
class ServerCalls {
public:
    static inline const QString ON_STATUS = QStringLiteral("onTolmakStatus");
    static inline const QString ON_PUBLISH_STREAM_STATUS = QStringLiteral("onTolmakPublishStreamStatus");
    static inline const QString ON_PLAYBACK_STREAM_STATUS = QStringLiteral("onTolmakPlaybackStreamStatus");
    static inline const QString ON_SET_PLAY_STREAM = QStringLiteral("onTolmakSetPlayStream");
    static inline const QString ON_SET_SERVER_LOGGING = QStringLiteral("onTolmakSetServerLogging");
    static inline const QString ON_BW_CHECK = QStringLiteral("onBWCheck");
    static inline const QString ON_BW_DONE = QStringLiteral("onBWDone");

    // Installs the handlers on client. A call reaches target only while
    // current() holds, so a connection that has been let go calls nothing.
    static void install(rtmp::ClientObject& client, ServerCallTarget& target, std::function<bool()> current);

    // A status record, or why it is none.
    static Expected<rtmp::Status, QString> readStatus(const rtmp::AmfValue& record);
    // A value as text joins it: numbers in their default text form, texts
    // as they are, "true"/"false", "null", "undefined", "[object Object]".
    static QString joinedText(const rtmp::AmfValue& value);
};

} // namespace kivora::videovisit
