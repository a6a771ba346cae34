#pragma once

#include "platform/Expected.h"
#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/Runtime.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

namespace kivora::check {

// A connection and one stream on it that the server agreed to publish or play.
struct LiveStream {
    std::unique_ptr<rtmp::Connection> connection;
    std::unique_ptr<rtmp::Stream> stream;
};

inline constexpr int LIVE_ANSWER_TIMEOUT_MS = 15'000;

// Connects to url and makes a stream; the error is the server's status or
// what went wrong.
Expected<LiveStream, QString> openLiveStream(runtime::Runtime& runtime, const QString& url);
// Publishes or plays name and waits for the server to agree. A player must
// listen to the stream before: the codec headers come with the answer.
Expected<bool, QString> startLiveStream(rtmp::Stream& stream, const QString& name, bool publish);

// Runs the event loop for the given time, calling tick every 100 ms.
void runFor(int milliseconds, const std::function<void()>& tick);

} // namespace kivora::check
