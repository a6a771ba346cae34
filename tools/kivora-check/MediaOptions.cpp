// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "MediaOptions.h"

#include "Commands.h"
#include "StatsLines.h"

#include "platform/media/DeviceOptions.h"

#include <functional>
#include <utility>

namespace kivora::check {

namespace {

using media::DeviceOptions;

// The bounds are those of StatsLines itself, so the option and the class that uses the interval
// cannot drift apart.
const runtime::NumberOption STATS_INTERVAL{
    QStringLiteral("stats-interval"), QStringLiteral("MS"),
    QStringLiteral("A JSON line of the stream's statistics every MS milliseconds while it runs."),
    StatsLines::MIN_INTERVAL_MS, StatsLines::MAX_INTERVAL_MS};

// The publisher's devices and what they are asked for.
QList<QCommandLineOption> publishOptions()
{
    // One list serves both commands: an option added here is offered by publish, hidden from
    // play's help and refused by play in read(). It still needs its own line in read() to reach a
    // field.
    return {DeviceOptions::camera(),        DeviceOptions::microphone(), DeviceOptions::WIDTH.option(),
            DeviceOptions::HEIGHT.option(), DeviceOptions::FPS.option(), DeviceOptions::BANDWIDTH.option(),
            DeviceOptions::QUALITY.option()};
}

} // namespace

std::unique_ptr<runtime::CommandLine> MediaOptions::commandLine(Command command)
{
    const bool publish = command == Command::Publish;
    auto commandLine = std::make_unique<runtime::CommandLine>(
        publish ? QStringLiteral("kivora-check publish") : QStringLiteral("kivora-check play"),
        QStringLiteral("[options] RTMP_URL NAME"),
        publish ? QStringLiteral("Publishes the chosen camera and microphone as stream NAME for a while and reports "
                                 "what went out.")
                : QStringLiteral("Plays stream NAME for a while, decoding it, and reports what arrived; pictures "
                                 "with the synthetic camera's stamp give the glass-to-glass latency."));
    commandLine->addOption(DeviceOptions::SECONDS);
    // Each option is taken by value because hiding it changes it.
    for (QCommandLineOption option : publishOptions()) {
        // Play names them to say they are for publish.
        if (!publish)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        // Play registers the hidden options too. Without that the parser would reject them as
        // unknown before read() could say that they belong to publish.
        commandLine->addOption(option);
    }
    commandLine->addOption(STATS_INTERVAL);
    commandLine->addOption(jsonOption());
    return commandLine;
}

// The command must be the one commandLine() was called with, and the arguments must be parsed
// already. The first error found is returned and nothing after it is read.
Expected<MediaOptions, QString> MediaOptions::read(const runtime::CommandLine& commandLine, Command command)
{
    const QCommandLineParser& parser = commandLine.parser();
    if (command == Command::Play) {
        // The first one set, in the order of the list, is named: play with --fps gives "--fps is
        // for publish".
        for (const QCommandLineOption& option : publishOptions())
            if (parser.isSet(option))
                return unexpected(QStringLiteral("--%1 is for publish").arg(option.names().constFirst()));
    }
    MediaOptions o;
    const QStringList positional = commandLine.positionalArguments();
    // The count is checked here as well, so that the two at() calls below are within range
    // whatever the caller did before.
    if (positional.size() != 2)
        return unexpected(QStringLiteral("needs an RTMP URL and a stream name"));
    o.url = positional.at(0);
    o.name = positional.at(1);
    o.json = parser.isSet(QStringLiteral("json"));
    o.camera = parser.value(DeviceOptions::camera().names().constFirst());
    o.microphone = parser.value(DeviceOptions::microphone().names().constFirst());

    // Each row pairs an option with the field it fills. The setters hold o by reference, so they
    // may run only while o is in this function.
    const std::pair<const runtime::NumberOption*, std::function<void(qint64)>> numbers[] = {
        {&DeviceOptions::SECONDS, [&o](qint64 v) { o.seconds = int(v); }},
        {&DeviceOptions::WIDTH, [&o](qint64 v) { o.width = int(v); }},
        {&DeviceOptions::HEIGHT, [&o](qint64 v) { o.height = int(v); }},
        {&DeviceOptions::FPS, [&o](qint64 v) { o.fps = double(v); }},
        {&DeviceOptions::BANDWIDTH, [&o](qint64 v) { o.bandwidth = int(v); }},
        {&DeviceOptions::QUALITY, [&o](qint64 v) { o.quality = int(v); }},
        {&STATS_INTERVAL, [&o](qint64 v) { o.statsIntervalMs = int(v); }},
    };
    for (const auto& [option, set] : numbers) {
        const auto value = option->read(parser);
        if (!value)
            return unexpected(value.error());
        // The result has two layers: an error for a bad value, and an empty optional for an option
        // that was not given. In the second case the field keeps its default: seconds stays 10,
        // and bandwidth stays empty, which publish takes as the camera's own value.
        if (*value)
            set(**value);
    }
    return o;
}

} // namespace kivora::check
