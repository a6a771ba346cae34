// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "videovisit/events/VideoVisitEvent.h"

namespace kivora::videovisit {

// The fraction of the outgoing video that is lost; NO_VIDEO means none goes out.
class PublishStreamVideoLossEvent : public VideoVisitEvent {
public:
    static inline const QString PUBLISH_STREAM_VIDEO_LOSS = QStringLiteral("publishStreamVideoLoss");
    static constexpr double NO_VIDEO = 1;

    PublishStreamVideoLossEvent(QString type, double videoLossRate)
        : VideoVisitEvent(std::move(type)), _videoLossRate(videoLossRate)
    {}

    double videoLossRate() const { return _videoLossRate; }
    bool noVideo() const { return _videoLossRate == NO_VIDEO; }

private:
    double _videoLossRate;
};

} // namespace kivora::videovisit
