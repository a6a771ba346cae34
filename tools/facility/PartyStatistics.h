// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTextStream>

#include "videovisit/BitrateAdapter.h"

#include <memory>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

class OtherParty;

// The other party's statistics as a stream of JSON lines, one every
// interval once started, in the link lab's form:
//   {"type":"stats","wallMs":...,"latencyMs":[...],"stalled":false,...}
// latencyMs holds the glass-to-glass latency of each stamped picture of the
// visitor shown since the line before; bytesInPerSecond and
// bytesOutPerSecond are the media bytes of that interval; adapterDecisions
// the bitrate adapter's decisions since the line before. Event lines,
//   {"type":"event","wallMs":...,"event":NAME,...},
// tell what happens as it happens. The README lists every key.
class PartyStatistics : public QObject {
    Q_OBJECT
public:
    // out and party are observed and must outlive the statistics.
    PartyStatistics(runtime::Runtime& runtime, OtherParty& party, QTextStream& out, int intervalMs,
                    QObject* parent = nullptr);
    ~PartyStatistics() override;

    void start();
    // The next line's fields; moves the interval on.
    QJsonObject sample();
    void writeEvent(const QString& event, const QJsonObject& details);

private:
    void write();
    void decided(const videovisit::BitrateAdapter::Decision& decision);
    void writeLine(QJsonObject line);

    runtime::Runtime& _runtime;
    OtherParty& _party;
    QTextStream& _out;
    std::unique_ptr<runtime::Timer> _timer;
    qint64 _lastSampleMs = 0;
    bool _sampled = false;
    quint64 _bytesIn = 0;
    const void* _publishPipeline = nullptr;
    quint64 _bytesOutOfPipeline = 0;
    QJsonArray _decisions;
};

} // namespace kivora::facility
