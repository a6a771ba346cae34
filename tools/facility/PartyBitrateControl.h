// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "videovisit/BitrateAdapter.h"
#include "videovisit/CameraBandwidth.h"
#include "videovisit/settings/SwfSettings.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace kivora::media {
class Camera;
}
namespace kivora::runtime {
class Runtime;
}
namespace kivora::videovisit {
class MonitoredStream;
}

namespace kivora::facility {

class LinkTest;

// Steers the other party's camera as the visitor's client steers its own,
// with the same BitrateAdapter and its rules: the visitor's loss reports
// about the other party's stream lower it (internalSource false), quiet
// intervals raise it, and a bandwidth test the adapter asks for goes to the
// link test, whose reading raises the camera to BANDWIDTH_USE_PERCENTAGE of
// it when that is higher. What the camera gets is held within the video
// budget and at least MIN_VIDEO_BANDWIDTH (a suggestion of 0 or less, from a
// loss of 1 or more, holds the floor).
//
// The visitor's reports are the one loss source. The server's own drops of
// the other party's video toward the visitor (the send queue's lateness
// rule) are not a second one: the dropped pictures never reach the visitor,
// and those held behind the same backlog that do arrive late, which the
// visitor's client counts and reports; a narrowing is heard once.
//
// The camera and the link test are observed and must outlive the control.
class PartyBitrateControl : public QObject, public videovisit::CameraBandwidth {
    Q_OBJECT
public:
    static constexpr int MIN_VIDEO_BANDWIDTH = 4096;
    static constexpr int BANDWIDTH_USE_PERCENTAGE = 90;

    // videoBudget: the most the camera may send, in bytes per second.
    PartyBitrateControl(runtime::Runtime& runtime, media::Camera& camera, int videoBudget, QObject* parent = nullptr);
    ~PartyBitrateControl() override;

    void setLinkTest(LinkTest* test);
    // A stream is published: the adapter starts (no lowering in its first
    // DOWNSCALE_TIMEOUT) and reads that stream.
    void start(std::unique_ptr<videovisit::MonitoredStream> published);
    // The stream has ended: no raisings or tests until the next start.
    void stop();
    // The visitor's report of how much of the other party's video it loses.
    void visitorLoss(double loss);

    // At least 1; the camera is brought within it.
    void setVideoBudget(int bytesPerSecond);
    int videoBudget() const { return _settings.videoMaxBandwidth(); }
    // The last test's reading, Kbps of 1024 bits.
    std::optional<int> lastTestKbps() const { return _lastTestKbps; }
    bool testRunning() const;
    const videovisit::BitrateAdapter& adapter() const { return _adapter; }

    std::optional<int> cameraBandwidth() const override;

Q_SIGNALS:
    void decided(const kivora::videovisit::BitrateAdapter::Decision& decision);
    void testMeasured(int kbps);

private:
    void applySuggestion(const videovisit::BitrateUpdateNeededEvent& event);
    void applyTest(int kbps);
    void setCamera(int bytesPerSecond);

    media::Camera& _camera;
    // The adapter's lines go nowhere: its decisions are in decided.
    log::LogFacade _log;
    videovisit::SwfSettings _settings;
    videovisit::BitrateAdapter _adapter;
    QPointer<LinkTest> _test;
    std::optional<int> _lastTestKbps;
};

} // namespace kivora::facility
