// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "VisitReport.h"

#include <QJsonArray>
#include <QTextStream>

#include <algorithm>

namespace kivora::check {

namespace {

// Both text() and json() print these words, so changing one changes both outputs.
QString stateName(VisitReport::Outcome::State state)
{
    using S = VisitReport::Outcome::State;
    switch (state) {
    case S::NotRun:
        return QStringLiteral("not run");
    case S::Running:
        return QStringLiteral("running");
    case S::Passed:
        return QStringLiteral("ok");
    case S::Failed:
        return QStringLiteral("failed");
    }
    // Reached only for a value outside the enumeration. With no default case above, a compiler can
    // warn when a new state is left out.
    return QString();
}

// A default QJsonValue is null, so a figure that was not measured appears as null, distinct from a
// measured 0.
QJsonValue optional(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue optional(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

} // namespace

// These names label the steps in the text and are the "step" values in the JSON, so programs that
// read the report depend on them.
QString VisitReport::stepName(Step step)
{
    switch (step) {
    case Step::Settings:
        return QStringLiteral("settings");
    case Step::Connect:
        return QStringLiteral("connect");
    case Step::Bandwidth:
        return QStringLiteral("bandwidth");
    case Step::Devices:
        return QStringLiteral("devices");
    case Step::Publish:
        return QStringLiteral("publish");
    case Step::Play:
        return QStringLiteral("play");
    }
    return QString();
}

// VisitCheck::finishIfDone() waits for this to turn false. Steps that were never run do not count,
// so they cannot hold up the end.
bool VisitReport::anyRunning() const
{
    return std::any_of(steps.begin(), steps.end(), [](const Outcome& o) { return o.state == Outcome::State::Running; });
}

// A step that was not run counts against the result: when the settings fail, the media steps stay
// "not run" and the whole report is failed.
bool VisitReport::passed() const
{
    return std::all_of(steps.begin(), steps.end(), [](const Outcome& o) { return o.state == Outcome::State::Passed; });
}

QString VisitReport::text() const
{
    QString text;
    QTextStream out(&text);
    out << "visit check for " << login << " at " << serviceAddress << '\n';
    // The index is cast to a Step, so the enumeration has to run from 0 to STEPS - 1 without gaps.
    // The lines follow that order.
    for (std::size_t i = 0; i < STEPS; ++i) {
        const Outcome& o = steps[i];
        out << stepName(Step(i)) << ": " << stateName(o.state);
        if (!o.detail.isEmpty())
            out << " (" << o.detail << ')';
        out << '\n';
    }
    // The figures from here to the camera mode have a line only if they were recorded, unlike in
    // json(), where the key stays and the value is null.
    if (upstreamKbps)
        out << "upstream: " << *upstreamKbps << " Kbps\n";
    if (roundTripMs)
        out << "round-trip time: " << QString::number(*roundTripMs, 'f', 1) << " ms\n";
    if (cameraMode)
        out << "camera mode: " << cameraMode->width << 'x' << cameraMode->height << " @ " << cameraMode->fps
            << " fps\n";
    out << "result: " << (passed() ? "passed" : "failed") << '\n';
    return text;
}

// Writes the same set of top-level keys whatever happened, with null for missing optional values,
// so a reader need not test whether a key exists.
QJsonObject VisitReport::json() const
{
    QJsonArray stepList;
    // Each step carries its state and also a plain "ok" flag, which is true only for a passed
    // step; "not run" and "failed" both give false.
    for (std::size_t i = 0; i < STEPS; ++i)
        stepList.append(QJsonObject{{QStringLiteral("step"), stepName(Step(i))},
                                    {QStringLiteral("state"), stateName(steps[i].state)},
                                    {QStringLiteral("ok"), steps[i].state == Outcome::State::Passed},
                                    {QStringLiteral("detail"), steps[i].detail}});
    // Filled only when a mode is known. Without one the "camera" value below is null, and the
    // camera's name is left out with it.
    QJsonObject camera;
    if (cameraMode)
        camera = {{QStringLiteral("name"), cameraName},
                  {QStringLiteral("width"), cameraMode->width},
                  {QStringLiteral("height"), cameraMode->height},
                  {QStringLiteral("fps"), cameraMode->fps}};
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("report")},
        {QStringLiteral("passed"), passed()},
        {QStringLiteral("serviceAddress"), serviceAddress},
        {QStringLiteral("login"), login},
        {QStringLiteral("mediaServer"), mediaServer},
        {QStringLiteral("steps"), stepList},
        {QStringLiteral("upstreamKbps"), optional(upstreamKbps)},
        {QStringLiteral("roundTripMs"), optional(roundTripMs)},
        {QStringLiteral("testLatencyMs"), optional(testLatencyMs)},
        {QStringLiteral("camera"), cameraMode ? QJsonValue(camera) : QJsonValue()},
        {QStringLiteral("microphone"), microphoneName.isEmpty() ? QJsonValue() : QJsonValue(microphoneName)},
        {QStringLiteral("publishedSeconds"), publishedSeconds},
        {QStringLiteral("videoFramesSent"), videoFramesSent},
        {QStringLiteral("videoBytesPerSecond"), videoBytesPerSecond},
        {QStringLiteral("sendQueueDrops"), sendQueueDrops},
        {QStringLiteral("picturesDecoded"), picturesDecoded},
        {QStringLiteral("pictureWidth"), pictureSize.width()},
        {QStringLiteral("pictureHeight"), pictureSize.height()},
        {QStringLiteral("otherPartyPublishing"),
         otherPartyPublishing ? QJsonValue(*otherPartyPublishing) : QJsonValue()},
    };
}

} // namespace kivora::check
