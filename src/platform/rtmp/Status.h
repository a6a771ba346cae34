// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Amf0.h"

#include <QMetaType>
#include <QString>

namespace kivora::rtmp {

// A status notification of a connection or a stream: what the layer reports
// itself and what the server's onStatus carries.
struct Status {
    QString code;
    QString description;
    QString level = QStringLiteral("status"); // "status", "warning" or "error"

    // Reads code, description and level from an information object.
    static Status fromInfo(const AmfValue& info)
    {
        Status s;
        s.code = info.property(QStringLiteral("code")).toString();
        s.description = info.property(QStringLiteral("description")).toString();
        const QString level = info.property(QStringLiteral("level")).toString();
        // An object with no level, or an empty one, keeps the member's default, so a bare code
        // reads as level "status" instead of a blank one.
        if (!level.isEmpty())
            s.level = level;
        return s;
    }
    AmfValue toInfo() const
    {
        // An empty level is written as it stands; fromInfo() would turn it back into "status".
        return amfObject({{QStringLiteral("level"), AmfValue::string(level)},
                          {QStringLiteral("code"), AmfValue::string(code)},
                          {QStringLiteral("description"), AmfValue::string(description)}});
    }
};

// Status codes the layer itself produces.
namespace codes {
// Being inline, each constant is one object shared by the source files that include it.
inline const QString CONNECT_SUCCESS = QStringLiteral("NetConnection.Connect.Success");
inline const QString CONNECT_FAILED = QStringLiteral("NetConnection.Connect.Failed");
inline const QString CONNECT_REJECTED = QStringLiteral("NetConnection.Connect.Rejected");
inline const QString CONNECT_INVALID_APP = QStringLiteral("NetConnection.Connect.InvalidApp");
inline const QString CONNECT_CLOSED = QStringLiteral("NetConnection.Connect.Closed");
inline const QString CALL_FAILED = QStringLiteral("NetConnection.Call.Failed");
inline const QString STREAM_FAILED = QStringLiteral("NetStream.Failed");
inline const QString PUBLISH_START = QStringLiteral("NetStream.Publish.Start");
inline const QString PUBLISH_BAD_NAME = QStringLiteral("NetStream.Publish.BadName");
inline const QString UNPUBLISH_SUCCESS = QStringLiteral("NetStream.Unpublish.Success");
inline const QString PLAY_RESET = QStringLiteral("NetStream.Play.Reset");
inline const QString PLAY_START = QStringLiteral("NetStream.Play.Start");
inline const QString PLAY_STOP = QStringLiteral("NetStream.Play.Stop");
inline const QString PLAY_FAILED = QStringLiteral("NetStream.Play.Failed");
inline const QString PLAY_PUBLISH_NOTIFY = QStringLiteral("NetStream.Play.PublishNotify");
inline const QString PLAY_UNPUBLISH_NOTIFY = QStringLiteral("NetStream.Play.UnpublishNotify");
} // namespace codes

} // namespace kivora::rtmp

// Lets a QVariant hold a Status. The macro specializes a template of Qt's, so it has to stand
// outside the namespace, with the full type name.
Q_DECLARE_METATYPE(kivora::rtmp::Status)
