// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

// A plain RTMP client of our client layer standing for the visitor, and the
// facility run in the test's own process through its library.

#include "Facility.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <vector>

namespace kivora::facility::test {

using kivora::test::waitFor;

// Generous: the tests must pass on a busy two-core machine.
inline constexpr int WAIT_MS = 30'000;
inline bool wait(const std::function<bool()>& done) { return waitFor(done, WAIT_MS); }

// What reached the visitor: a status on the connection ("connection"), on
// its published or played stream ("publish", "play"), a call of the server
// ("call"), or a data message on its played stream ("data").
struct Heard {
    QString where;
    QString name; // the code of a status, the name of a call or message
    QString description;
    rtmp::AmfValues arguments;
};

class TestVisitor {
public:
    static inline const QStringList SERVER_CALLS{QStringLiteral("onTolmakStatus"),
                                                 QStringLiteral("onTolmakPublishStreamStatus"),
                                                 QStringLiteral("onTolmakPlaybackStreamStatus"),
                                                 QStringLiteral("onTolmakSetServerLogging"),
                                                 QStringLiteral("onTolmakSetPlayStream"),
                                                 QStringLiteral("onBWCheck"),
                                                 QStringLiteral("onBWDone")};
    static inline const QStringList DATA_MESSAGES{QStringLiteral("onResolutionChanged"), QStringLiteral("onVideoMuted"),
                                                  QStringLiteral("onRequestVideoMuted"),
                                                  QStringLiteral("onAdaptiveQualityChange")};

    TestVisitor(runtime::Runtime& rt, const QString& url) : connection(std::make_unique<rtmp::Connection>(rt))
    {
        QObject::connect(connection.get(), &rtmp::Connection::status, [this](const rtmp::Status& s) {
            heard.push_back({QStringLiteral("connection"), s.code, s.description, {}});
        });
        for (const QString& name : SERVER_CALLS)
            connection->client().setHandler(name, [this, name](const rtmp::AmfValues& args) {
                heard.push_back({QStringLiteral("call"), name, {}, args});
                return rtmp::AmfValue::number(0);
            });
        // The answer, whichever it is.
        connected = connection->connectTo(url) && wait([this] { return !heard.empty(); }) &&
                    has(QStringLiteral("connection"), rtmp::codes::CONNECT_SUCCESS);
    }

    bool publish(const QString& name)
    {
        published = connection->createStream();
        if (!published)
            return false;
        QObject::connect(published.get(), &rtmp::Stream::status, [this](const rtmp::Status& s) {
            heard.push_back({QStringLiteral("publish"), s.code, s.description, {}});
        });
        published->publish(name);
        return wait([this] { return has(QStringLiteral("publish"), rtmp::codes::PUBLISH_START); });
    }

    // before(stream) runs between the stream's creation and its play, for a player.
    bool play(const QString& name, const std::function<void(rtmp::Stream&)>& before = {})
    {
        played = connection->createStream();
        if (!played)
            return false;
        QObject::connect(played.get(), &rtmp::Stream::status, [this](const rtmp::Status& s) {
            heard.push_back({QStringLiteral("play"), s.code, s.description, {}});
        });
        for (const QString& message : DATA_MESSAGES)
            played->client().setHandler(message, [this, message](const rtmp::AmfValues& args) {
                heard.push_back({QStringLiteral("data"), message, {}, args});
                return rtmp::AmfValue::null();
            });
        if (before)
            before(*played);
        played->play(name);
        return wait([this] { return has(QStringLiteral("play"), rtmp::codes::PLAY_START); });
    }

    bool has(const QString& where, const QString& name) const { return count(where, name) > 0; }
    int count(const QString& where, const QString& name) const
    {
        return int(std::count_if(heard.begin(), heard.end(),
                                 [&](const Heard& h) { return h.where == where && h.name == name; }));
    }
    const Heard* last(const QString& where, const QString& name) const
    {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->where == where && it->name == name)
                return &*it;
        return nullptr;
    }

    std::unique_ptr<rtmp::Connection> connection;
    std::unique_ptr<rtmp::Stream> published;
    std::unique_ptr<rtmp::Stream> played;
    std::vector<Heard> heard;
    bool connected = false;
};

// A facility in this process on a free loopback port, with its output kept.
struct InProcessFacility {
    InProcessFacility(runtime::Runtime& rt, const runtime::Clock& deviceClock, FacilityOptions o)
        : out(&outText), err(&errText)
    {
        o.port = 0;
        o.readStandardInput = false;
        if (o.logFile == FacilityOptions{}.logFile)
            o.logFile = dir.filePath(QStringLiteral("messages.log"));
        facility = std::make_unique<Facility>(rt, deviceClock, o, out, err);
        const auto s = facility->start();
        started = s.hasValue();
        if (!started)
            startError = s.error();
    }
    Operator::Outcome run(const QString& line) { return facility->execute(line); }

    QTemporaryDir dir;
    QString outText;
    QString errText;
    QTextStream out;
    QTextStream err;
    std::unique_ptr<Facility> facility;
    bool started = false;
    QString startError;
};

} // namespace kivora::facility::test
