#include "LiveStream.h"

#include <optional>

namespace kivora::check {

namespace {

// The first status, or none within the time-out.
template <typename Source>
std::optional<rtmp::Status> awaitStatus(Source* source, const std::function<bool(const rtmp::Status&)>& wanted)
{
    std::optional<rtmp::Status> answer;
    QEventLoop loop;
    QObject::connect(source, &Source::status, &loop, [&](const rtmp::Status& s) {
        if (wanted(s) || s.level == QLatin1String("error")) {
            answer = s;
            loop.quit();
        }
    });
    QTimer::singleShot(LIVE_ANSWER_TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    return answer;
}

} // namespace

Expected<LiveStream, QString> openLiveStream(runtime::Runtime& runtime, const QString& url)
{
    LiveStream live;
    live.connection = std::make_unique<rtmp::Connection>(runtime);
    rtmp::Connection* connection = live.connection.get();
    std::optional<rtmp::Status> connected;
    QEventLoop loop;
    QObject::connect(connection, &rtmp::Connection::status, &loop, [&](const rtmp::Status& s) {
        connected = s;
        loop.quit();
    });
    if (!connection->connectTo(url))
        return unexpected(QStringLiteral("cannot use the URL: %1").arg(url));
    QTimer::singleShot(LIVE_ANSWER_TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection, nullptr, &loop, nullptr);
    if (!connected)
        return unexpected(QStringLiteral("no answer within %1 s").arg(LIVE_ANSWER_TIMEOUT_MS / 1000));
    if (connected->code != rtmp::codes::CONNECT_SUCCESS)
        return unexpected(QStringLiteral("%1 %2").arg(connected->code, connected->description));

    live.stream = connection->createStream();
    if (!live.stream)
        return unexpected(QStringLiteral("the connection gave no stream"));
    return live;
}

Expected<bool, QString> startLiveStream(rtmp::Stream& stream, const QString& name, bool publish)
{
    const QString started = publish ? rtmp::codes::PUBLISH_START : rtmp::codes::PLAY_START;
    if (publish)
        stream.publish(name);
    else
        stream.play(name);
    const auto answer = awaitStatus(&stream, [&](const rtmp::Status& s) { return s.code == started; });
    if (!answer)
        return unexpected(QStringLiteral("no %1 within %2 s").arg(started).arg(LIVE_ANSWER_TIMEOUT_MS / 1000));
    if (answer->code != started)
        return unexpected(QStringLiteral("%1 %2").arg(answer->code, answer->description));
    return true;
}

void runFor(int milliseconds, const std::function<void()>& tick)
{
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] { tick(); });
    ticker.start(100);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kivora::check
