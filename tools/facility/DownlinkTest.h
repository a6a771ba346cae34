// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "LinkTest.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace kivora::rtmp {
class ServerConnection;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

// The other party's bandwidth test: how fast the server's send path gets
// data to the visitor that plays the other party's stream. For TEST_TIME_MS
// it keeps one "onBWCheck" call of PAYLOAD_LENGTH characters in flight to
// that visitor (its client answers at once and starts nothing), and reads
// what the send path drained to the visitor's socket (media relayed
// meanwhile included) from the start to the last answer, by which all the
// calls before it have arrived; the rate over that span, in Kbps of 1024
// bits, is the reading. The calls give the link more than the other party's
// own video, which alone would only read back what it sends. No visitor, or
// no answer within the time, fails the test.
class DownlinkTest final : public LinkTest {
    Q_OBJECT
public:
    static constexpr int TEST_TIME_MS = 2000;
    static constexpr int PAYLOAD_LENGTH = 25000;
    static inline const QString ON_BW_CHECK = QStringLiteral("onBWCheck");

    // visitor finds the connection to test now, or null.
    DownlinkTest(runtime::Runtime& runtime, std::function<rtmp::ServerConnection*()> visitor,
                 QObject* parent = nullptr);
    ~DownlinkTest() override;

    void start() override;
    bool running() const override { return _running; }

private:
    void sendCheck();
    void answered();
    void finish();
    qint32 now() const;

    runtime::Runtime& _runtime;
    std::function<rtmp::ServerConnection*()> _visitor;
    const QString _payload;
    std::unique_ptr<runtime::Timer> _timer;
    QPointer<rtmp::ServerConnection> _connection;
    bool _running = false;
    quint64 _test = 0; // tells the answers of one test from those of an earlier one
    qint32 _startMs = 0;
    qint64 _startBytes = 0;
    int _answers = 0;
    qint32 _lastAnswerMs = 0;
    qint64 _bytesAtLastAnswer = 0;
};

} // namespace kivora::facility
