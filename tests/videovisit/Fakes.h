// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// Small stand-ins for what the quality objects read and call, driven on
// simulated time.

#include "log/LogFacade.h"
#include "platform/runtime/SimulatedRuntime.h"
#include "support/RecordingTarget.h"
#include "videovisit/CameraBandwidth.h"
#include "videovisit/MonitoredStream.h"
#include "videovisit/RemoteCalls.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivora::videovisit::test {

// Keeps every record and its formatted line, and tells onLine of each.
class TracingTarget final : public kivora::test::RecordingTarget {
public:
    void log(const log::LogRecord& record) override
    {
        RecordingTarget::log(record);
        if (onLine)
            onLine(lines.back());
    }
    std::function<void(const QString&)> onLine;
};

// The log of one test: every record the loggers write, formatted.
struct LogCapture {
    explicit LogCapture(const runtime::Clock& clock) : facade(clock) { facade.setTarget(&target); }
    ~LogCapture() { facade.setTarget(nullptr); }
    void clear()
    {
        target.records.clear();
        target.lines.clear();
    }
    bool has(const QString& line) const { return target.lines.contains(line); }
    qsizetype count(const QString& line) const { return target.lines.count(line); }
    QStringList linesOf(const QString& className) const
    {
        QStringList out;
        for (qsizetype i = 0; i < target.records.size(); ++i)
            if (target.records[i].shortName == className)
                out << target.lines[i];
        return out;
    }
    TracingTarget target;
    log::LogFacade facade;
};

// The figures of a stream, each read anew at every reading.
struct StreamFigures {
    static std::function<double()> constant(double v)
    {
        return [v] { return v; };
    }
    bool available = true;
    QString name = QStringLiteral("fake");
    std::function<double()> videoLossRate = constant(0);
    std::function<double()> videoBytesPerSecond = constant(0);
    std::function<double()> srttMs = constant(0);
    std::function<double()> liveDelay = constant(0);
    std::function<double()> time = constant(0);
    std::function<double()> currentFps = constant(0);
    std::vector<std::pair<QString, rtmp::AmfValues>> sent;
    std::function<void(const QString&)> onSend;
};

// A stream whose figures the test sets; the figures outlive it.
class FakeStream final : public MonitoredStream {
public:
    explicit FakeStream(StreamFigures& figures) : _f(figures) {}
    bool available() const override { return _f.available; }
    QString name() const override { return _f.name; }
    double videoLossRate() const override { return _f.videoLossRate(); }
    double videoBytesPerSecond() const override { return _f.videoBytesPerSecond(); }
    double srttMs() const override { return _f.srttMs(); }
    double liveDelay() const override { return _f.liveDelay(); }
    double time() const override { return _f.time(); }
    double currentFps() const override { return _f.currentFps(); }
    void send(const QString& name, const rtmp::AmfValues& arguments) override
    {
        _f.sent.emplace_back(name, arguments);
        if (_f.onSend)
            _f.onSend(name);
    }

private:
    StreamFigures& _f;
};

inline std::unique_ptr<MonitoredStream> fakeStream(StreamFigures& figures)
{
    return std::make_unique<FakeStream>(figures);
}

struct FakeCamera final : CameraBandwidth {
    std::optional<int> bandwidth = 40000;
    std::optional<int> cameraBandwidth() const override { return bandwidth; }
};

// The media server's side of the calls, on simulated time: every call is
// kept; answers go out after delayMs (at least 1 ms, from a timer) with the
// value answerValue gives, or as errors, or not at all. The test may also
// answer a kept call itself.
class FakeServer {
public:
    enum class Answer { Result, Error, Nothing };
    struct Call {
        QString name;
        rtmp::Responder responder;
        rtmp::AmfValues arguments;
        qint32 at;
    };

    explicit FakeServer(runtime::SimulatedRuntime& rt) : _rt(rt) {}

    Answer answer = Answer::Result;
    // Delay of the answer to the call with this index.
    std::function<int(std::size_t index)> delayMs = [](std::size_t) { return 1; };
    std::function<rtmp::AmfValue(std::size_t index)> answerValue = [](std::size_t) {
        return rtmp::AmfValue::number(0);
    };
    bool refuse = false;
    int refused = 0;
    std::vector<Call> calls;

    std::unique_ptr<RemoteCalls> connection() { return std::make_unique<Calls>(*this); }

    void reply(std::size_t index, const rtmp::AmfValue& value) { calls.at(index).responder.result(value); }
    void replyError(std::size_t index, const rtmp::AmfValue& info) { calls.at(index).responder.error(info); }

private:
    class Calls final : public RemoteCalls {
    public:
        explicit Calls(FakeServer& server) : _server(server) {}
        bool call(const QString& name, const rtmp::Responder& responder, const rtmp::AmfValues& arguments) override
        {
            return _server.take(name, responder, arguments);
        }

    private:
        FakeServer& _server;
    };

    bool take(const QString& name, const rtmp::Responder& responder, const rtmp::AmfValues& arguments)
    {
        if (refuse) {
            ++refused;
            return false;
        }
        const std::size_t index = calls.size();
        calls.push_back({name, responder, arguments, _rt.clock().millisSinceStart()});
        if (answer == Answer::Nothing)
            return true;
        auto timer = _rt.createTimer(delayMs(index), 1);
        QObject::connect(timer.get(), &runtime::Timer::tick, [this, index] {
            if (answer == Answer::Error)
                calls[index].responder.error(rtmp::amfObject(
                    {{QStringLiteral("code"), rtmp::AmfValue::string(QStringLiteral("NetConnection.Call.Failed"))}}));
            else
                calls[index].responder.result(answerValue(index));
        });
        timer->start();
        _timers.push_back(std::move(timer));
        return true;
    }

    runtime::SimulatedRuntime& _rt;
    std::vector<std::unique_ptr<runtime::Timer>> _timers;
};

} // namespace kivora::videovisit::test
