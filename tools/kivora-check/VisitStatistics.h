// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "RunningTotal.h"
#include "StatsLines.h"

#include "log/LogTarget.h"
#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/rtmp/Stream.h"
#include "videovisit/BitrateAdapter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTextStream>

#include <memory>
#include <optional>

namespace kivora::videovisit {
class BandwidthTester;
class VideoComponent;
} // namespace kivora::videovisit

namespace kivora::check {

// The visitor's statistics during a visit, as the link lab's statistics
// lines (StatsLines): every INTERVAL_MS a line {"type":"stats","wallMs":...} with the figures of
// the media component (its camera, published and played streams, quality
// objects and what its display shows of the other party), and, as things
// happen, event lines {"type":"event","wallMs":...,"event":NAME}: "status"
// (each connection and stream status the component handles), "connectionLost"
// and "visitEvent" (each outward event but the self view's). The README lists
// every key. Counts run over the whole visit, across republishes, replays and
// reconnections; rates are the current streams' over the last second.
class VisitStatistics : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 500;

    // The runtime, the component and out are observed and must outlive the statistics.
    VisitStatistics(runtime::Runtime& runtime, videovisit::VideoComponent& component, QTextStream& out,
                    QObject* parent = nullptr);
    ~VisitStatistics() override;

    // Writes a line every INTERVAL_MS from now on.
    void start();
    // The next statistics line's fields (without type and time); takes the
    // latencies and decisions gathered since the last one.
    QJsonObject sample();
    // A log line of the component's: its statuses and losses become event lines.
    void logged(const log::LogRecord& record);

private:
    static constexpr std::size_t PUBLISH_COUNTS = 7;
    static constexpr std::size_t PLAY_COUNTS = 5;

    void follow();
    void decided(const videovisit::BitrateAdapter::Decision& decision);

    runtime::Runtime& _runtime;
    videovisit::VideoComponent& _component;
    StatsLines _lines;
    RunningTotal<rtmp::Stream, media::PublishPipeline, PUBLISH_COUNTS> _published;
    RunningTotal<rtmp::Stream, media::PlayPipeline, PLAY_COUNTS> _played;
    PictureWatch _pictures;
    QPointer<media::PlayPipeline> _watched;
    QPointer<videovisit::BitrateAdapter> _adapter;
    QJsonArray _decisions;
    // The last finished bandwidth test, which outlives its tester.
    struct TestFigures {
        int upKbps = 0;
        int downKbps = 0;
        int latencyMs = 0;
    };
    std::optional<TestFigures> _lastTest;
};

} // namespace kivora::check
