// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Loopback latency of a video message from a publishing client to a playing
// client, through our server role (in its own thread) and through nginx-rtmp
// (its own process), in the same run. Prints p50 and p99.

#include "interop/rtmp/InteropPeers.h"

#include "platform/rtmp/Connection.h"
#include "platform/rtmp/Server.h"
#include "platform/rtmp/Stream.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace kivora::rtmp;
using namespace kivora::testing;

namespace {

// Measures how long a server takes to pass a video message on, by writing the send time into the
// payload and subtracting it on arrival. main runs measure against our server in a ServerThread,
// stops that thread, and then runs it against nginx. Publisher and player both live in this
// process, so a single monotonic clock serves both ends. The exit code is 0 only if both servers
// gave a result.
constexpr int WARM_UP = 50;
constexpr int MESSAGES = 2000;
// At 2 ms a message, the 2050 messages take at least about 4.1 s to send.
constexpr int INTERVAL_MS = 2;
constexpr qsizetype FRAME_BYTES = 4000;

// Monotonic, so a change of the wall clock cannot distort a latency.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Our server on its own thread and event loop.
class ServerThread : public QThread {
public:
    // Written before ready is released and read after it is acquired; that order is what makes the
    // access from the other thread valid.
    quint16 port = 0;
    QSemaphore ready;

protected:
    void run() override
    {
        // Runtime and server are created inside run() so that they belong to this thread and its
        // event loop; they are destroyed here too, once exec() returns.
        TestRuntime rt;
        Server server(*rt.runtime, nullptr);
        server.listen();
        port = server.port();
        ready.release();
        exec();
    }
};

struct Result {
    double p50Us = 0;
    double p99Us = 0;
    std::size_t samples = 0;
};

bool connectAndWait(Connection& c, const QString& url)
{
    bool done = false;
    bool ok = false;
    QObject::connect(&c, &Connection::status, [&](const Status& s) {
        if (!done)
            ok = s.code == codes::CONNECT_SUCCESS;
        done = true;
    });
    // A connectTo that returns false skips the wait, and a wait that times out gives false
    // whatever ok holds.
    return c.connectTo(url) && waitFor([&] { return done; }) && ok;
}

std::optional<Result> measure(kivora::runtime::Runtime& runtime, const QString& appUrl)
{
    Connection publisherConn(runtime);
    Connection playerConn(runtime);
    if (!connectAndWait(publisherConn, appUrl) || !connectAndWait(playerConn, appUrl))
        return std::nullopt;
    auto player = playerConn.createStream();
    auto publisher = publisherConn.createStream();
    std::vector<double> latencies;
    int received = 0;
    QObject::connect(player.get(), &Stream::videoMessage, [&](quint32, const QByteArray& p) {
        // Two leading bytes plus the eight of the time stamp; anything shorter carries no stamp
        // and is not counted.
        if (p.size() < 10)
            return;
        qint64 sent = 0;
        // Copied because offset 2 is not aligned for a qint64.
        std::memcpy(&sent, p.constData() + 2, sizeof sent);
        // Messages 1 to 50 only warm up the path; the 51st is the first sample.
        if (++received > WARM_UP)
            latencies.push_back(static_cast<double>(nowNs() - sent) / 1000.0);
    });
    bool publishing = false;
    QObject::connect(publisher.get(), &Stream::status,
                     [&](const Status& s) { publishing = publishing || s.code == codes::PUBLISH_START; });
    player->play(QStringLiteral("bench"));
    publisher->publish(QStringLiteral("bench"));
    if (!waitFor([&] { return publishing; }))
        return std::nullopt;
    // Let the player's subscription settle before the first frame.
    QElapsedTimer settle;
    settle.start();
    // Serves as a pause of 300 ms during which events are still handled.
    waitFor([&] { return settle.elapsed() > 300; });

    QByteArray frame(FRAME_BYTES, 'v');
    frame[0] = 0x17; // key frames: nothing may wait for one
    frame[1] = 0x01;
    int sent = 0;
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (sent >= MESSAGES + WARM_UP)
            return;
        const qint64 t = nowNs();
        // Stamped just before sending, over the stamp of the previous message; the two leading
        // bytes stay as they are.
        std::memcpy(frame.data() + 2, &t, sizeof t);
        publisher->sendVideo(static_cast<std::uint32_t>(sent * INTERVAL_MS), frame, true);
        ++sent;
    });
    pacer.start(INTERVAL_MS);
    // Ends as soon as all have arrived, or after two minutes; lost messages then just mean fewer
    // samples.
    waitFor([&] { return received >= MESSAGES + WARM_UP; }, 120'000);
    pacer.stop();
    if (latencies.empty())
        return std::nullopt;
    std::sort(latencies.begin(), latencies.end());
    Result r;
    r.samples = latencies.size();
    // Indexes into the sorted samples: with 2000 of them, p50 is element 1000 and p99 element
    // 1980.
    r.p50Us = latencies[latencies.size() / 2];
    r.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return r;
}

void print(const char* through, const std::optional<Result>& r)
{
    if (!r) {
        std::printf("%-22s failed\n", through);
        return;
    }
    std::printf("%-22s p50 %8.1f us   p99 %8.1f us   (%zu messages of %lld bytes)\n", through, r->p50Us, r->p99Us,
                r->samples, static_cast<long long>(FRAME_BYTES));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestRuntime rt;

    ServerThread ours;
    ours.start();
    // Blocks until the server thread has stored its port; before that the URL could not be built.
    ours.ready.acquire();
    const auto viaOurs = measure(*rt.runtime, QStringLiteral("rtmp://127.0.0.1:%1/live").arg(ours.port));
    ours.quit();
    // Our server is gone before nginx is measured, so the two do not compete for the processor.
    ours.wait();

    NginxRtmp nginx;
    std::optional<Result> viaNginx;
    // If nginx does not start, viaNginx stays empty, is printed as failed and makes the exit code
    // 1.
    if (nginx.start())
        viaNginx = measure(*rt.runtime, nginx.url(QStringLiteral("live")));

    std::printf("RTMP relay latency, publisher -> server -> player on loopback\n");
    print("our server role", viaOurs);
    print("nginx-rtmp", viaNginx);
    return viaOurs && viaNginx ? 0 : 1;
}
