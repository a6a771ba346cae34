// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/PlayPipeline.h"
#include "platform/media/PublishPipeline.h"
#include "platform/media/VideoFrame.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"

#include <QJsonObject>
#include <QObject>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivora::check {

// The statistics stream of publish and play (--stats-interval): one compact
// JSON object a line, {"type":"stats","wallMs":...} with the figures that
// fields() gives, every interval; and {"type":"event","wallMs":...,"event":...}
// lines as things happen. The link lab reads them; the README lists the keys.
class StatsLines : public QObject {
    Q_OBJECT
public:
    static constexpr int MIN_INTERVAL_MS = 100;
    static constexpr int MAX_INTERVAL_MS = 60'000;

    // out must outlive the lines; nothing is written before start().
    StatsLines(runtime::Runtime& runtime, QTextStream& out, int intervalMs, std::function<QJsonObject()> fields,
               QObject* parent = nullptr);
    ~StatsLines() override;

    void start();
    // Writes one stats line now.
    void writeStats();
    // Writes an event line with the event's name and its details.
    void writeEvent(const QString& event, const QJsonObject& details = {});

private:
    void write(QJsonObject line);

    runtime::Runtime& _runtime;
    QTextStream& _out;
    std::function<QJsonObject()> _fields;
    std::unique_ptr<runtime::Timer> _timer;
};

// Follows the pictures a player shows: the glass-to-glass latency of each
// one that carries the synthetic stamp, and stalls. A stall is a gap of more
// than STALL_MS between pictures; it counts whole, the one under way so far.
// Nothing counts before the first picture.
class PictureWatch : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 STALL_MS = 1000;

    // The clock is observed and must outlive the watch.
    explicit PictureWatch(const runtime::Clock& clock, QObject* parent = nullptr);

    void pictureShown(const media::VideoFrame& frame);

    // Latencies in milliseconds of the stamped pictures shown since the last take.
    std::vector<double> takeLatencies();
    // Milliseconds spent in stalls since the first picture.
    qint64 stallMs() const;
    bool stalled() const;

private:
    qint32 sinceLastPicture() const;

    const runtime::Clock& _clock;
    std::vector<double> _latencies;
    std::optional<qint32> _lastPictureMs;
    qint64 _endedStallsMs = 0;
};

// The fields of a published stream's line: the camera's bandwidth limit and
// quality (when there is a camera), the stream's figures over the last second
// and the counts since it began.
QJsonObject publishFields(const rtmp::Stream& stream, const media::PublishPipeline& pipeline,
                          const media::Camera* camera);
// The fields of a played stream's line; takes the watch's latencies.
QJsonObject playFields(const rtmp::Stream& stream, const media::PlayPipeline& pipeline, PictureWatch& pictures);
// Writes each status of the connection and of the stream as a "status" event.
void followStatuses(StatsLines& lines, rtmp::Connection& connection, rtmp::Stream& stream);

} // namespace kivora::check
