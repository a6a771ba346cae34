// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-stamped-frames: the synthetic camera's stamped pictures as raw I420
// on standard output, at their pace, for an encoder that reads raw video
// (the link lab's fixed-rate anchor feeds them to ffmpeg). Each picture
// carries its sequence number and the wall-clock time it was made.

#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/AppInfo.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/Timer.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace kivora;

namespace {

constexpr const char* USAGE = "usage: kivora-stamped-frames [--width W] [--height H] [--fps F] [--seconds N]\n"
                              "writes raw yuv420p pictures W x H (640x480) at F (30) per second for N s (10)\n";
constexpr int PACE_MS = 5;
constexpr int MAX_SECONDS = 24 * 3600;

struct Options {
    int width = 640;
    int height = 480;
    int fps = 30;
    int seconds = 10;
};

bool parse(const QStringList& args, Options& o)
{
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        bool ok = false;
        const int v = args.at(i + 1).toInt(&ok);
        const QString& name = args.at(i);
        if (!ok)
            return false;
        if (name == QStringLiteral("--width") && v >= 64 && v <= 4096)
            o.width = v;
        else if (name == QStringLiteral("--height") && v >= 16 && v <= 4096)
            o.height = v;
        else if (name == QStringLiteral("--fps") && v >= 1 && v <= 120)
            o.fps = v;
        else if (name == QStringLiteral("--seconds") && v >= 1 && v <= MAX_SECONDS)
            o.seconds = v;
        else
            return false;
    }
    return args.size() % 2 == 0;
}

// Writes all of bytes to standard output; false once the reader has gone.
bool writeAll(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(QCoreApplication::arguments().mid(1), o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    runtime::QtRuntime rt(runtime::currentAppInfo());
    const qint32 start = rt.clock().millisSinceStart();
    const quint64 total = quint64(o.seconds) * quint64(o.fps);
    quint64 sent = 0;
    int status = 0;
    const auto pace = rt.createTimer(PACE_MS, 0);
    QObject::connect(pace.get(), &runtime::Timer::tick, &app, [&] {
        const qint64 elapsed = qint32(quint32(rt.clock().millisSinceStart()) - quint32(start));
        // One picture per tick at most: a reader that fell behind gets the newest, not a backlog.
        const quint64 due = std::min(total, quint64(elapsed) * quint64(o.fps) / 1000 + 1);
        if (due > sent) {
            sent = due;
            const auto frame = media::SyntheticPattern::render(o.width, o.height, due - 1, rt.clock().currentTimeMs());
            if (!writeAll(frame.bytes())) {
                status = 1;
                app.quit();
                return;
            }
        }
        if (sent >= total)
            app.quit();
    });
    pace->start();
    app.exec();
    return status;
}
