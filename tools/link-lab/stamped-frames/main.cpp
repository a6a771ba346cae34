// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// kivora-stamped-frames: the synthetic camera's stamped pictures as raw I420
// on standard output, at their pace, for an encoder that reads raw video
// (the link lab's fixed-rate anchor feeds them to ffmpeg). Each picture
// carries its sequence number and the wall-clock time it was made.

#include "platform/media/DeviceOptions.h"
#include "platform/media/FrameStamp.h"
#include "platform/media/SyntheticPattern.h"
#include "platform/runtime/AppInfo.h"
#include "platform/runtime/CommandLine.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/Timer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <unistd.h>

using namespace kivora;

namespace {

constexpr int PACE_MS = 5;

struct Options {
    int width = 640;
    int height = 480;
    int fps = 30;
    int seconds = 10;
};

using media::DeviceOptions;

const runtime::NumberOption* const OPTIONS[] = {&DeviceOptions::WIDTH, &DeviceOptions::HEIGHT, &DeviceOptions::FPS,
                                                &DeviceOptions::SECONDS};

// The options from a command line that parsed, or the usage error.
Expected<Options, QString> read(const runtime::CommandLine& commandLine)
{
    if (!commandLine.positionalArguments().isEmpty())
        return unexpected(QStringLiteral("takes options only"));
    Options o;
    int* const targets[] = {&o.width, &o.height, &o.fps, &o.seconds};
    for (std::size_t i = 0; i < std::size(OPTIONS); ++i) {
        const auto value = OPTIONS[i]->read(commandLine.parser());
        if (!value)
            return unexpected(value.error());
        if (*value)
            *targets[i] = int(**value);
    }
    // Narrower pictures carry no stamp.
    if (o.width < media::FrameStampStripe::MIN_WIDTH)
        return unexpected(
            QStringLiteral("--width takes %1 or more, for the stamp").arg(media::FrameStampStripe::MIN_WIDTH));
    return o;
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
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    runtime::CommandLine commandLine(
        QStringLiteral("kivora-stamped-frames"), QStringLiteral("[options]"),
        QStringLiteral("Writes the synthetic camera's stamped pictures as raw yuv420p on standard output, W x H at "
                       "F a second for N seconds, each carrying its sequence number and the wall-clock time it "
                       "was made."));
    for (const runtime::NumberOption* option : OPTIONS)
        commandLine.addOption(*option);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto outcome = commandLine.parse(arguments);
    if (outcome != runtime::CommandLine::Outcome::Run)
        return commandLine.answer(outcome, out, err);
    const auto options = read(commandLine);
    if (!options)
        return commandLine.usageError(options.error(), err);
    const Options o = options.value();
    runtime::ApplicationArguments appArguments(argv[0], {});
    QCoreApplication app(appArguments.argc(), appArguments.argv());
    std::signal(SIGPIPE, SIG_IGN);
    runtime::QtRuntime rt(runtime::currentAppInfo());
    const qint32 start = rt.clock().millisSinceStart();
    const quint64 total = quint64(o.seconds) * quint64(o.fps);
    quint64 sent = 0;
    int status = runtime::ExitStatus::DONE;
    const auto pace = rt.createTimer(PACE_MS, 0);
    QObject::connect(pace.get(), &runtime::Timer::tick, &app, [&] {
        const qint64 elapsed = qint32(quint32(rt.clock().millisSinceStart()) - quint32(start));
        // One picture per tick at most: a reader that fell behind gets the newest, not a backlog.
        const quint64 due = std::min(total, quint64(elapsed) * quint64(o.fps) / 1000 + 1);
        if (due > sent) {
            sent = due;
            const auto frame = media::SyntheticPattern::render(o.width, o.height, due - 1, rt.clock().currentTimeMs());
            if (!writeAll(frame.bytes())) {
                status = runtime::ExitStatus::FAILED;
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
