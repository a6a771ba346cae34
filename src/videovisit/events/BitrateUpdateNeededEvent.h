// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// A suggested bandwidth for the outgoing video, in bytes per second.
// internalSource: from this client's own measurement or a trial raising,
// not from the other party's loss report.
class BitrateUpdateNeededEvent : public VideoVisitEvent {
public:
    static inline const QString BITRATE_UPDATE_NEEDED = QStringLiteral("bitrateUpdateNeeded");

    BitrateUpdateNeededEvent(QString type, double bitrate, bool internalSource)
        : VideoVisitEvent(std::move(type)), _bitrate(bitrate), _internalSource(internalSource)
    {}

    double bitrate() const { return _bitrate; }
    bool internalSource() const { return _internalSource; }

private:
    double _bitrate;
    bool _internalSource;
};

} // namespace kivora::videovisit
