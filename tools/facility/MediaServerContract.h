// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/rtmp/Server.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::facility {

// The media server's side of the calls a visit client relies on, as a
// handler of our RTMP server role:
// - "recData" is answered with a number, the milliseconds the answer waited;
// - "sendData" is answered with a text of sendDataLength characters;
// - "checkBandwidth" is followed by the server's "onBWCheck", carrying a text
//   of sendDataLength characters, and, once the client answered it,
//   "onBWDone" with the downstream Kbps, the bytes, the milliseconds and the
//   latency of that exchange;
// - "logMessage" lines are collected (the last MAX_KEPT_LOG_MESSAGES of
//   them); one whose argument is not a text is refused.
// Each answer, and the follow-up of "checkBandwidth", waits answerDelayMs on
// the runtime's timers first. Other calls get the server role's default.
class MediaServerContract : public QObject, public rtmp::ServerHandler {
    Q_OBJECT
public:
    static inline const QString REC_DATA = QStringLiteral("recData");
    static inline const QString SEND_DATA = QStringLiteral("sendData");
    static inline const QString CHECK_BANDWIDTH = QStringLiteral("checkBandwidth");
    static inline const QString LOG_MESSAGE = QStringLiteral("logMessage");
    static inline const QString ON_BW_CHECK = QStringLiteral("onBWCheck");
    static inline const QString ON_BW_DONE = QStringLiteral("onBWDone");
    static constexpr int DEFAULT_SEND_DATA_LENGTH = 25000;
    // Longest "sendData" answer, and longest delay.
    static constexpr int MAX_SEND_DATA_LENGTH = 1024 * 1024;
    static constexpr int MAX_ANSWER_DELAY_MS = 600'000;
    static constexpr int MAX_KEPT_LOG_MESSAGES = 10'000;
    // Distinct call names counted; a client's further inventions are not.
    static constexpr std::size_t MAX_COUNTED_CALL_NAMES = 256;

    explicit MediaServerContract(runtime::Runtime& runtime, QObject* parent = nullptr);
    ~MediaServerContract() override;

    // False, changing nothing, outside 0 to MAX_ANSWER_DELAY_MS.
    bool setAnswerDelayMs(int ms);
    int answerDelayMs() const { return _answerDelayMs; }
    // False, changing nothing, outside 0 to MAX_SEND_DATA_LENGTH.
    bool setSendDataLength(int characters);
    int sendDataLength() const { return _sendData.size(); }
    // A server that has stopped answering: "recData" and "sendData" get no
    // answer at all while this is off.
    void setAnswering(bool on) { _answering = on; }

    // Answers waiting for their delay.
    int pendingAnswers() const { return static_cast<int>(_pending.size()); }
    // Calls received by name, answered or not (the first
    // MAX_COUNTED_CALL_NAMES names).
    int calls(const QString& name) const;
    QStringList logMessages() const { return _logMessages; }
    // "logMessage" calls that carried no text.
    int refusedLogMessages() const { return _refusedLogMessages; }

    void callLater(rtmp::ServerConnection& connection, const QString& name, const rtmp::AmfValues& arguments,
                   rtmp::LaterReply reply) override;
    // "onBWCheck" to the client now, and "onBWDone" once it answered.
    void checkBandwidth(rtmp::ServerConnection& connection);

Q_SIGNALS:
    void callReceived(const QString& name);
    void logMessageReceived(const QString& line);
    // onBWDone went out with these figures.
    void bandwidthCheckDone(double kbpsDown, double bytes, double elapsedMs, double latencyMs);

private:
    void afterDelay(std::function<void()> action);

    runtime::Runtime& _runtime;
    int _answerDelayMs = 0;
    QString _sendData;
    bool _answering = true;
    std::map<QString, int> _calls;
    QStringList _logMessages;
    int _refusedLogMessages = 0;
    std::vector<std::unique_ptr<runtime::Timer>> _pending;
};

} // namespace kivora::facility
