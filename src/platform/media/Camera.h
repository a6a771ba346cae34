// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureMode.h"
#include "platform/media/HandoffQueue.h"
#include "platform/media/VideoFrame.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kivora::media {

using FrameQueue = HandoffQueue<VideoFrame>;

// How the camera's pictures are to be coded: a bandwidth limit in bytes per
// second (0: none) with a picture quality 0-100 (0: vary the quality to hold
// the bandwidth), and a key frame every keyFrameInterval frames.
struct VideoEncoding {
    static constexpr int DEFAULT_BANDWIDTH = 16384;
    static constexpr int DEFAULT_QUALITY = 0;
    static constexpr int DEFAULT_KEY_FRAME_INTERVAL = 15;
    static constexpr int MAX_QUALITY = 100;
    static constexpr int MAX_KEY_FRAME_INTERVAL = 300;

    int bandwidth = DEFAULT_BANDWIDTH;
    int quality = DEFAULT_QUALITY;
    int keyFrameInterval = DEFAULT_KEY_FRAME_INTERVAL;
    friend bool operator==(const VideoEncoding&, const VideoEncoding&) = default;
};

// A camera: its formats, the capture mode asked for and delivered, its coding
// controls, and the consumers its frames go to. Called on the main thread;
// frames are pushed to the consumers' queues from a capture thread, and
// capture runs while at least one consumer is attached and access is granted.
class Camera : public CaptureDevice {
    Q_OBJECT
public:
    Camera(QString name, bool frontFacing, PermissionBehaviour permission, QObject* parent);
    ~Camera() override;

    bool isFrontFacing() const { return _frontFacing; }
    virtual QList<CaptureFormat> formats() const = 0;
    // The format and mode a request gets; by default chooseCaptureMode over formats().
    virtual std::optional<CaptureModeChoice> chooseMode(const CaptureMode& request) const;

    // Asks for a capture mode, favouring the rate over the exact size. False
    // when the request is not positive or the camera offers no format.
    bool setMode(int width, int height, double fps);
    // What the camera delivers (0 before any mode is set).
    int width() const { return _delivered.width; }
    int height() const { return _delivered.height; }
    double fps() const { return _delivered.fps; }
    CaptureMode delivered() const { return _delivered; }

    // False, changing nothing, when bandwidth < 0 or quality is outside 0-100.
    bool setQuality(int bandwidthBytesPerSec, int quality);
    int bandwidth() const { return _encoding.bandwidth; }
    int quality() const { return _encoding.quality; }
    // False, changing nothing, outside 1-MAX_KEY_FRAME_INTERVAL.
    bool setKeyFrameInterval(int frames);
    int keyFrameInterval() const { return _encoding.keyFrameInterval; }
    const VideoEncoding& encoding() const { return _encoding; }

    // Frames delivered since the camera first started.
    quint64 framesDelivered() const;

    void addConsumer(const std::shared_ptr<FrameQueue>& queue);
    void removeConsumer(const std::shared_ptr<FrameQueue>& queue);

Q_SIGNALS:
    void modeChanged();
    void encodingChanged();

protected:
    // The camera's own capture: start delivering frames in this mode (start
    // again when already running), or stop. Called on the main thread.
    virtual void startCapture(const CaptureModeChoice& choice) = 0;
    virtual void stopCapture() = 0;
    // Any thread: hands a frame to every consumer.
    void deliver(const VideoFrame& frame);
    // Subclasses call this from their destructor so capture ends before they go.
    void shutDown();

private:
    void updateCapture();

    bool _frontFacing;
    std::optional<CaptureModeChoice> _choice;
    CaptureMode _delivered;
    VideoEncoding _encoding;
    bool _capturing = false;

    mutable std::mutex _consumersMutex;
    std::vector<std::shared_ptr<FrameQueue>> _consumers;
    quint64 _framesDelivered = 0;
};

} // namespace kivora::media
