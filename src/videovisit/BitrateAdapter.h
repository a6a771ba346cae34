// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/LogFacade.h"
#include "videovisit/events/BitrateUpdateNeededEvent.h"

#include <QObject>

#include <memory>

namespace kivora::rtmp {
class Stream;
}
namespace kivora::runtime {
class Runtime;
class Timer;
} // namespace kivora::runtime

namespace kivora::videovisit {

class CameraBandwidth;
class MonitoredStream;
class SwfSettings;

// Steers the bandwidth limit of the outgoing video: a reported loss of
// VIDEO_LOSS_RATE_THRESHOLD or more lowers it by that fraction, at most once
// per DOWNSCALE_TIMEOUT; each quiet upscale interval raises it by
// UPSCALE_STEP percent, and every third one asks for a bandwidth test
// instead. It only suggests (bitrateUpdateNeeded); each change starts from
// the bandwidth limit of the camera in use, or, without a limit, from the
// published stream's measured video rate. A suggestion of 0 or less (a loss
// of 1 or more) is raised as it is.
//
// The settings and the camera are observed and must outlive the adapter;
// the published stream is observed and counts as missing once it has gone.
class BitrateAdapter : public QObject {
    Q_OBJECT
public:
    static constexpr double VIDEO_LOSS_RATE_THRESHOLD = 0.1;
    static constexpr qint32 DOWNSCALE_TIMEOUT = 10000;
    static constexpr int DEFAULT_UPSCALE_INTERVAL = 30000;
    static constexpr double UPSCALE_INTERVAL_INCREASE = 1.5;
    static constexpr int UPSCALE_STEP = 5;
    static constexpr int RETEST_UPSCALE_COUNT = 2;
    static constexpr qint32 LAST_ACTION_UPSCALE = 1;
    static constexpr qint32 LAST_ACTION_DOWNSCALE = 2;
    static constexpr int STOP_UPSCALE = 0;
    static inline const QString BANDWIDTH_TEST_NEEDED = QStringLiteral("bandwidthTestNeeded");

    BitrateAdapter(runtime::Runtime& runtime, log::LogFacade& log, const SwfSettings* settings,
                   const CameraBandwidth* camera, QObject* parent = nullptr);
    ~BitrateAdapter() override;

    // Starts the upscale timer; no lowering in the next DOWNSCALE_TIMEOUT.
    void start();
    // Stops the upscale timer from zero; its interval stays.
    void stop();
    // A missing stream is refused with an error line.
    void setPublishStream(rtmp::Stream* stream);
    void setPublishStream(std::unique_ptr<MonitoredStream> stream);

    // A loss report; internalSource is passed on in the bitrate event.
    void adapt(double lossRate, bool internalSource);

    int upscaleInterval() const;
    bool upscaling() const;
    qint32 lastAction() const { return _lastAction; }

    // One decision, for those who follow the adapter's work (statistics): a
    // lowering or a raising it suggested, or a bandwidth test it asked for.
    struct Decision {
        enum class Action { Downscale, Upscale, BandwidthTest };
        Action action = Action::Upscale;
        qint32 bitrate = 0; // the suggestion in bytes per second; 0 for a test
        double loss = 0; // the loss that lowered it; 0 otherwise
        bool accepted = true; // within the video budget
        bool internalSource = true;
    };

Q_SIGNALS:
    void bitrateUpdateNeeded(const kivora::videovisit::BitrateUpdateNeededEvent& event);
    void bandwidthTestNeeded();
    // After each decision's own signal, once its listeners have run.
    void decided(const kivora::videovisit::BitrateAdapter::Decision& decision);

private:
    bool inputsPresent() const;
    qint32 getCurrentBitrate() const;
    bool applyBitrate(qint32 bitrate, bool internalSource);
    void adjustUpscaleTimer(int intervalMs);
    void resetUpscaling();
    void upscale();
    qint32 now() const;

    runtime::Runtime& _runtime;
    log::Logger _log;
    const SwfSettings* _settings;
    const CameraBandwidth* _camera;
    std::unique_ptr<MonitoredStream> _publishStream;
    qint32 _lastAction = 0;
    std::unique_ptr<runtime::Timer> _upscaleTimer;
    qint32 _lastDownscale;
};

} // namespace kivora::videovisit
