// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "PartyBitrateControl.h"

#include "LinkTest.h"

#include "platform/media/Camera.h"
#include "platform/runtime/Runtime.h"
#include "util/NumberText.h"
#include "videovisit/MonitoredStream.h"

#include <algorithm>

namespace kivora::facility {

// Turns bandwidth suggestions and link test readings into camera settings. Loss reports enter the
// adapter through visitorLoss, and its answers come back as the signals connected here.
// Suggestions and test readings both end in setCamera, which applies the floor and the budget kept
// in _settings, the same object the adapter is given.
PartyBitrateControl::PartyBitrateControl(runtime::Runtime& runtime, media::Camera& camera, int videoBudget,
                                         QObject* parent)
    : QObject(parent), _camera(camera), _log(runtime.clock()), _adapter(runtime, _log, &_settings, this)
{
    _settings.setVideoMaxBandwidth(std::max(1, videoBudget));
    connect(&_adapter, &videovisit::BitrateAdapter::bitrateUpdateNeeded, this, &PartyBitrateControl::applySuggestion);
    // _test is read when the signal arrives, so a test set later is used without reconnecting;
    // with none set, the request is dropped.
    connect(&_adapter, &videovisit::BitrateAdapter::bandwidthTestNeeded, this, [this] {
        if (_test)
            _test->start();
    });
    connect(&_adapter, &videovisit::BitrateAdapter::decided, this, &PartyBitrateControl::decided);
}

PartyBitrateControl::~PartyBitrateControl() = default;

void PartyBitrateControl::setLinkTest(LinkTest* test)
{
    // Unhooks the old test first, so its late reading cannot reach applyTest and setting the same
    // test twice does not apply a reading twice.
    if (_test)
        disconnect(_test, nullptr, this, nullptr);
    _test = test;
    if (test)
        connect(test, &LinkTest::measured, this, &PartyBitrateControl::applyTest);
}

void PartyBitrateControl::start(std::unique_ptr<videovisit::MonitoredStream> published)
{
    _adapter.setPublishStream(std::move(published));
    _adapter.start();
}

void PartyBitrateControl::stop() { _adapter.stop(); }

void PartyBitrateControl::visitorLoss(double loss) { _adapter.adapt(loss, false); }

void PartyBitrateControl::setVideoBudget(int bytesPerSecond)
{
    _settings.setVideoMaxBandwidth(std::max(1, bytesPerSecond));
    // Only lowers: a larger budget leaves the camera as it is until a suggestion or test raises
    // it.
    if (_camera.bandwidth() > videoBudget())
        setCamera(videoBudget());
}

bool PartyBitrateControl::testRunning() const { return _test && _test->running(); }

std::optional<int> PartyBitrateControl::cameraBandwidth() const { return _camera.bandwidth(); }

void PartyBitrateControl::applySuggestion(const videovisit::BitrateUpdateNeededEvent& event)
{
    const int bandwidth = util::toInt32(event.bitrate());
    setCamera(bandwidth <= 0 ? MIN_VIDEO_BANDWIDTH : bandwidth);
}

void PartyBitrateControl::applyTest(int kbps)
{
    _lastTestKbps = kbps;
    // 400 Kbps gives 400 * 1024 / 8 * 0.9 = 46080 bytes per second.
    const int usable = util::toInt32(kbps * 1024.0 / 8.0 * (BANDWIDTH_USE_PERCENTAGE / 100.0));
    if (usable > _camera.bandwidth())
        setCamera(usable);
    // Emitted after the camera is set, so listeners read the new bandwidth.
    Q_EMIT testMeasured(kbps);
}

void PartyBitrateControl::setCamera(int bytesPerSecond)
{
    // The budget wins over the floor: an operator may hold the video below it.
    const int bandwidth = std::min(std::max(MIN_VIDEO_BANDWIDTH, bytesPerSecond), videoBudget());
    _camera.setQuality(bandwidth, _camera.quality());
}

} // namespace kivora::facility
