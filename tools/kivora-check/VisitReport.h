// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/CaptureMode.h"

#include <QJsonObject>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace kivora::check {

// What the pre-visit check found: each step's outcome and the figures it
// measured. Nothing in it carries the visitor's password.
struct VisitReport {
    enum class Step { Settings, Connect, Bandwidth, Devices, Publish, Play };
    static constexpr std::size_t STEPS = 6;

    struct Outcome {
        enum class State { NotRun, Running, Passed, Failed };
        State state = State::NotRun;
        QString detail; // what was seen, or why it failed
    };

    static QString stepName(Step step);

    Outcome& at(Step step) { return steps[static_cast<std::size_t>(step)]; }
    const Outcome& at(Step step) const { return steps[static_cast<std::size_t>(step)]; }
    void run(Step step) { at(step) = {Outcome::State::Running, {}}; }
    void pass(Step step, const QString& detail) { at(step) = {Outcome::State::Passed, detail}; }
    void fail(Step step, const QString& detail) { at(step) = {Outcome::State::Failed, detail}; }
    bool running(Step step) const { return at(step).state == Outcome::State::Running; }
    bool anyRunning() const;
    // Every step passed.
    bool passed() const;

    // The short report, a line a step; or one JSON object.
    QString text() const;
    QJsonObject json() const;

    std::array<Outcome, STEPS> steps;
    QString serviceAddress; // masked where it may hold a piece of the password
    QString login;
    QString mediaServer;
    std::optional<int> upstreamKbps;
    std::optional<double> roundTripMs;
    std::optional<int> testLatencyMs;
    QString cameraName;
    std::optional<media::CaptureMode> cameraMode;
    QString microphoneName;
    double publishedSeconds = 0;
    double videoFramesSent = 0;
    double videoBytesPerSecond = 0;
    double sendQueueDrops = 0;
    double picturesDecoded = 0;
    QSize pictureSize;
    std::optional<bool> otherPartyPublishing;
};

} // namespace kivora::check
